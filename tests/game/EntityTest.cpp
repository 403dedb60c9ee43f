// The entity tree, the kind names, the factory, tags and the flags payload.
#include "entity/Entity.h"
#include "entity/EntityType.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/streams/TMemoryStream.h"
#include "core/text/TString.h"
#include "core/text/TStringPair.h"

#include "game/TestGame.h"
#include "support/CapturedOutput.h"
#include "support/SceneTestAccess.h"
#include "voxel/Body.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// Every entity is made in a world: a child in its parent's, a root in the one it is given. A null parent
// names neither, so it does not compile, for the base as for each kind.
static_assert(!std::is_constructible_v<Entity, int, std::nullptr_t>);
// The check is on the type of nullptr itself. An Entity* variable still matches the next assertion
// whatever it holds, so a pointer that is null only at run time is not caught here.
static_assert(!std::is_constructible_v<Body, std::nullptr_t>);
static_assert(std::is_constructible_v<Body, Entity*> && std::is_constructible_v<Body, Scene&>);

// A kind that notes its handle once its children are gone and it has left the scene.
class RecordingEntity : public Entity
{
public:
    // The log is held by reference and written from the destructor, so the vector has to be
    // declared before the entities and outlive them.
    RecordingEntity(EntityPlace place, std::vector<uint32_t>& log) : Entity(EntityLocation, place), mLog(log) {}
    ~RecordingEntity() override
    {
        // The children must be gone by the time this returns: each destructor adds its handle only
        // afterwards, and the subtree test expects the handles of the children ahead of their
        // parent's. The handle itself must still be readable after the entity has left the scene.
        leaveScene();
        mLog.push_back(handle);
    }

private:
    std::vector<uint32_t>& mLog;
};

// Follows the sibling links from the head, so a comparison with an expected vector checks both
// which children there are and their order. It relies on the last child's nextSibling being null;
// a stale link there would show as extra entries or an endless walk.
std::vector<Entity*> childrenOf(const Entity* e)
{
    std::vector<Entity*> out;
    for (Entity* c = e->firstChild; c; c = c->nextSibling)
        out.push_back(c);
    return out;
}

// Copies the scene's own array into a vector, which can be compared with a braced list of pointers
// and is not affected when the scene's list changes later.
std::vector<Entity*> listed(const TArray<Entity*>& list)
{
    return std::vector<Entity*>(list.begin(), list.end());
}

class EntityTest : public testing::Test
{
protected:
    // Takes a Scene& for a root or an Entity* for a child, both through EntityPlace. The caller
    // gets a raw pointer and deletes either the entity or one of its ancestors, never both. The
    // default kind is EntityLocation, which is why the tests look in that list for what is left
    // over.
    Entity* make(EntityPlace place, int type = EntityLocation) { return new Entity(type, place); }

    TestGame world;
    // Bound from world, so it has to stay declared after it: members are initialised in the order
    // of their declaration.
    Scene& scene = world.scene();
};

TEST_F(EntityTest, childrenAppendAndSetParentPushesToTheFront)
{
    Entity* parent = make(scene);
    Entity* a = make(parent);
    Entity* b = make(parent);
    Entity* c = make(scene);
    EXPECT_EQ(childrenOf(parent), (std::vector<Entity*>{a, b}));
    EXPECT_EQ(listed(scene.rootEntities()), (std::vector<Entity*>{parent, c}));

    // Unlike construction with a parent, which appends, setParent puts the entity at the head: {a,
    // b} becomes {c, a, b}.
    c->setParent(parent);
    EXPECT_EQ(childrenOf(parent), (std::vector<Entity*>{c, a, b}));
    EXPECT_EQ(c->parent, parent);
    // A root that gets a parent is no longer a root: deleting the parent deletes it once.
    EXPECT_EQ(listed(scene.rootEntities()), (std::vector<Entity*>{parent}));

    // A null parent turns the child into a root again, and it joins the end of the root list,
    // behind parent.
    b->setParent(nullptr);
    EXPECT_EQ(childrenOf(parent), (std::vector<Entity*>{c, a}));
    EXPECT_EQ(b->parent, nullptr);
    EXPECT_EQ(b->nextSibling, nullptr);
    EXPECT_EQ(listed(scene.rootEntities()), (std::vector<Entity*>{parent, b}));
    // A new child still joins the end, after the tail left and after a move to the front of an empty list.
    Entity* d = make(parent);
    EXPECT_EQ(childrenOf(parent), (std::vector<Entity*>{c, a, d}));
    Entity* e = make(scene);
    e->setParent(b);
    Entity* f = make(b);
    EXPECT_EQ(childrenOf(b), (std::vector<Entity*>{e, f}));

    // Takes c, a and d along. Of the seven locations made, b with its children e and f remains,
    // which gives the count of 3 below.
    delete parent;
    EXPECT_EQ(listed(scene.rootEntities()), (std::vector<Entity*>{b}));
    EXPECT_EQ(scene.entitiesOfType(EntityLocation).count(), 3);
    delete b;
}

TEST_F(EntityTest, aChildLeavesItsListAtTheHeadTheMiddleAndTheTail)
{
    // With three children, index 0 is the head, 1 the middle and 2 the tail, so each pass
    // exercises a different unlinking case.
    for (int gone = 0; gone < 3; gone++) {
        SCOPED_TRACE(gone);
        Entity* parent = make(scene);
        std::vector<Entity*> children = {make(parent), make(parent), make(parent)};
        delete children[gone];
        children.erase(children.begin() + gone);
        EXPECT_EQ(childrenOf(parent), children);
        // When the tail goes, the middle child becomes the last one and its link to the deleted
        // sibling has to be cleared.
        EXPECT_EQ(children.back()->nextSibling, nullptr);
        // The next child joins the end of what is left.
        children.push_back(make(parent));
        EXPECT_EQ(childrenOf(parent), children);
        delete parent;
    }
    // Checked after all three passes, so an entity left behind by any of them would show here.
    EXPECT_TRUE(scene.rootEntities().empty());
    EXPECT_TRUE(scene.entitiesOfType(EntityLocation).empty());
}

TEST_F(EntityTest, aSubtreeIsDestroyedChildrenFirstEachListFromItsHead)
{
    std::vector<uint32_t> log;
    auto* root = new RecordingEntity(scene, log);
    auto* a = new RecordingEntity(root, log);
    auto* a1 = new RecordingEntity(a, log);
    auto* a2 = new RecordingEntity(a, log);
    auto* b = new RecordingEntity(root, log);
    auto* b1 = new RecordingEntity(b, log);
    // The handles are copied out before the delete, since the entities cannot be read afterwards.
    // The order is that of a post-order walk: both children of a, then a, then b1 and b, and the
    // root last.
    const std::vector<uint32_t> expected = {a1->handle, a2->handle, a->handle, b1->handle, b->handle, root->handle};

    delete root;
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(scene.rootEntities().empty());
    EXPECT_TRUE(scene.entitiesOfType(EntityLocation).empty());
}

TEST_F(EntityTest, collectChildrenWalksDepthFirstInChildOrder)
{
    // root { a:water { a1:trigger { a1x:water }, a2:water }, b:trigger, c:water }
    Entity* root = make(scene, EntityTrigger);
    Entity* a = make(root, EntityWater);
    Entity* a1 = make(a, EntityTrigger);
    Entity* a1x = make(a1, EntityWater);
    Entity* a2 = make(a, EntityWater);
    Entity* b = make(root, EntityTrigger);
    Entity* c = make(root, EntityWater);

    // With recursive false only a and c, directly under root, are found. With true the walk also
    // goes down through a1, a trigger, to reach the water a1x. The root is a trigger itself but is
    // missing from the trigger result, so the entity the search starts from is not collected.
    struct Case { const char* name; int type; bool recursive; std::vector<Entity*> expected; };
    const Case cases[] = {
        {"direct children of the kind", EntityWater, false, {a, c}},
        {"every one of the kind, pre-order", EntityWater, true, {a, a1x, a2, c}},
        {"children of other kinds are searched too", EntityTrigger, true, {a1, b}},
        {"no such kind", EntityLight, true, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TArray<Entity*> out;
        root->collectChildren(out, k.type, k.recursive);
        EXPECT_EQ(listed(out), k.expected);
    }
    TArray<Entity*> all;
    root->collectAllChildren(all, true);
    EXPECT_EQ(listed(all), (std::vector<Entity*>{a, a1, a1x, a2, b, c}));
    TArray<Entity*> direct;
    direct.append(root);  // appended to, never cleared
    root->collectAllChildren(direct, false);
    EXPECT_EQ(listed(direct), (std::vector<Entity*>{root, a, b, c}));

    EXPECT_EQ(a1x->findAncestor(EntityTrigger), a1);
    EXPECT_EQ(a1x->findAncestor(EntityWater), a);  // itself is not tested
    EXPECT_EQ(a1->findAncestor(EntityTrigger), root);
    EXPECT_EQ(root->findAncestor(EntityTrigger), nullptr);
    EXPECT_EQ(a1x->findSelfOrAncestor(EntityWater), a1x);  // itself first
    EXPECT_EQ(a1x->findSelfOrAncestor(EntityTrigger), a1);
    EXPECT_EQ(a2->findSelfOrAncestor(EntityTrigger), root);
    EXPECT_EQ(c->findSelfOrAncestor(EntityLight), nullptr);
    delete root;
}

// Kinds run from 1 to 12; numbers on either side, such as 13 and -1, give "Unknown". In the other
// direction a name that matches no kind gives 0, and the match is case-sensitive: "Body" is 1 but
// "body" is 0.
TEST(EntityType, namesAndNumbers)
{
    const struct { int type; const char* name; } names[] = {
        {0, "Unknown"}, {13, "Unknown"}, {-1, "Unknown"}, {255, "Unknown"}, {1, "Body"}, {7, "Joint"}, {12, "Script"},
    };
    for (const auto& n : names)
        EXPECT_EQ(std::string(entityTypeName(n.type).c_str()), n.name) << n.type;

    const struct { const char* name; int type; } numbers[] = {
        {"Unkonwn", 0}, {"Unknown", 0}, {"body", 0}, {"", 0}, {"Body", 1}, {"Trigger", 11}, {"Script", 12},
    };
    for (const auto& n : numbers)
        EXPECT_EQ(entityTypeFromName(n.name), n.type) << n.name;
}

TEST_F(EntityTest, factoryMakesEveryKindAndNothingElse)
{
    // Numbers outside the kinds give null instead of a plain Entity, so callers have to test the
    // result.
    for (int type : {-1, 0, 13, 255})
        EXPECT_EQ(createEntity(type, scene), nullptr) << type;

    // A body parent: shapes belong to bodies.
    Entity* parent = createEntity(EntityBody, scene);
    for (int type = 1; type < EntityTypeCount; type++) {
        Entity* made = createEntity(type, parent);
        ASSERT_NE(made, nullptr) << type;
        EXPECT_EQ(made->type, type);
        EXPECT_EQ(made->parent, parent);
        EXPECT_NE(made->handle, 0u);
        // The parent is a body too, so that list holds two when type is EntityBody. The entities
        // made earlier in the loop are still alive, so a count of 1 also shows that making one
        // kind adds no entity of another.
        EXPECT_EQ(scene.entitiesOfType(type).count(), type == EntityBody ? 2 : 1) << type;
    }
    delete parent;
    // Goes through the scene's lists by kind directly, so an entity left in any of them is found
    // without naming the kinds.
    for (const TArray<Entity*>& list : insideOf(scene).entitiesByType)
        EXPECT_TRUE(list.empty());
}

// Tag cases: steps on one entity, then its flags, its entry count and what its look-ups give.
struct TagStep
{
    // Left at 0 in the look-ups of TagCase::expected, where only key and value are used.
    char op;  // 's' setTag, 'r' removeTag
    const char* key;
    // Null and "" differ: null means the tag is absent, "" that it is there without a value. The
    // remove steps carry null because they have no use for a value.
    const char* value;
};
struct TagCase
{
    const char* name;
    std::vector<TagStep> steps;
    // The whole flags value after the steps, compared for equality, so a bit that should not be
    // set fails as well.
    int flags;
    // Entries in the scene's shared tag list that belong to this entity; those of other entities
    // are not counted.
    int entries;
    std::vector<TagStep> expected;  // key and value; value null when hasTag must be false
};

// The has-tags bit follows whether the entity has any tag at all, the other bits whether their
// special key is present. Setting nocull and then a, and removing nocull, first gives has-tags
// with nocull and ends with has-tags alone and one entry, because a remains.
const TagCase tagCases[] = {
    {"nocull without a value sets has-tags and nocull", {{'s', "nocull", ""}}, EntityHasTags | EntityNoCull, 1,
     {{0, "nocull", ""}}},
    {"removing the last tag clears both bits", {{'s', "nocull", ""}, {'r', "nocull", nullptr}}, 0, 0,
     {{0, "nocull", nullptr}}},
    {"a key that differs in case sets no bit", {{'s', "NoCull", ""}}, EntityHasTags, 1,
     {{0, "nocull", nullptr}, {0, "NoCull", ""}}},
    {"the special keys set their bits", {{'s', "unbreakable", ""}, {'s', "inherittags", "1"}},
     EntityHasTags | EntityUnbreakable | EntityInheritTags, 2, {{0, "inherittags", "1"}}},
    {"setting a key again replaces its value", {{'s', "a", "1"}, {'s', "a", "2"}}, EntityHasTags, 1, {{0, "a", "2"}}},
    {"removing an absent key leaves the others", {{'s', "a", "1"}, {'r', "b", nullptr}}, EntityHasTags, 1,
     {{0, "a", "1"}, {0, "b", nullptr}}},
    {"removing a special key keeps has-tags while others remain",
     {{'s', "nocull", ""}, {'s', "a", "x"}, {'r', "nocull", nullptr}}, EntityHasTags, 1, {{0, "a", "x"}}},
    {"removing from an entity without tags does nothing", {{'r', "a", nullptr}}, 0, 0, {{0, "a", nullptr}}},
};

TEST_F(EntityTest, tagTable)
{
    for (const TagCase& c : tagCases) {
        SCOPED_TRACE(c.name);
        Entity* other = make(scene);
        other->setTag("a", "other");  // another entity's entry in the same list
        Entity* e = make(scene);
        for (const TagStep& step : c.steps) {
            if (step.op == 's')
                EXPECT_TRUE(e->setTag(step.key, step.value));
            else
                e->removeTag(step.key);
        }
        EXPECT_EQ(e->flags, c.flags);
        int entries = 0;
        // The comparison adds 1 for each entry that belongs to e.
        for (const EntityTag& tag : scene.entityTags())
            entries += tag.entity == e;
        EXPECT_EQ(entries, c.entries);
        for (const TagStep& look : c.expected) {
            // getTag gives an empty string both for an absent tag and for one without a value, so
            // only hasTag can tell the two apart.
            EXPECT_EQ(e->hasTag(look.key), look.value != nullptr) << look.key;
            EXPECT_EQ(std::string(e->getTag(look.key).c_str()), look.value ? look.value : "") << look.key;
        }
        EXPECT_EQ(std::string(other->getTag("a").c_str()), "other");
        delete e;
        delete other;
        // Deleting an entity has to take its entries out of the scene's list; otherwise they would
        // be left behind for an entity that no longer exists.
        EXPECT_TRUE(scene.entityTags().empty());
    }
}

TEST_F(EntityTest, removeTagLooksAgainAtTheEntryMovedIntoTheGap)
{
    Entity* e = make(scene);
    Entity* f = make(scene);
    e->setTag("a", "1");
    f->setTag("x", "");
    e->setTag("b", "2");
    // A second entry of the same key, as damaged data could bring; it ends up moved into the first gap.
    scene.entityTags().add(e, "a", "dup");

    // The list is e:a, f:x, e:b, e:a. Removing the first entry moves the last one into its place,
    // so the same index has to be tested again before going on. Stepping past it would leave the
    // duplicate, and hasTag would still find the key.
    e->removeTag("a");
    EXPECT_FALSE(e->hasTag("a"));
    EXPECT_TRUE(e->hasTag("b"));
    EXPECT_TRUE(f->hasTag("x"));
    EXPECT_EQ(scene.entityTags().count(), 2);
    // The last tag of e goes, so its has-tags bit is cleared, while f keeps its bit along with its
    // own entry.
    e->removeTag("b");
    EXPECT_EQ(e->flags, 0);
    EXPECT_EQ(f->flags, EntityHasTags);
    delete e;
    delete f;
}

TEST_F(EntityTest, copyTags)
{
    Entity* from = make(scene);
    Entity* to = make(scene);
    // Copying from an entity without tags leaves the target's flags and the list untouched.
    Entity::copyTags(to, from);
    EXPECT_EQ(to->flags, 0);
    EXPECT_TRUE(scene.entityTags().empty());

    // Enough tags that the list grows while they are copied.
    for (int i = 0; i < 40; i++)
        from->setTag(TString("key") + i, TString("value") + i);
    from->setTag("unbreakable", "");
    to->setTag("key3", "old");
    // Source and target entries live in the same list, so a reference to a source entry does not
    // survive the list's growth during the copy.
    Entity::copyTags(to, from);
    EXPECT_EQ(to->flags, EntityHasTags | EntityUnbreakable);
    EXPECT_EQ(std::string(to->getTag("key3").c_str()), "value3");
    EXPECT_EQ(std::string(to->getTag("key39").c_str()), "value39");
    // Each entity has 40 numbered keys and unbreakable. The target's own key3 took the new value
    // instead of becoming a 42nd entry.
    EXPECT_EQ(scene.entityTags().count(), 2 * 41);
    delete from;
    delete to;
}

TEST_F(EntityTest, anEntityHoldsAtMost255Tags)
{
    Entity* e = make(scene);
    for (int i = 0; i < Entity::MaxTags; i++)
        ASSERT_TRUE(e->setTag(TString("t") + i, ""));
    // Starts as true, so the check below passes only if setTag really returned false.
    bool added = true;
    const std::string printed = printedBy([&] { added = e->setTag("nocull", "1"); });
    EXPECT_FALSE(added);
    EXPECT_NE(printed.find("nocull"), std::string::npos) << printed;
    EXPECT_EQ(e->flags, EntityHasTags);  // nothing of the refused tag, not even its bit
    EXPECT_EQ(scene.entityTags().count(), Entity::MaxTags);
    EXPECT_TRUE(e->setTag("t7", "replaced"));  // replacing is still allowed
    EXPECT_EQ(std::string(e->getTag("t7").c_str()), "replaced");
    delete e;
}

TEST_F(EntityTest, setTagsLeavesWhatSetTagInTurnWould)
{
    TArray<TStringPair> pairs;
    for (const auto& [key, value] : {std::pair{"a", "1"}, {"nocull", ""}, {"b", "2"}, {"a", "3"}, {"", "x"}})
        pairs.append({key, value});
    Entity* other = make(scene);
    other->setTag("a", "other");
    Entity* fresh = make(scene);
    Entity* tagged = make(scene);
    tagged->setTag("b", "old");
    Entity* oneByOne = make(scene);
    oneByOne->setTag("b", "old");
    EXPECT_TRUE(fresh->setTags(pairs));
    EXPECT_TRUE(tagged->setTags(pairs));
    for (const TStringPair& pair : pairs)
        oneByOne->setTag(pair.name, pair.value);

    // In list order: the first place of a key, its last value.
    const auto tagsOf = [&](const Entity* e) {
        std::string out;
        for (const EntityTag& tag : scene.entityTags())
            if (tag.entity == e)
                out += std::string(tag.key.c_str()) + "=" + tag.value.c_str() + " ";
        return out;
    };
    EXPECT_EQ(tagsOf(fresh), "a=3 nocull= b=2 =x ");
    // Here b exists beforehand, so it keeps its first place and takes the new value: both should
    // read b=2, a=3, nocull, then the empty key.
    EXPECT_EQ(tagsOf(tagged), tagsOf(oneByOne));
    EXPECT_EQ(fresh->flags, EntityHasTags | EntityNoCull);
    EXPECT_EQ(tagsOf(other), "a=other ");

    // More keys than an entity keeps: none is set.
    TArray<TStringPair> many;
    // The bound is inclusive, which makes 256 different keys, one more than MaxTags.
    for (int i = 0; i <= Entity::MaxTags; i++)
        many.append({TString("k") + i, TString()});
    Entity* crowded = make(scene);
    bool set = true;
    const std::string printed = printedBy([&] { set = crowded->setTags(many); });
    EXPECT_FALSE(set);
    EXPECT_NE(printed.find("256 tags"), std::string::npos) << printed;
    EXPECT_EQ(crowded->flags, 0);
    EXPECT_EQ(tagsOf(crowded), "");
    // Dropping one pair leaves 255, exactly the limit, and the same list is now accepted.
    many.removeAt(0, false);
    EXPECT_TRUE(crowded->setTags(many));
    // Destroys the entities made in this test together, in place of a delete for each.
    scene.clear();
}

TEST_F(EntityTest, theStatePayloadIsTheFlagsByte)
{
    Entity* source = make(scene);
    // The bits are assigned directly, without any tag behind them, so the payload is tested apart
    // from the tag list.
    source->flags = EntityUnbreakable | EntitySplitOff | EntityNoCull;
    TMemoryStream stream;
    BinaryWriter writer(&stream);
    source->writeState(writer);
    EXPECT_EQ(stream.size(), 1u);

    Entity* target = make(scene);
    // Bits the source does not have, so a reader that merged the flags instead of replacing them
    // would leave these set.
    target->flags = EntityHasTags | EntityInheritTags;
    BinaryReader reader(&stream);
    target->readState(reader);
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(target->flags, source->flags);  // every bit replaced
    delete source;
    delete target;
}

} // namespace
