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

// What a tag holds: its key and its value.
int64_t tagBytes(const TString& key, const TString& value)
{
    return int64_t(key.length()) + value.length();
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
        account->release(LevelAccount::Held::Texts, tagBytes(tag.key, tag.value));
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
        Entity** link = &parent->firstChild;
        while (*link)
            link = &(*link)->nextSibling;
        *link = this;
    }
    mWorld->addEntity(this, parent);
}

Entity::~Entity()
{
    leaveScene();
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
        Entity** link = &parent->firstChild;
        while (*link && *link != this)
            link = &(*link)->nextSibling;
        if (*link)
            *link = nextSibling;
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

bool Entity::hasTag(const TString& key) const
{
    if (!(flags & EntityHasTags))
        return false;
    for (const EntityTag& tag : mWorld->entityTags()) {
        if (tag.entity == this && sameKey(tag.key, key))
            return true;
    }
    return false;
}

TString Entity::getTag(const TString& key) const
{
    if (!(flags & EntityHasTags))
        return TString();
    for (const EntityTag& tag : mWorld->entityTags()) {
        if (tag.entity == this && sameKey(tag.key, key))
            return tag.value;
    }
    return TString();
}

bool Entity::setTag(const TString& key, const TString& value)
{
    TArray<EntityTag>& tags = mWorld->entityTags();
    int held = 0;
    if (flags & EntityHasTags) {
        for (EntityTag& tag : tags) {
            if (tag.entity != this)
                continue;
            if (sameKey(tag.key, key)) {
                if (!chargeTag(*mWorld, key, value, int64_t(value.length()) - tag.value.length()))
                    return false;
                flags |= specialTagBit(key);
                tag.value = value;
                return true;
            }
            held++;
        }
    }
    if (held >= MaxTags) {
        printText("Entity " + TString() + int(handle) + " already has " + MaxTags + " tags, dropped the tag: " + key + "\n");
        return false;
    }
    if (!chargeTag(*mWorld, key, value, tagBytes(key, value)))
        return false;
    flags |= specialTagBit(key);
    EntityTag& tag = tags.add();
    tag.entity = this;
    tag.key = key;
    tag.value = value;
    flags |= EntityHasTags;
    return true;
}

bool Entity::setTags(const TArray<TStringPair>& pairs)
{
    // Tags held already may share keys with the pairs, anywhere in the Scene's list: setTag finds them.
    if (flags & EntityHasTags) {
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
    TArray<EntityTag>& tags = mWorld->entityTags();
    bool all = true;
    for (const TStringPair& pair : distinct) {
        if (!chargeTag(*mWorld, pair.name, pair.value, tagBytes(pair.name, pair.value))) {
            all = false;
            continue;
        }
        EntityTag& tag = tags.add();
        tag.entity = this;
        tag.key = pair.name;
        tag.value = pair.value;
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
    TArray<EntityTag>& tags = mWorld->entityTags();
    bool otherKeys = false;
    int i = 0;
    while (i < tags.count()) {
        if (tags[i].entity == this && sameKey(tags[i].key, key)) {
            releaseTag(*mWorld, tags[i]);
            // The last entry moves into this place, so the place is looked at again.
            tags.removeAt(i, false);
            continue;
        }
        if (tags[i].entity == this)
            otherKeys = true;
        i++;
    }
    if (!otherKeys)
        flags &= static_cast<uint8_t>(~EntityHasTags);
}

void Entity::copyTags(Entity* to, const Entity* from)
{
    if (!(from->flags & EntityHasTags) || to == from)
        return;
    const TArray<EntityTag>& tags = from->mWorld->entityTags();
    // Appending to the list may move its storage, so each tag is copied out before it is set; the walk
    // stops at the entries that were there before, since the new ones all belong to to.
    const int count = tags.count();
    for (int i = 0; i < count; i++) {
        if (tags[i].entity != from)
            continue;
        const TString key = tags[i].key;
        const TString value = tags[i].value;
        to->setTag(key, value);
    }
}
