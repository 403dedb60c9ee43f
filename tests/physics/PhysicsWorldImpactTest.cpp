// The passes after the solve: holes from impacts, the sleep test and contact sounds.
#include "PhysicsTestScene.h"

#include <cfloat>
#include <cmath>
#include <random>

namespace {

class PhysicsWorldImpact : public PhysicsTestScene
{
protected:
    static Shape* shapeOf(Body* body) { return static_cast<Shape*>(body->firstChild); }

    PhysicsImpact impact(Body* a, Body* b, const TVec3& point, float impulse, float limitA, float limitB)
    {
        PhysicsImpact out;
        out.a = shapeOf(a);
        out.b = shapeOf(b);
        out.point = point;
        out.impulse = impulse;
        out.limitA = limitA;
        out.limitB = limitB;
        return out;
    }
};

TEST_F(PhysicsWorldImpact, holesFromImpactsThatReachedALimit)
{
    Body* box = voxelBody(TVec3(0, 0, 0), 2, 2, 2, MaterialWood, true);
    Body* wall = voxelBody(TVec3(0, -0.2f, 0), 2, 2, 2, MaterialMasonry, false);
    Body* other = voxelBody(TVec3(3, 0, 0), 2, 2, 2, MaterialWood, true);
    TArray<PhysicsImpact> impacts;
    TArray<ImpactHole> holes;

    // Below both limits, or reaching less than 5 % of a limit: nothing.
    impacts.append(impact(box, wall, TVec3(), 1000, 1200, 2400));
    impacts.append(impact(box, wall, TVec3(), 40, 1000, 40 / 0.04f));
    PhysicsWorld::planHoles(impacts, holes);
    EXPECT_TRUE(holes.empty());
    EXPECT_TRUE(impacts.empty());

    // At the limit of the breakable side only: radii 1.2 and 0.8 in that body.
    impacts.append(impact(box, wall, TVec3(1, 2, 3), 1200, 1200, FLT_MAX));
    PhysicsWorld::planHoles(impacts, holes);
    ASSERT_EQ(holes.count(), 1);
    EXPECT_EQ(holes[0].body, box);
    EXPECT_FLOAT_EQ(holes[0].softRadius, 1.2f);
    EXPECT_FLOAT_EQ(holes[0].mediumRadius, 0.8f);
    EXPECT_EQ(holes[0].center.x, 1.0f);

    // Two impacts of one pair 0.5 apart (in either order) give one hole at their midpoint, sized by the
    // first; 1.5 apart they give two; another pair never merges.
    holes.clear();
    impacts.append(impact(box, wall, TVec3(0, 0, 0), 600, 300, FLT_MAX));
    impacts.append(impact(wall, box, TVec3(0.5f, 0, 0), 900, FLT_MAX, 300));
    impacts.append(impact(box, wall, TVec3(2.0f, 0, 0), 300, 300, FLT_MAX));
    impacts.append(impact(other, wall, TVec3(0.25f, 0, 0), 300, 300, FLT_MAX));
    PhysicsWorld::planHoles(impacts, holes);
    ASSERT_EQ(holes.count(), 3);
    EXPECT_EQ(holes[0].body, box);
    EXPECT_FLOAT_EQ(holes[0].center.x, 0.25f);
    EXPECT_FLOAT_EQ(holes[0].softRadius, 2.4f);
    EXPECT_FLOAT_EQ(holes[1].center.x, 0.25f);
    EXPECT_EQ(holes[1].body, other);
    EXPECT_FLOAT_EQ(holes[2].center.x, 2.0f);
}

TEST_F(PhysicsWorldImpact, sleepThresholdGrowsWithIslandSize)
{
    struct ThresholdCase
    {
        int islandSize;
        bool inWater;
        float threshold;
    };
    const ThresholdCase cases[] = {{1, false, 0.02f}, {8, false, 0.02f}, {13, false, 0.04f},
                                   {20, false, 0.06f}, {3, true, 0.006f}};
    for (const ThresholdCase& c : cases)
        EXPECT_FLOAT_EQ(PhysicsWorld::sleepThreshold(c.islandSize, c.inWater), c.threshold) << c.islandSize;
}

TEST_F(PhysicsWorldImpact, restingBodyCountsDownAndSleepsAtTheSixtiethTest)
{
    voxelBody(TVec3(-1, -0.2f, -1), 20, 2, 20, MaterialMasonry, false);
    Body* box = voxelBody(TVec3(-0.2f, 0, -0.2f), 4, 4, 4, MaterialWood, true);
    Body* falling = voxelBody(TVec3(5, 10, 5), 2, 2, 2, MaterialWood, true);
    for (int i = 1; i <= 59; i++) {
        run(1);
        ASSERT_EQ(box->awakeCountdown, 60 - i) << "test " << i;
    }
    run(1);
    EXPECT_FALSE(box->isAwake());
    // Moving: +5 then -1 per test, capped at 60 before the -1.
    EXPECT_EQ(falling->awakeCountdown, 59);
}

TEST_F(PhysicsWorldImpact, bodyLostBelowTheLevelSleeps)
{
    Body* lost = voxelBody(TVec3(0, -30, 0), 2, 2, 2, MaterialWood, true);
    lost->setVelocity(TVec3(0, -20, 0));
    run(1);
    EXPECT_FALSE(lost->isAwake());
    EXPECT_TRUE(shapeOf(lost)->sleepingProxy.node && !shapeOf(lost)->awakeProxy.node);
}

TEST_F(PhysicsWorldImpact, contactSoundVolumeSizeAndPitch)
{
    struct SoundCase
    {
        const char* name;
        float normalSpeed;
        int voxels;  // of a dynamic side's shape
        float hit;
        int sizeClass;
        float pitch;
    };
    const SoundCase cases[] = {
        {"normal speed 10.5", 10.5f, 50, 0.5f, 0, 1.2f},
        {"normal speed 20.5", 20.5f, 50, 1.0f, 0, 1.2f},
        {"normal speed 30", 30.0f, 50, 1.0f, 0, 1.2f},
        {"250 voxels", 10.5f, 250, 0.5f, 1, 1.2f},
        {"1400 voxels", 10.5f, 1400, 0.5f, 2, 0.9f},
    };
    Body* wall = voxelBody(TVec3(0, -1, 0), 2, 2, 2, MaterialMasonry, false);
    for (const SoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        Body* box = voxelBody(TVec3(), 1, 1, c.voxels, MaterialMetal, true);
        ContactSound record;
        record.a = shapeOf(box);
        record.b = shapeOf(wall);
        record.kindA = MaterialMetal;
        record.maxNormalSpeed = c.normalSpeed;
        ContactSoundPlay plays[2];
        ASSERT_EQ(PhysicsWorld::contactSoundPlays(record, plays), 1);  // the static side is silent
        EXPECT_EQ(plays[0].materialKind, MaterialMetal);
        EXPECT_FLOAT_EQ(plays[0].hitVolume, c.hit);
        EXPECT_EQ(plays[0].slideVolume, 0.0f);
        EXPECT_EQ(plays[0].sizeClass, c.sizeClass);
        EXPECT_NEAR(plays[0].pitch, c.pitch, 1e-5f);
        delete box;
    }
    // 0.7 m/s gives exactly 0.01 in float, which is not loud enough to play.
    ContactSound quiet;
    quiet.a = shapeOf(wall);
    quiet.b = shapeOf(wall);
    quiet.kindB = MaterialMasonry;
    quiet.maxNormalSpeed = 0.7f;
    ContactSoundPlay plays[2];
    ASSERT_EQ(PhysicsWorld::contactSoundPlays(quiet, plays), 1);
    EXPECT_LE(plays[0].hitVolume, 0.01f);
}

// The pass's record keeps each body's centre of mass from its first contact: over random poses, mass
// frames, velocities and contacts the record must hold the very bits that Body::velocityAtPoint at each
// contact gives, a static side that moves and a silent contact among them.
TEST_F(PhysicsWorldImpact, contactSoundSpeedsMatchVelocityAtPointBitForBit)
{
    Body* box = voxelBody(TVec3(), 2, 2, 2, MaterialWood, true);
    Body* wall = voxelBody(TVec3(0, -1, 0), 2, 2, 2, MaterialMasonry, false);
    std::mt19937 random(48);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    auto vector = [&](float scale) { return TVec3(unit(random), unit(random), unit(random)) * scale; };
    auto pose = [&](TTransform& out, float reach) {
        out.position = vector(reach);
        TQuat q(unit(random), unit(random), unit(random), unit(random));
        const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        out.rotation = TQuat(q.x / n, q.y / n, q.z / n, q.w / n);
    };
    int audible = 0, silent = 0;
    for (int trial = 0; trial < 200; trial++) {
        for (Body* body : {box, wall}) {
            pose(body->transform, 10.0f);
            pose(body->massFrame, 0.5f);
            // Slow bodies now and then, so that some contacts stay below the speed that sounds.
            const float speed = trial % 4 == 0 ? 0.2f : 5.0f;
            body->velocity = vector(speed);
            body->angularVelocity = vector(speed);
        }
        ContactSound record;
        record.a = shapeOf(box);
        record.b = shapeOf(wall);
        float maxNormal = 0.0f, maxTangent = 0.0f;
        TVec3 lastPoint;
        for (int contact = 0; contact < 6; contact++) {
            const TVec3 point = vector(12.0f);
            const TVec3 normal = normalize(vector(1.0f) + TVec3(0.0f, 0.0f, 1.5f));
            world().updateContactSound(record, 0, 0, point, normal);
            TVec3 va, vb;
            box->velocityAtPoint(va, point);
            wall->velocityAtPoint(vb, point);
            const TVec3 r = va - vb;
            const float vn = dot(r, normal);
            const float vt = length(r - normal * vn);
            if (!(vn > 0.5f || vt > 0.5f)) {
                silent++;
                continue;
            }
            audible++;
            maxNormal = std::max(maxNormal, vn);
            maxTangent = std::max(maxTangent, vt);
            lastPoint = point;
        }
        ASSERT_EQ(record.maxNormalSpeed, maxNormal);
        ASSERT_EQ(record.maxTangentSpeed, maxTangent);
        ASSERT_EQ(record.point.x, lastPoint.x);
        ASSERT_EQ(record.point.y, lastPoint.y);
        ASSERT_EQ(record.point.z, lastPoint.z);
    }
    EXPECT_GT(audible, 0);
    EXPECT_GT(silent, 0);
}

// A contact returns silent before the root of its squared sliding speed when that square is at or below
// 0.25: every float square around 0.25, one by one, must then have a root at or below 0.5, so that no
// contact the root would have found audible is dropped.
TEST(PhysicsWorldSound, squaredSlideAtOrBelowTheLimitHasARootAtOrBelowTheLimit)
{
    const float limit = 0.5f;
    int below = 0;
    for (float square = 0.2499f; square <= 0.2501f; square = std::nextafter(square, 1.0f)) {
        if (square > limit * limit)
            continue;
        below++;
        ASSERT_FALSE(std::sqrt(square) > limit) << square;
    }
    EXPECT_GT(below, 1000);
}

TEST_F(PhysicsWorldImpact, fallingBoxRecordsTheDynamicSidesSound)
{
    voxelBody(TVec3(-1, -0.2f, -1), 20, 2, 20, MaterialMasonry, false);
    Body* box = voxelBody(TVec3(-0.2f, 0.3f, -0.2f), 4, 4, 4, MaterialWood, true);
    box->setVelocity(TVec3(0, -5, 0));
    bool heard = false;
    for (int i = 0; i < 10 && !heard; i++) {
        run(1);
        for (const ContactSound& record : world().contactSounds) {
            heard = true;
            const bool boxFirst = record.a == shapeOf(box);
            EXPECT_EQ(boxFirst ? record.kindA : record.kindB, MaterialWood);
            EXPECT_EQ(boxFirst ? record.kindB : record.kindA, 0);
            EXPECT_GT(record.maxNormalSpeed, 4.0f);
        }
    }
    EXPECT_TRUE(heard);
}

} // namespace
