#include "entity/EntityTag.h"

#include "core/system/Assert.h"
#include "entity/Entity.h"

#include <algorithm>

namespace {

// Puts place among the ascending places.
void insertPlace(TArray<int32_t>& places, int32_t place)
{
    const int at = int(std::lower_bound(places.begin(), places.end(), place) - places.begin());
    places.insert(at, place);
}

} // namespace

void EntityTagList::add(Entity* e, const TString& key, const TString& value)
{
    TASSERT(e);
    // The new place is the largest: the entity's places stay ascending.
    e->mTagPlaces.append(mTags.count());
    EntityTag& tag = mTags.add();
    tag.entity = e;
    tag.key = key;
    tag.value = value;
}

void EntityTagList::removeAt(int place)
{
    TASSERT(place >= 0 && place < mTags.count());
    TArray<int32_t>& owned = mTags[place].entity->mTagPlaces;
    const int32_t* found = std::lower_bound(owned.begin(), owned.end(), place);
    TASSERT(found != owned.end() && *found == place);
    owned.removeAt(int(found - owned.begin()), true);

    const int last = mTags.count() - 1;
    if (place != last) {
        mTags[place] = std::move(mTags[last]);
        // The moved entry was its entity's last place: that place becomes this one.
        TArray<int32_t>& moved = mTags[place].entity->mTagPlaces;
        TASSERT(!moved.empty() && moved[moved.count() - 1] == last);
        moved.removeAt(moved.count() - 1, true);
        insertPlace(moved, place);
    }
    mTags.removeAt(last, true);
}
