#include "entity/Entity.h"

#include "core/data/StateStream.h"
#include "core/system/Assert.h"
#include "core/system/Print.h"
#include "core/containers/THashMap.h"
#include "core/data/LevelAccount.h"
#include "core/text/TString.h"
#include "core/text/TStringPair.h"
#include "entity/EntityTag.h"
#include "entity/EntityWorld.h"

namespace {

// The flag bit a special tag key stands for; 0 for every other key.
uint8_t specialTagBit(const TString& key)
{
    if (key == "unbreakable")
        return EntityUnbreakable;
    if (key == "inherittags")
        return EntityInheritTags;
    if (key == "nocull")
        return EntityNoCull;
    return 0;
}

bool sameKey(const TString& a, const TString& b)
{
    return a == b.c_str();
}

// Takes a change of bytes to the tags into the level's account. Tags come from levels, their scripts and
// saves alike: a key or value past the account's text bound is refused whatever it would cost, so a
// script cannot make the game copy a text of any length.
bool chargeTag(EntityWorld& world, const TString& key, const TString& value, int64_t bytes)
{
    const int64_t longest = key.length() > value.length() ? key.length() : value.length();
    if (LevelAccount* account = world.levelAccount())
        return account->chargeText(LevelAccount::Held::Texts, longest, bytes, "Tag");
    return longest <= LevelAccount::maxTextBytes;
}

void releaseTag(EntityWorld& world, const EntityTag& tag)
{
    if (LevelAccount* account = world.levelAccount())
        account->release(LevelAccount::Held::Texts, tagHeldBytes(tag.key, tag.value));
}

// The entity after e in a pre-order walk of root's subtree (root itself excluded); null at the end.
// With descend false, e's own children are skipped.
const Entity* nextInSubtree(const Entity* e, const Entity* root, bool descend)
{
    if (descend && e->firstChild)
        return e->firstChild;
    while (e != root) {
        if (e->nextSibling)
            return e->nextSibling;
        e = e->parent;
    }
    return nullptr;
}

} // namespace

EntityWorld& Entity::world() const
{
    return *mWorld;
}

VoxelWorld& Entity::voxelWorld() const
{
    return mWorld->voxelWorld();
}

Entity::Entity(int type, EntityPlace place)
    : parent(place.parent), mWorld(place.parent ? place.parent->mWorld : place.world)
{
    TASSERT(type > 0 && type < EntityTypeCount);
    // A child needs its parent, a root its world: a null Entity* names neither.
    TASSERT(mWorld);
    this->type = static_cast<uint8_t>(type);
    if (parent) {
        if (parent->mLastChild)
            parent->mLastChild->nextSibling = this;
        else
            parent->firstChild = this;
        parent->mLastChild = this;
    }
    mWorld->addEntity(this, parent);
}

Entity::~Entity()
{
    leaveScene();
}

void Entity::holdMade(int64_t& held, int64_t bytes)
{
    if (LevelAccount* account = bytes != held ? world().levelAccount() : nullptr)
        account->holdMade(LevelAccount::Held::Content, held, bytes);
    held = bytes;
}

void Entity::leaveScene()
{
    if (!mInScene)
        return;
    mInScene = false;
    // Leaves first, each child list from its head: the order a recursive destruction would take, without
    // the recursion, so a deep tree cannot exhaust the stack.
    Entity* cursor = this;
    while (firstChild) {
        while (cursor->firstChild)
            cursor = cursor->firstChild;
        Entity* above = cursor->parent;
        delete cursor;
        cursor = above;
    }
    mWorld->removeEntity(this, parent);
    unlinkFromParent();
}

void Entity::unlinkFromParent()
{
    if (parent) {
        Entity* before = nullptr;
        Entity** link = &parent->firstChild;
        while (*link && *link != this) {
            before = *link;
            link = &(*link)->nextSibling;
        }
        if (*link) {
            *link = nextSibling;
            if (parent->mLastChild == this)
                parent->mLastChild = before;
        }
    }
    nextSibling = nullptr;
}

void Entity::setParent(Entity* newParent)
{
#ifndef NDEBUG
    // An entity moved under its own subtree would cut that subtree off the tree.
    for (const Entity* above = newParent; above; above = above->parent)
        TASSERT(above != this);
#endif
    if (parent)
        unlinkFromParent();
    else if (newParent)
        mWorld->setRoot(this, false);
    if (newParent) {
        nextSibling = newParent->firstChild;
        newParent->firstChild = this;
        if (!newParent->mLastChild)
            newParent->mLastChild = this;
    } else if (parent) {
        mWorld->setRoot(this, true);
    }
    parent = newParent;
}

void Entity::writeState(BinaryWriter& writer)
{
    StateStream out(writer);
    visitState(out);
}

void Entity::readState(BinaryReader& reader)
{
    StateStream in(reader);
    visitState(in);
}

void Entity::visitState(StateStream& stream)
{
    visitFields(stream);
}

void Entity::visitFields(FieldStream& stream)
{
    stream.field(flags);
}

void Entity::collectChildren(TArray<Entity*>& out, int type, bool recursive) const
{
    for (const Entity* e = firstChild; e; e = nextInSubtree(e, this, recursive)) {
        if (e->type == type)
            out.append(const_cast<Entity*>(e));
    }
}

void Entity::collectAllChildren(TArray<Entity*>& out, bool recursive) const
{
    for (const Entity* e = firstChild; e; e = nextInSubtree(e, this, recursive))
        out.append(const_cast<Entity*>(e));
}

Entity* Entity::findAncestor(int type) const
{
    for (Entity* e = parent; e; e = e->parent) {
        if (e->type == type)
            return e;
    }
    return nullptr;
}

Entity* Entity::findSelfOrAncestor(int type) const
{
    return this->type == type ? const_cast<Entity*>(this) : findAncestor(type);
}

int Entity::findTagPlace(const TString& key) const
{
    const EntityTagList& tags = mWorld->entityTags();
    for (int32_t place : mTagPlaces) {
        if (sameKey(tags[place].key, key))
            return place;
    }
    return -1;
}

bool Entity::hasTag(const TString& key) const
{
    return (flags & EntityHasTags) && findTagPlace(key) >= 0;
}

TString Entity::getTag(const TString& key) const
{
    if (!(flags & EntityHasTags))
        return TString();
    const int place = findTagPlace(key);
    return place >= 0 ? mWorld->entityTags()[place].value : TString();
}

bool Entity::setTag(const TString& key, const TString& value)
{
    EntityTagList& tags = mWorld->entityTags();
    const int place = (flags & EntityHasTags) ? findTagPlace(key) : -1;
    if (place >= 0) {
        TString& held = tags.valueAt(place);
        if (!chargeTag(*mWorld, key, value, int64_t(value.length()) - held.length()))
            return false;
        flags |= specialTagBit(key);
        held = value;
        return true;
    }
    if (mTagPlaces.count() >= MaxTags) {
        printText("Entity " + TString() + int(handle) + " already has " + MaxTags + " tags, dropped the tag: " + key + "\n");
        return false;
    }
    if (!chargeTag(*mWorld, key, value, tagHeldBytes(key, value)))
        return false;
    flags |= specialTagBit(key);
    tags.add(this, key, value);
    flags |= EntityHasTags;
    return true;
}

bool Entity::setTags(const TArray<TStringPair>& pairs)
{
    // Tags held already may share keys with the pairs: setTag finds them.
    if (!mTagPlaces.empty() || (flags & EntityHasTags)) {
        bool all = true;
        for (const TStringPair& pair : pairs)
            all = setTag(pair.name, pair.value) && all;
        return all;
    }
    THashMap<TString, int> placeOfKey;
    TArray<TStringPair> distinct;
    for (const TStringPair& pair : pairs) {
        if (auto* place = placeOfKey.find(pair.name)) {
            distinct[place->value].value = pair.value;
        } else {
            placeOfKey.set({pair.name, distinct.count()});
            distinct.append(pair);
        }
    }
    if (distinct.count() > MaxTags) {
        printText("Entity " + TString() + int(handle) + " was given " + distinct.count() + " tags, more than " +
                  MaxTags + "; none was set\n");
        return false;
    }
    EntityTagList& tags = mWorld->entityTags();
    bool all = true;
    for (const TStringPair& pair : distinct) {
        if (!chargeTag(*mWorld, pair.name, pair.value, tagHeldBytes(pair.name, pair.value))) {
            all = false;
            continue;
        }
        tags.add(this, pair.name, pair.value);
        flags |= specialTagBit(pair.name);
        flags |= EntityHasTags;
    }
    return all;
}

void Entity::removeTag(const TString& key)
{
    if (!(flags & EntityHasTags))
        return;
    flags &= static_cast<uint8_t>(~specialTagBit(key));
    EntityTagList& tags = mWorld->entityTags();
    // The entity's entries in list order, as a walk of the whole list would meet them: when the list's
    // last entry is one of them, it moves into the freed place, which is then looked at again.
    int i = 0;
    while (i < mTagPlaces.count()) {
        const int place = mTagPlaces[i];
        if (sameKey(tags[place].key, key)) {
            releaseTag(*mWorld, tags[place]);
            tags.removeAt(place);
            continue;
        }
        i++;
    }
    if (mTagPlaces.empty())
        flags &= static_cast<uint8_t>(~EntityHasTags);
}

void Entity::copyTags(Entity* to, const Entity* from)
{
    if (!(from->flags & EntityHasTags) || to == from)
        return;
    const EntityTagList& tags = from->mWorld->entityTags();
    // Each tag is copied out before it is set: appending to the list may move its storage.
    const TArray<int32_t> places = from->mTagPlaces;
    for (int32_t place : places) {
        const TString key = tags[place].key;
        const TString value = tags[place].value;
        to->setTag(key, value);
    }
}
