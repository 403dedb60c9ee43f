// entity/Entity.h
// The base of every runtime object of a level (bodies, shapes, lights, joints, vehicles, scripts, ...):
// its kind, a few flag bits, a handle unique within the level, its place in the entity tree, and its tags.
// An entity registers with its world (EntityWorld: the level's Scene) when it is constructed and
// unregisters when it is destroyed; it owns its children, and destroying it destroys them first, each
// child list from its head.
// The children of an entity form a singly linked list through nextSibling headed by firstChild; the entity
// keeps its last child too, so a new child joins the end at once however many there are (a level of a
// hundred thousand shapes in one body builds in linear time), while taking out one but the first walks the
// list (O(children)); destroying a subtree is iterative, so a deep tree never deepens the call stack. Tags live in the world's one tag list (EntityTagList), in the order they were set; each
// entity keeps the places of its own entries there, so its look-ups cost its own tags (at most MaxTags),
// not the level's.
// Threads: main thread only. Its world must outlive it.
#pragma once
#include "core/containers/TArray.h"
#include "core/data/EntityIdentity.h"
#include "entity/EntityType.h"

#include <cstddef>
#include <cstdint>

class BinaryReader;
class BinaryWriter;
class Entity;
class EntityTagList;
class EntityWorld;
class FieldStream;
class StateStream;
class TString;
class VoxelWorld;
struct TStringPair;

// Where a new entity joins its world: under a parent (and so in the parent's world), or as a root of a
// world. Made implicitly from either, so a child reads `new Body(parent)` and a root `new Body(scene)`; a
// null parent does not compile, and a null Entity* fails the constructor's check, so no root is ever made
// without a world.
struct EntityPlace
{
    EntityPlace(Entity* parent) : parent(parent) {}
    EntityPlace(EntityWorld& world) : world(&world) {}
    EntityPlace(std::nullptr_t) = delete;
    // Under parent when there is one, else a root of world (for readers whose parent may be none).
    EntityPlace(EntityWorld& world, Entity* parent) : world(&world), parent(parent) {}

    EntityWorld* world = nullptr;  // a root's world; the parent's wins when both are set
    Entity* parent = nullptr;
};

enum EntityFlags : uint8_t
{
    EntityHasTags = 1,       // entries of this entity may exist in the Scene's tag list
    EntityInheritTags = 2,   // the tag "inherittags": pieces split off it get copies of its tags
    EntityUnbreakable = 4,   // the tag "unbreakable"
    EntitySplitOff = 8,      // a body or shape made by hole cutting
    EntityNoCull = 16,       // the tag "nocull"
};

class Entity : public EntityIdentity
{
public:
    // The scene file stores an entity's tag count in one byte.
    static constexpr int MaxTags = 255;

    // Appends the entity at the end of the place's parent's children (none for a root) and registers it
    // with its world, which gives it the next handle: the parent's world, or a root's own.
    Entity(int type, EntityPlace place);
    // leaveScene, for entities of no kind of their own.
    virtual ~Entity();
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    // Unlinks the entity from its parent and pushes it at the front of newParent's children. A root that
    // gets a parent leaves the Scene's root list, and an entity given no parent joins it.
    virtual void setParent(Entity* newParent);
    // The kind's scene-file payload: the fields visitState lists, written and read in its order. A kind
    // that checks what it read, or stores a block after its fields, overrides these as well.
    virtual void writeState(BinaryWriter& writer);
    virtual void readState(BinaryReader& reader);
    // Every stored field of the kind, in file order, for both directions. The base part of most kinds'
    // payloads is the flags byte, which reading replaces bit for bit.
    virtual void visitState(StateStream& stream);
    // The base part alone, for a kind whose list KeptState copies (see StateStream.h).
    void visitFields(FieldStream& stream);

    // Appends, in child order, every child of the type; when recursive each child (of any type) is
    // followed by its own matching descendants (depth first, pre-order).
    void collectChildren(TArray<Entity*>& out, int type, bool recursive) const;
    // The same for every child, whatever its type.
    void collectAllChildren(TArray<Entity*>& out, bool recursive) const;
    // The nearest parent, grandparent, ... of the type (the entity itself is not tested); null when none.
    Entity* findAncestor(int type) const;
    // The entity itself when it is of the type, else findAncestor(type).
    Entity* findSelfOrAncestor(int type) const;
    // The level the entity belongs to, and its services (its world's).
    EntityWorld& world() const;
    VoxelWorld& voxelWorld() const;

    // The tag look-ups walk the entity's own entries, in the tag list's order. Keys compare exactly.
    // hasTag is false and getTag "" when the entity holds no such tag.
    bool hasTag(const TString& key) const;
    TString getTag(const TString& key) const;
    // Replaces the value of the key, or appends the tag and sets the has-tags bit. The keys
    // "unbreakable", "inherittags" and "nocull" also set their flag bits. False, with one printed line
    // and nothing changed, when the key is new and the entity already holds MaxTags tags, or when the
    // key or the value is longer than LevelAccount::maxTextBytes or the level's account refuses the
    // bytes (the account prints its line once a level).
    bool setTag(const TString& key, const TString& value);
    // setTag for each pair in order, in one pass over the pairs: an entity that holds no tags yet (a new
    // one) skips the look-up of its own entries that each setTag makes. A key repeated among the pairs
    // keeps its first place and its last value, as setTag leaves it. False, with one printed line and no
    // tag set, when the pairs hold more than MaxTags keys for such an entity; else as setTag, the pairs
    // the account refuses left out (false then).
    bool setTags(const TArray<TStringPair>& pairs);
    // Removes every entry of the key (the last entry of the list moves into each gap) and clears a special
    // key's flag bit; the has-tags bit goes with the entity's last tag.
    void removeTag(const TString& key);
    // setTag on to for every tag of from, in list order.
    static void copyTags(Entity* to, const Entity* from);
    // The places of the entity's entries in its world's tag list, ascending (the list's order); the list
    // keeps them as entries come, go and move.
    const TArray<int32_t>& tagPlaces() const { return mTagPlaces; }

    Entity* parent;
    Entity* nextSibling = nullptr;
    Entity* firstChild = nullptr;
    uint8_t flags = 0;

protected:
    // Destroys the children (children before parents, each list from its head), unregisters the entity
    // from the Scene and unlinks it from its parent; runs once. Every kind calls it first thing in its
    // destructor: by the time ~Entity runs, the kind's part of the object is gone, and the Scene's
    // removal looks at it as that kind.
    void leaveScene();
    // Brings the bytes the entity holds beyond its object (a grid, an outline) on its level's account to
    // bytes: held is the figure charged so far and becomes bytes; more is taken as made (the level's
    // build and the scene file ask the account afterwards), less is given back. A kind's destructor gives
    // its figure back with bytes 0, so that a removal returns exactly what was charged.
    void holdMade(int64_t& held, int64_t bytes);

private:
    // Removes this from its parent's child list and clears nextSibling.
    void unlinkFromParent();
    // The place in the world's tag list of the entity's first entry with the key; -1 when it holds none.
    int findTagPlace(const TString& key) const;

    friend class EntityTagList;

    bool mInScene = true;
    EntityWorld* mWorld;
    Entity* mLastChild = nullptr;  // the end of the child list, where a new child joins
    TArray<int32_t> mTagPlaces;
};

// Constructs a default entity of kind 1 to 12 at place, for the scene-file reader; null for any other
// number and for the kinds whose class is not part of the game yet.
Entity* createEntity(int type, EntityPlace place);
// The bytes an entity of kind type makes the game hold, whoever makes it, which its world charges to the
// level's account as it joins and gives back as it leaves (a grid a shape holds is charged by the shape).
int64_t entityHeldBytes(int type);
