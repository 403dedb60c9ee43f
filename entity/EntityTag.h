// entity/EntityTag.h
// The tags of a world's entities: one list of every tag of every entity, in the order they were set, which
// the global finds walk (FindBody and the others, the level rules' searches, the scene file), and for each
// entity the places of its own entries in that list, so that an entity's own look-ups cost its own tags,
// not the level's.
// Order: a new tag goes at the end; a removed one's place is taken by the last entry of the list.
// Cost: add O(1) amortised; removeAt O(tags of the entity whose entry moves). Threads: main thread only.
#pragma once
#include "core/containers/TArray.h"
#include "core/text/TString.h"

#include <cstdint>

class Entity;

// One tag of one entity: a key and a value ("" for a tag without one). Keys compare exactly and
// case-sensitively.
struct EntityTag
{
    Entity* entity = nullptr;
    TString key;
    TString value;
};

// The bytes a tag makes the game hold, which the level's account is charged: its entry in the list and
// its place with its entity, and its key's and value's text.
inline int64_t tagHeldBytes(const TString& key, const TString& value)
{
    return int64_t(sizeof(EntityTag) + sizeof(int32_t)) + key.length() + value.length();
}

class EntityTagList
{
public:
    EntityTagList() = default;
    EntityTagList(const EntityTagList&) = delete;
    EntityTagList& operator=(const EntityTagList&) = delete;

    int count() const { return mTags.count(); }
    bool empty() const { return mTags.empty(); }
    const EntityTag& operator[](int place) const { return mTags[place]; }
    const EntityTag* begin() const { return mTags.begin(); }
    const EntityTag* end() const { return mTags.end(); }
    // The value of the entry at place, to replace it; the entry's entity and key stay.
    TString& valueAt(int place) { return mTags[place].value; }

    // Appends {e, key, value} and records its place with e. Holds no limit of its own: Entity::setTag keeps
    // an entity to Entity::MaxTags and one entry a key.
    void add(Entity* e, const TString& key, const TString& value);
    // Removes the entry at place: the last entry moves into it, and its entity's record follows.
    void removeAt(int place);
    // Drops every entry; the entities' records are left as they are, so only for a world whose entities
    // are all gone already.
    void clear() { mTags.clear(); }

private:
    TArray<EntityTag> mTags;
};
