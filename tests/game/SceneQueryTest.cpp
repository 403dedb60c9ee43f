// tests/game/SceneQueryTest.cpp
#include "../voxel/BodyTestScene.h"

#include "../support/MathSupport.h"

#include "voxel/QueryFilter.h"
#include "physics/PhysicsWorld.h"

#include <cfloat>
#include <random>
#include <vector>

namespace {

// Files shapes in the physics world's trees by their bodies' state, as the physics world will, and empties
// the trees before the shapes go.
class SceneQueryTest : public BodyTestScene
{
protected:
    // A derived destructor runs before the base class's own, so scene() and its physics world can
    // still be used here.
    ~SceneQueryTest() override { scene().physics()->clear(); }

    // Puts the shape in exactly one tree: the awake tree needs a body that is both dynamic and
    // awake, and every other shape, including one with no body, goes to the sleeping tree. The
    // choice is made once, so a body's position, rotation and state have to be settled before its
    // shapes are filed.
    void file(Shape* shape)
    {
        PhysicsWorld& world = *scene().physics();
        // The insert below copies nothing from the transform itself; it passes worldBounds, so
        // these must be brought up to date first.
        shape->updateBounds(false);
        const Body* body = shape->body();
        if (body && body->dynamic && body->isAwake())
            shape->awakeProxy = world.awakeTree.insert(shape->worldBounds.min, shape->worldBounds.max, shape);
        else
            shape->sleepingProxy = world.sleepingTree.insert(shape->worldBounds.min, shape->worldBounds.max, shape);
        filed.push_back(shape);
    }

    // Creates a body that the calling test must delete. With awake false it keeps its constructed
    // state, which file() sorts into the sleeping tree; with true it is made dynamic, and file()
    // then relies on it being awake.
    Body* body(const TVec3& position, bool awake)
    {
        Body* b = new Body(scene());
        b->transform.position = position;
        if (awake)
            b->setDynamic(true);
        return b;
    }

    std::vector<Shape*> filed;
};

} // namespace

TEST_F(SceneQueryTest, filterAcceptsByMasksAndLists)
{
    // Both shapes hang on owner and stranger has none, so rejecting stranger must leave the shape
    // accepted while rejecting owner must not.
    Body* owner = body(TVec3(), false);
    Shape* shape = new Shape(owner);
    // The cases below depend on exactly these two bits being set and on ShapeOccluder and
    // ShapeStatic being absent.
    shape->flags = ShapeCollide | ShapeDynamic;
    Shape* other = new Shape(owner);
    Body* stranger = body(TVec3(), false);
    struct Case
    {
        const char* name;
        std::function<void(QueryFilter&)> set;
        bool accepted;
    };
    // Each case changes a fresh filter, so nothing carries over. For example, an any mask of
    // Dynamic and Occluder passes because Dynamic is shared, while an all mask of Collide and
    // Occluder fails for want of Occluder. Where a list should reject, the matching entry is
    // appended second, so a check of the first entry alone would not be enough.
    const Case cases[] = {
        {"defaults", [](QueryFilter&) {}, true},
        {"any of, shared", [](QueryFilter& f) { f.anyMask = ShapeDynamic | ShapeOccluder; }, true},
        {"any of, none shared", [](QueryFilter& f) { f.anyMask = ShapeOccluder; }, false},
        {"all of, held", [](QueryFilter& f) { f.allMask = ShapeCollide | ShapeDynamic; }, true},
        {"all of, one missing", [](QueryFilter& f) { f.allMask = ShapeCollide | ShapeOccluder; }, false},
        {"reject, not held", [](QueryFilter& f) { f.rejectMask = ShapeStatic; }, true},
        {"reject, held", [](QueryFilter& f) { f.rejectMask = ShapeStatic | ShapeDynamic; }, false},
        {"rejected body", [&](QueryFilter& f) { f.rejectBodies.append(stranger); f.rejectBodies.append(owner); }, false},
        {"other body rejected", [&](QueryFilter& f) { f.rejectBodies.append(stranger); }, true},
        {"rejected shape", [&](QueryFilter& f) { f.rejectShapes.append(other); f.rejectShapes.append(shape); }, false},
        {"other shape rejected", [&](QueryFilter& f) { f.rejectShapes.append(other); }, true},
    };
    for (const Case& c : cases) {
        QueryFilter filter;
        c.set(filter);
        EXPECT_EQ(filter.accepts(shape), c.accepted) << c.name;
    }
    // Cleared only after the loop, since the cases above need the flags.
    shape->flags = 0;
    EXPECT_FALSE(QueryFilter().accepts(shape)) << "a shape without flags never passes the defaults";
    delete owner;
    delete stranger;
}

TEST_F(SceneQueryTest, rayRules)
{
    // Two equal cubes over each other: the static one (filed first) wins the tie.
    Body* still = body(TVec3(0, 0, 0), false);
    Body* moving = body(TVec3(0, 0, 0), true);
    Shape* a = boxShape(still, TVec3(1, 1, 1));
    Shape* b = boxShape(moving, TVec3(1, 1, 1));
    // The awake cube is inserted before the still one, so the win expected for a cannot come from
    // insertion order; it goes with a being in the sleeping tree.
    file(b);
    file(a);
    QueryFilter filter;
    // Start values that no hit could produce, so the checks below prove that the outputs were
    // written.
    float distance = -1.0f;
    TVec3 normal(7, 7, 7);
    Shape* hit = nullptr;
    // The ray starts at x = -5 and meets the face at x = -1, which gives distance 4 and a normal
    // pointing back along -x.
    ASSERT_TRUE(scene().raycast(TVec3(-5, 0, 0), g_axisX, 10.0f, filter, &distance, &normal, &hit, nullptr));
    EXPECT_EQ(hit, a);
    EXPECT_NEAR(distance, 4.0f, 1e-4f);
    expectNear(normal, TVec3(-1, 0, 0), 1e-4f);

    // A hit exactly at the end of the ray does not count, and a miss leaves the outputs alone.
    EXPECT_FALSE(scene().raycast(TVec3(-5, 0, 0), g_axisX, distance, filter, &distance, &normal, &hit, nullptr));
    // distance was both the length of the missed ray and one of its outputs, so the 4 still found
    // here is left from the first cast.
    EXPECT_NEAR(distance, 4.0f, 1e-4f);
    EXPECT_EQ(hit, a);

    // The player's own body is passed through.
    filter.rejectBodies.append(still);
    // With the still cube rejected, the equal cube on the moving body answers from the same place.
    // The null normal shows that an output may be left out.
    ASSERT_TRUE(scene().raycast(TVec3(-5, 0, 0), g_axisX, 10.0f, filter, &distance, nullptr, &hit, nullptr));
    EXPECT_EQ(hit, b);
    // Rejections add up: now both bodies are on the list and nothing is left to hit.
    filter.rejectBodies.append(moving);
    EXPECT_FALSE(scene().raycast(TVec3(-5, 0, 0), g_axisX, 10.0f, filter, nullptr, nullptr, nullptr, nullptr));
    delete still;
    delete moving;
}

TEST_F(SceneQueryTest, closestPointAndBodies)
{
    Body* first = body(TVec3(0, 0, 0), false);
    Body* second = body(TVec3(0, 0, 0), true);
    // Seen from the origin, this box begins at x = 4.5, the middle one at x = -2.5, and the voxel
    // shape just above y = 2. The nearest shape is in the awake tree and the farthest in the
    // sleeping tree, so the search has to compare across both.
    Shape* far = boxShape(first, TVec3(0.5f, 0.5f, 0.5f), TTransform(TVec3(5, 0, 0), TQuat()));
    Shape* near = voxelShape(second, 2, 2, 2, indexOfKind(MaterialRock), TTransform(TVec3(0, 2, 0), TQuat()));
    Shape* middle = boxShape(second, TVec3(0.5f, 0.5f, 0.5f), TTransform(TVec3(-3, 0, 0), TQuat()));
    for (Shape* s : {far, near, middle})
        file(s);
    TVec3 point, normal;
    Shape* found = nullptr;
    Material material;
    // Preset to another kind, so that finding rock later proves the material was filled in.
    material.kind = MaterialGlass;
    ASSERT_TRUE(scene().closestPoint(TVec3(0, 0, 0), 10.0f, QueryFilter(), &point, &normal, &found, &material));
    EXPECT_EQ(found, near);
    // The expected point lies 0.05 inside the shape's corner at (0, 2, 0) on each axis, so a voxel
    // shape does not answer with the corner itself.
    expectNear(point, TVec3(0.05f, 2.05f, 0.05f), 1e-5f);
    EXPECT_EQ(material.kind, int(MaterialRock));
    // The nearest point is about 2.05 away, outside a radius of 1.
    EXPECT_FALSE(scene().closestPoint(TVec3(0, 0, 0), 1.0f, QueryFilter(), &point, &normal, &found, &material));

    TArray<Body*> bodies;
    scene().queryBodies(bodies, TVec3(-10, -10, -10), TVec3(10, 10, 10), QueryFilter());
    // Three shapes lie in the box but two of them share a body, which must be listed once.
    ASSERT_EQ(bodies.count(), 2);
    EXPECT_EQ(bodies[0], first);  // the sleeping tree's shapes come first
    EXPECT_EQ(bodies[1], second);
    bodies.clear();
    scene().queryActiveBodies(bodies, TVec3(-10, -10, -10), TVec3(10, 10, 10), QueryFilter());
    ASSERT_EQ(bodies.count(), 1);
    EXPECT_EQ(bodies[0], second);
    delete first;
    delete second;
}

TEST_F(SceneQueryTest, tagSearches)
{
    Body* b = body(TVec3(), false);
    Shape* s = new Shape(b);
    b->setTag("target", "");
    s->setTag("target", "1");
    s->setTag("other", "");
    TArray<Entity*> found;
    scene().findEntitiesWithTag("target", found);
    ASSERT_EQ(found.count(), 2);
    EXPECT_EQ(found[0], b);
    EXPECT_EQ(found[1], s);
    found.clear();
    // The same tag search narrowed by entity type drops the body and keeps its shape.
    scene().findEntitiesWithTagOfType("target", EntityShape, found);
    ASSERT_EQ(found.count(), 1);
    EXPECT_EQ(found[0], s);
    delete b;
}

// Random scenes of hulls and voxel shapes on static, sleeping and awake bodies, asked through the scene's
// trees and by trying every shape: the answers agree for every kind of filter.
TEST_F(SceneQueryTest, queriesAgreeWithTryingEveryShape)
{
    // The fixed seed makes runs repeatable with one toolchain. Scene and queries draw from this
    // one generator, so an added or removed draw changes everything after it. The agreement checks
    // should hold for any scene, but the minimum hit counts at the end depend on the numbers
    // drawn.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> coordinate(-10.0f, 10.0f), unit(-1.0f, 1.0f), size(0.2f, 1.5f);
    std::vector<Body*> bodies;
    std::vector<Shape*> shapes;
    for (int i = 0; i < 40; i++) {
        Body* b = body(TVec3(coordinate(random), coordinate(random), coordinate(random)), i % 3 == 0);
        // The rotation is set before the shapes are filed, so their bounds include it.
        quatFromAxisAngle(b->transform.rotation, normalize(TVec3(unit(random), unit(random), unit(random))),
                          3.0f * unit(random));
        bodies.push_back(b);
        for (int k = 0; k < 2; k++) {
            const TTransform local(TVec3(unit(random), unit(random), unit(random)), TQuat());
            const uint8_t material = i % 3 == 1 ? translucentIndex : indexOfKind(MaterialWood);
            // i + k alternates, so each body gets one box and one voxel shape: an even i starts
            // with the voxels, an odd i with the box. The material reaches only the voxel shape.
            // The predicate is false on every fourth diagonal layer, shifted by i, which gives the
            // voxel shapes gaps.
            Shape* s = (i + k) % 2 ? boxShape(b, TVec3(size(random), size(random), size(random)), local)
                                   : voxelShape(b, 3 + i % 5, 4, 2 + k, material, local, 0.2f,
                                                [&](int x, int y, int z) { return (x + y + z + i) % 4 != 0; });
            // The periods 4, 5 and 3 mix the flags: most bodies' shapes have several, while those
            // of bodies 0 and 20 have neither Occluder nor Collide.
            s->flags = (i % 4 == 0 ? 0u : uint32_t(ShapeOccluder)) | (i % 5 == 0 ? 0u : uint32_t(ShapeCollide)) |
                       (b->dynamic ? ShapeDynamic : ShapeStatic);
            shapes.push_back(s);
            file(s);
        }
    }
    struct FilterCase
    {
        const char* name;
        std::function<void(QueryFilter&)> set;
    };
    const FilterCase filters[] = {
        {"defaults", [](QueryFilter&) {}},
        {"any of occluder", [](QueryFilter& f) { f.anyMask = ShapeOccluder; }},
        {"all of collide and dynamic", [](QueryFilter& f) { f.allMask = ShapeCollide | ShapeDynamic; }},
        {"reject static", [](QueryFilter& f) { f.rejectMask = ShapeStatic; }},
        {"reject transparent", [](QueryFilter& f) { f.rejectTransparent = true; }},
        {"reject bodies and shapes",
         [&](QueryFilter& f) {
             // Rejects bodies 0, 7, 14 and 21 and shapes 1, 12, 23 and 34. There are two shapes
             // per body, so shape 12 belongs to body 6, whose other shape stays accepted, while
             // shape 1 is rejected twice over through body 0.
             for (int i = 0; i < 4; i++) {
                 f.rejectBodies.append(bodies[i * 7]);
                 f.rejectShapes.append(shapes[i * 11 + 1]);
             }
             f.rejectBodies.append(bodies[30]);
         }},
    };
    for (const FilterCase& fc : filters) {
        SCOPED_TRACE(fc.name);
        QueryFilter filter;
        fc.set(filter);
        int rayHits = 0, closestHits = 0, sweepHits = 0;
        for (int q = 0; q < 300; q++) {
            const TVec3 origin(coordinate(random), coordinate(random), coordinate(random));
            const TVec3 direction = normalize(TVec3(unit(random), unit(random), unit(random)));
            // Gives a reach from 5 up to 25.
            const float reach = 5.0f + 10.0f * (unit(random) + 1.0f);

            // Starting at reach with a strict comparison leaves out a hit exactly at the end, the
            // same rule as the scene's ray.
            float best = reach, distance = 0.0f;
            for (Shape* s : shapes) {
                float d;
                // Each shape is tried with the full reach rather than the best so far, so the
                // reference answer does not depend on the order of the shapes.
                if (filter.accepts(s) && s->raycast(origin, direction, reach, &d, nullptr, &filter, nullptr) && d < best)
                    best = d;
            }
            const bool hit = scene().raycast(origin, direction, reach, filter, &distance, nullptr, nullptr, nullptr);
            EXPECT_EQ(hit, best < reach);
            if (hit) {
                // Compared exactly, without a tolerance: the trees may only skip shapes and must
                // not alter the distance.
                EXPECT_EQ(distance, best);
                rayHits++;
            }

            const float within = 2.0f;
            float nearest = within;
            for (Shape* s : shapes) {
                float d;
                if (filter.accepts(s) && s->closestPoint(origin, within, &d, nullptr, nullptr, &filter, nullptr) &&
                    d < nearest)
                    nearest = d;
            }
            // Overlapping shapes can tie, so the returned shape is not compared with an expected
            // one; it is asked again for its own distance instead.
            Shape* closest = nullptr;
            const bool close = scene().closestPoint(origin, within, filter, nullptr, nullptr, &closest, nullptr);
            EXPECT_EQ(close, nearest < within);
            if (close) {
                // Inside a hull the distance is 0 while the point lies on its surface: compare distances.
                float d = -1.0f;
                EXPECT_TRUE(closest->closestPoint(origin, within, &d, nullptr, nullptr, &filter, nullptr));
                EXPECT_EQ(d, nearest);
                closestHits++;
            }

            // Starts at FLT_MAX, not at reach, so any hit a shape reports counts here, even one
            // exactly at reach, unlike the ray above.
            float first = FLT_MAX;
            for (Shape* s : shapes) {
                float d;
                if (filter.accepts(s) &&
                    s->sphereCast(0.3f, origin, direction, reach, &d, nullptr, nullptr, &filter, nullptr) && d < first)
                    first = d;
            }
            const bool swept =
                scene().sphereCast(0.3f, origin, direction, reach, filter, &distance, nullptr, nullptr, nullptr, nullptr);
            EXPECT_EQ(swept, first < FLT_MAX);
            if (swept) {
                EXPECT_EQ(distance, first);
                sweepHits++;
            }

            TArray<Shape*> inBox;
            const TVec3 corner = origin + TVec3(3, 3, 3);
            scene().queryShapes(inBox, origin, corner, filter);
            int expected = 0;
            for (Shape* s : shapes) {
                const TAabb& w = s->worldBounds;
                // Strict comparisons: a shape whose bounds only touch the box is not expected. The
                // test uses the world bounds computed when the shape was filed, not its exact
                // form.
                const bool overlaps = w.min.x < corner.x && w.max.x > origin.x && w.min.y < corner.y &&
                                      w.max.y > origin.y && w.min.z < corner.z && w.max.z > origin.z;
                expected += overlaps && filter.accepts(s);
            }
            EXPECT_EQ(inBox.count(), expected);
            bool awakeSeen = false;
            for (Shape* s : inBox) {
                EXPECT_TRUE(filter.accepts(s));
                // file() sets this proxy only for shapes in the awake tree, so it tells which tree
                // a result came from. Once one awake shape has appeared, no sleeping one may
                // follow.
                const bool awake = s->awakeProxy.node != nullptr;
                EXPECT_FALSE(awakeSeen && !awake) << "sleeping tree first";
                awakeSeen = awakeSeen || awake;
            }
        }
        // The random scene is dense enough that every query kind finds something.
        EXPECT_GT(rayHits, 10);
        EXPECT_GT(closestHits, 10);
        EXPECT_GT(sweepHits, 10);
    }
    for (Body* b : bodies)
        delete b;
}
