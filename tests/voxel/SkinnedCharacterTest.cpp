/*
 * Checks how a SkinnedCharacter is read from bytes, posed and uploaded. Tests build a small
 * humanoid model as raw content and hand it over either uncompressed through readContent or
 * compressed through a real file with readFileBytes; both return the result together with what was
 * printed. Damaged input is judged by its message and by the character being left empty. Pose
 * tests then set public fields such as walkSpeed or reachWeight, call walkCycle, computeWorldPoses
 * or update, and compare bone rotations and positions with values worked out apart from the class.
 * The last test needs an OpenGL context and goes through load.
 */
#include "voxel/SkinnedCharacter.h"

#include "CharacterFile.h"

#include "core/streams/TMemoryStream.h"
#include "graphics/TPngWriter.h"
#include "support/CapturedOutput.h"
#include "support/GlTest.h"
#include "support/MathSupport.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr float pi = 3.14159265358979f;

// Pairs a read's result with its printed text, so that a test can assert on both and show the text
// when the result is wrong.
struct Outcome
{
    bool ok = false;
    std::string printed;
};

// Skips decompression: the bytes go straight to readModel as a stream. The name passed along is
// what damage messages carry, so tests of this path look for test.chr in the text.
Outcome readContent(SkinnedCharacter& character, const std::string& bytes)
{
    TMemoryStream stream;
    stream.write(bytes.data(), bytes.size());
    stream.setReadPosition(0);
    Outcome result;
    result.printed = printedBy([&] { result.ok = character.readModel(stream, "test.chr"); });
    return result;
}

// Takes bytes as they lie on disk, normally compressed, and puts them in a real file so that
// opening and inflating are part of what is tested.
Outcome readFileBytes(SkinnedCharacter& character, const std::string& fileBytes)
{
    TempFolder folder;
    folder.writeFile("a.chr", fileBytes);
    Outcome result;
    result.printed = printedBy([&] { result.ok = character.readFile(TString((folder / "a.chr").c_str())); });
    return result;
}

// The bone's pose rotation relative to its rest rotation.
TQuat relativeRotation(const SkinnedCharacter& character, const char* name)
{
    const int index = character.findBone(name);
    // An ASSERT cannot be used in a function that returns a value, so a missing bone is recorded
    // here and the early return below keeps index -1 away from the bones array.
    EXPECT_GE(index, 0) << name;
    if (index < 0)
        return TQuat();
    TQuat out;
    // Computes rest⁻¹ · pose; for a unit quaternion the conjugate is the inverse. The result is
    // the turn the pose adds on the right of the rest rotation, and it is the identity when the
    // bone rests.
    character.bones[index].bindLocal.rotation.conjugate().multiply(out, character.bones[index].pose.rotation);
    return out;
}

TQuat A(const TVec3& axis, float angle) { return characterAxisAngle(axis, angle); }

// Gives a · b in that order. Quaternion products do not commute, so the nesting of these calls in
// the walk table is part of the expected result.
TQuat times(const TQuat& a, const TQuat& b)
{
    TQuat out;
    a.multiply(out, b);
    return out;
}

float angleBetween(const TQuat& a, const TQuat& b)
{
    // A quaternion and its negative are the same rotation, hence the absolute value. The cap at 1
    // matters because rounding can push the dot product just past it, where acos returns NaN.
    return 2.0f * std::acos(std::min(1.0f, std::fabs(dot(a, b))));
}

} // namespace

// Rest poses in model space are taken from the file's rotations before the root is stood up.
TEST(SkinnedCharacter, readsTheFixtureAndItsRestPoses)
{
    SkinnedCharacter character;
    const Outcome outcome = readFileBytes(character, compressCharacter(humanoidContent(), false));
    ASSERT_TRUE(outcome.ok) << outcome.printed;
    EXPECT_EQ(outcome.printed, "");
    const std::vector<CharacterFileBone> file = humanoidBones();
    // Has to stop the test on a mismatch, since the loop below indexes the character's bones by
    // the file's count.
    ASSERT_EQ(character.bones.count(), int(file.size()));

    // One pass is enough because a parent's expected transform is used as already finished, which
    // relies on parents standing before their children in the fixture.
    std::vector<TTransform> expected(file.size());
    for (size_t i = 0; i < file.size(); i++) {
        const TTransform local(file[i].position, file[i].rotation);
        if (file[i].parent < 0)
            expected[i] = local;
        else
            expected[size_t(file[i].parent)].multiply(expected[i], local);
        SCOPED_TRACE(file[i].name);
        EXPECT_EQ(character.bones[int(i)].parent, file[i].parent);
        expectNear(character.bones[int(i)].bindWorld.position, expected[i].position, 1e-5f);
        expectSameRotation(character.bones[int(i)].bindWorld.rotation, expected[i].rotation, 1e-5f);
    }
    // The root stands up by a quarter turn about X, whatever the file held; pose and world follow it.
    expectSameRotation(character.bones[0].bindLocal.rotation, A(g_axisX, -0.5f * pi), 1e-6f);
    expectSameRotation(character.bones[0].world.rotation, A(g_axisX, -0.5f * pi), 1e-6f);
    // Turning by -π/2 about X takes (0, 0, 1) to (0, 1, 0), so a head far along the file's Z must
    // come out with a large y.
    TVec3 head;
    character.headPosition(head);
    EXPECT_GT(head.y, 0.5f); // the chain runs along +Z in the file, which is up after the turn

    ASSERT_EQ(character.vertexBuffer.getCount(), 3);
    const int stride = character.vertexBuffer.getStride();
    const int boneOffset = character.format.getAttribute(character.format.find("aBone0")).offset;
    const uint8_t* data = character.vertexBuffer.getData();
    // The eight bytes from aBone0 on are four pairs of bone index and weight. A weight is scaled
    // by 255 and its fraction dropped: 0.5 gives 127.5, stored as 127. Bone 300 is 256 + 44, so
    // its low byte is 44.
    const uint8_t expectedBytes[3][8] = {
        {4, 127, 44, 127, 0, 0, 0, 0},      // weight 0.5 is 127; bone 300 keeps its low byte
        {1, 63, 2, 255, 3, 0, 4, 255},      // weights clamped to 0..1; the two extra influences skipped
        {0, 0, 0, 0, 0, 0, 0, 0},           // no influence
    };
    for (int v = 0; v < 3; v++)
        for (int b = 0; b < 8; b++)
            EXPECT_EQ(data[v * stride + boneOffset + b], expectedBytes[v][b]) << "vertex " << v << " byte " << b;
    float u = 0.0f;
    // Copied rather than read through a float pointer, because the buffer is raw bytes and the
    // attribute's address need not suit a float.
    std::memcpy(&u, data + 1 * stride + character.format.getAttribute(character.format.find("aTexCoord")).offset, 4);
    EXPECT_EQ(u, 1.0f);
    // The triangle naming vertex 3 of three is dropped.
    ASSERT_EQ(character.indexBuffer.getCount(), 3);
    EXPECT_EQ(character.indexBuffer.getIndices()[2], 2u);
}

struct FileCase
{
    const char* name;
    std::string bytes;
    bool ok;
    // Whether the output must begin with the decompression message. It is apart from ok because a
    // cut stream is refused without that message.
    bool decompressMessage;
    int bones;
};

TEST(SkinnedCharacter, compressedFileOutcomes)
{
    // A zlib stream ends in a four-byte Adler-32 checksum, so taking off four bytes removes the
    // checksum and leaves the compressed data whole.
    const std::string zlib = compressCharacter(humanoidContent(), false);
    const FileCase cases[] = {
        {"gzip header", compressCharacter(humanoidContent(), true), true, false, 17},
        // An unfinished stream inflates as far as it goes: without its checksum every byte is there.
        {"checksum cut off", zlib.substr(0, zlib.size() - 4), true, false, 17},
        {"cut in half", zlib.substr(0, zlib.size() / 2), false, false, 0},
        {"not compressed", humanoidContent(), false, true, 0},
        {"empty", "", false, false, 0},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        SkinnedCharacter character;
        const Outcome outcome = readFileBytes(character, c.bytes);
        EXPECT_EQ(outcome.ok, c.ok) << outcome.printed;
        // Comparing with 0 asks for the decompression line at the very start. The uncompressed
        // file prints it and then the damage line as well; the empty and the halved file print the
        // damage line without it.
        EXPECT_EQ(outcome.printed.find("Could not decompress character file ") == 0, c.decompressMessage)
            << outcome.printed;
        EXPECT_EQ(outcome.printed.find("Damaged character file ") != std::string::npos, !c.ok) << outcome.printed;
        EXPECT_EQ(character.bones.count(), c.bones);
    }
}

// A compressed file is inflated only as far as its counts need: a few kilobytes of compressed zeros after
// the model (16 MiB inflated) are never taken from the file, and a line says the rest is not read.
TEST(SkinnedCharacter, inflatesOnlyWhatTheCountsNeed)
{
    const std::string zeros(16 << 20, '\0');
    // Three zero counts, for vertices, triangles and bones, make a valid model of 12 bytes with
    // nothing in it.
    CharacterContent noModel;
    noModel.int32(0);
    noModel.int32(0);
    noModel.int32(0);
    // One bone and nothing else, so whatever is appended begins with that bone's name. In the last
    // case the 33 zero bytes after the 1024 letters end the name and fill the rest of the bone,
    // which is why the read succeeds with nothing left over to report.
    CharacterContent longName;
    longName.int32(0);
    longName.int32(0);
    longName.int32(1);
    const std::string rest = " holds more than its counts need: the rest is not read\n";
    const struct
    {
        const char* name;
        std::string content;
        bool ok;
        int bones;
        // Compared whole, so an empty string here demands silence.
        std::string printed;
    } cases[] = {
        {"the model alone", humanoidContent(), true, 17, ""},
        {"the model, then zeros", humanoidContent() + zeros, true, 17, "Character file a.chr" + rest},
        {"no model, then zeros", noModel.bytes + zeros, true, 0, "Character file a.chr" + rest},
        {"a bone name as long as the zeros", longName.bytes + std::string(16 << 20, 'a'), false, 0,
         "Damaged character file a.chr: a bone name is too long or has no end\n"},
        {"a bone name of 1024 bytes", longName.bytes + std::string(1024, 'a') + std::string(33, '\0'), true, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string compressed = compressCharacter(c.content, false);
        // The stream is handed to readCompressed directly instead of through a file, so that
        // bytesRead can afterwards tell how much of the compressed input was taken.
        TMemoryStream file;
        file.write(compressed.data(), compressed.size());
        file.setReadPosition(0);
        SkinnedCharacter character;
        bool ok = false;
        const std::string printed =
            printedBy([&] { ok = character.readCompressed(file, int64_t(compressed.size()), "a.chr"); });
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(character.bones.count(), c.bones);
        // The zeros compress to some 16 KiB; the models to well under one.
        EXPECT_LE(file.bytesRead(), std::min<uint64_t>(compressed.size(), 4096));
    }
}

TEST(SkinnedCharacter, aMissingFileSaysWhereItLooked)
{
    TempFolder folder;
    // load looks under a path relative to the working directory; moving into an empty folder
    // guarantees that the file is not there.
    ScopedWorkingDirectory inside(folder.path());
    SkinnedCharacter character;
    // Starts true so that the false expected below has to come from load.
    bool ok = true;
    const std::string printed = printedBy([&] { ok = character.load("x"); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(printed, "Could not open character file data/characters/x.chr\n");
}

// Counts from the file are checked against the bytes left before anything is allocated.
TEST(SkinnedCharacter, countsTheDataCannotHoldFailTheRead)
{
    // Makes a header of three counts with no data behind it, less cut bytes from its end; a cut of
    // 4 takes away the bone count. A count of 0x40000000 times a record size divisible by four
    // wraps to 0 in 32 bits, so a bound worked out in such arithmetic would let it through.
    auto build = [](int32_t vertices, int32_t triangles, int32_t bones, size_t cut) {
        CharacterContent content;
        content.int32(vertices);
        content.int32(triangles);
        content.int32(bones);
        return content.bytes.substr(0, content.bytes.size() - cut);
    };
    std::string boneCut = humanoidContent();
    boneCut.resize(boneCut.size() - 2);
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"negative vertex count", build(-1, 0, 0, 0)},
        {"vertex count beyond the data", build(0x40000000, 0, 0, 0)},
        {"negative triangle count", build(0, -5, 0, 0)},
        {"triangle count beyond the data", build(0, 0x7fffffff, 0, 0)},
        {"negative bone count", build(0, 0, -1, 0)},
        {"bone count beyond the data", build(0, 0, 1000000, 0)},
        {"no bone count", build(0, 0, 0, 4)},
        {"the last bone cut short", boneCut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SkinnedCharacter character;
        // A good model is read first, so the zero counts expected below prove that a failed read
        // leaves nothing of the earlier one behind.
        ASSERT_TRUE(readContent(character, humanoidContent()).ok);
        const Outcome outcome = readContent(character, c.bytes);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.printed.rfind("Damaged character file test.chr: ", 0), 0u) << outcome.printed;
        EXPECT_EQ(character.bones.count(), 0);
        EXPECT_EQ(character.vertexBuffer.getCount(), 0);
        EXPECT_EQ(character.indexBuffer.getCount(), 0);
        // A failed read must leave a character that can still be updated.
        character.update(1.0f / 60.0f);
    }
}

// A parent that is not an earlier bone makes a root, so no pose step reads outside the skeleton (ASan).
TEST(SkinnedCharacter, parentsThatAreNotEarlierBonesBecomeRoots)
{
    // In order: far past the end, the bone itself, its own child (which would close a loop), one
    // past the last of the 17 bones, and a negative number other than -1.
    for (int32_t parent : {99, 5, 6, 17, -3}) {
        SCOPED_TRACE(parent);
        std::vector<CharacterFileBone> bones = humanoidBones();
        bones[5].parent = parent;
        SkinnedCharacter character;
        ASSERT_TRUE(readContent(character, humanoidContent(bones)).ok);
        EXPECT_EQ(character.bones[5].parent, -1);
        // Bone 5 loses its parent but keeps its child, so the arm below it still hangs together.
        EXPECT_EQ(character.bones[6].parent, 5);
        character.reachWeight[0] = 1.0f;
        for (int i = 0; i < 3; i++)
            character.update(1.0f / 60.0f);
    }
}

// Every step whose bone is missing is skipped: the walk, the look, the reach and the queries.
TEST(SkinnedCharacter, missingBonesAreSkipped)
{
    std::vector<CharacterFileBone> bones = humanoidBones();
    // Erased from the back to the front, so that the positions used by the later erasures still
    // mean the same bones.
    bones.erase(bones.begin() + 15, bones.begin() + 17); // calf_r, foot_r
    bones.erase(bones.begin() + 8, bones.begin() + 11);  // the right arm
    bones.erase(bones.begin() + 4);                      // head
    // Closes the gaps in the parent numbers: losing bone 4 moves 5 to 7 down by one, and losing 8
    // to 10 as well moves 11 onward down by four. Parent 5 becomes 4 and parent 12 becomes 8.
    for (CharacterFileBone& b : bones)
        b.parent = b.parent >= 11 ? b.parent - 4 : b.parent >= 4 ? b.parent - 1 : b.parent;
    SkinnedCharacter character;
    ASSERT_TRUE(readContent(character, humanoidContent(bones)).ok);
    character.walkSpeed = 2.0f;
    character.reachWeight[0] = character.reachWeight[1] = 1.0f;
    character.orientWeight[0] = character.orientWeight[1] = 1.0f;
    for (int i = 0; i < 5; i++)
        character.update(1.0f / 60.0f);
    // Both start away from zero, so the exact zeros expected show that the queries write their
    // result even when the bone is missing.
    TVec3 head(1, 1, 1), hand(1, 1, 1);
    character.headPosition(head);
    character.handPosition(hand, true);
    expectNear(head, TVec3(), 0.0f);
    expectNear(hand, TVec3(), 0.0f);

    SkinnedCharacter empty;
    empty.update(1.0f / 60.0f);
    EXPECT_EQ(empty.bones.count(), 0);
}

// The inputs of one walkCycle call and the rotations it should add to the rest pose of each
// checked bone.
struct WalkCase
{
    const char* name;
    float walkSpeed, crouchA, crouchB, dt;
    TQuat thighL, thighR, upperArm, lowerArm, calf, foot;
    // Measured on the pelvis's local z, since the file's up is +Z.
    float pelvisRise;
};

// Hand-worked from the cycle's table. Standing: f = 0, c = 0. Crouching with crouchA 1: c = 0.6 (u = 1.08,
// v = 0.3). Walking at speed 1 to a quarter cycle: f = 0.7, g = π/2, h = 3π/2, D = 0.14.
TEST(SkinnedCharacter, walkCyclePoses)
{
    const TQuat none;
    // The third case's dt follows from the rate: at f = 0.7 cycles a second, 0.25 / 0.7 seconds
    // advance the phase by a quarter, so g = 2π · 0.25 = π/2 and the other leg is half a cycle
    // further at 3π/2.
    const WalkCase cases[] = {
        {"standing", 0, 0, 0, 0.25f, A(g_axisY, 0.1f), A(g_axisY, 0.1f), A(g_axisY, 0.5f), none, none, none, 0},
        {"crouching", 0, 1, 0, 0.25f,
         times(times(A(g_axisX, 0.3f), A(g_axisZ, 1.08f)), A(g_axisY, 0.1f)),
         times(times(A(g_axisX, 0.3f), A(g_axisZ, 1.08f)), A(g_axisY, 0.1f)), A(g_axisY, 0.5f), none,
         A(g_axisZ, -1.5f), A(g_axisZ, 0.48f), -0.252f},
        {"a quarter cycle in", 1, 0, 0, 0.25f / 0.7f,
         times(A(g_axisZ, 0.56f), A(g_axisY, 0.07f * std::sin(0.25f * pi) + 0.1f)),
         times(A(g_axisZ, -0.14f), A(g_axisY, 0.07f * std::sin(1.25f * pi) + 0.1f)),
         times(A(g_axisZ, 0.35f * 1.0f - 0.14f), A(g_axisY, 0.5f)), A(g_axisZ, 0.35f - 0.28f),
         A(g_axisZ, 0.77f * (0.5f * std::sin(-0.1f * pi) - 0.5f)), none, 0.028f * std::sin(pi - 0.3f)},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        SkinnedCharacter character;
        ASSERT_TRUE(readContent(character, humanoidContent()).ok);
        character.walkSpeed = c.walkSpeed;
        character.crouchA = c.crouchA;
        character.crouchB = c.crouchB;
        // Called directly rather than through update, so that the look and reach steps cannot
        // change the rotations compared.
        character.walkCycle(c.dt);
        expectSameRotation(relativeRotation(character, "thigh_l"), c.thighL, 1e-5f);
        expectSameRotation(relativeRotation(character, "thigh_r"), c.thighR, 1e-5f);
        expectSameRotation(relativeRotation(character, "upperarm_l"), c.upperArm, 1e-5f);
        expectSameRotation(relativeRotation(character, "lowerarm_l"), c.lowerArm, 1e-5f);
        expectSameRotation(relativeRotation(character, "calf_l"), c.calf, 1e-5f);
        expectSameRotation(relativeRotation(character, "foot_r"), c.foot, 1e-5f);
        const CharacterBone& pelvis = character.bones[character.findBone("pelvis")];
        EXPECT_NEAR(pelvis.pose.position.z - pelvis.bindLocal.position.z, c.pelvisRise, 1e-5f);
    }
}

// Standing still, the spine only breathes: at most 0.01 rad about Y and about Z, nothing about X.
TEST(SkinnedCharacter, standingSpineSwaysWithinBounds)
{
    SkinnedCharacter character;
    ASSERT_TRUE(readContent(character, humanoidContent()).ok);
    // 200 steps of 0.05 are ten seconds of breathing, so the bound is tried over many phases of
    // the sway.
    for (int frame = 0; frame < 200; frame++) {
        character.walkCycle(0.05f);
        for (const char* name : {"spine_01", "spine_02", "spine_03"}) {
            const TQuat r = relativeRotation(character, name);
            // A turn by θ about one axis has sin(θ/2) as that axis's component, so 2·asin gives
            // the angle back. Small turns about Y and Z together leave an x of about 0.005 · 0.005
            // = 2.5e-5, which the limit of 1e-4 below lets pass.
            EXPECT_LE(2.0f * std::asin(std::fabs(r.y)), 0.01f + 1e-5f) << name;
            EXPECT_LE(2.0f * std::asin(std::fabs(r.z)), 0.01f + 1e-5f) << name;
            EXPECT_LE(std::fabs(r.x), 1e-4f) << name;
        }
    }
}

TEST(SkinnedCharacter, worldPosesComposeDownTheChain)
{
    SkinnedCharacter character;
    ASSERT_TRUE(readContent(character, humanoidContent()).ok);
    // A fixed seed gives the same poses on each run. Random rotations and offsets on all bones
    // make a skipped parent or a swapped product show in the result.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(-1.0f, 1.0f);
    for (CharacterBone& bone : character.bones) {
        quatFromEuler(bone.pose.rotation, TVec3(spread(random), spread(random), spread(random)));
        bone.pose.position = TVec3(spread(random), spread(random), spread(random));
    }
    // The loop above changed pose alone; world holds the old values until this call.
    character.computeWorldPoses();
    // A point at the end of the right hand, followed up the chain by hand.
    TVec3 point(0.1f, 0.2f, 0.3f);
    for (int index = character.findBone("hand_r"); index >= 0; index = character.bones[index].parent) {
        TVec3 moved;
        // Rotating and then adding the bone's position carries the point into the parent's frame.
        // At the root, whose parent is -1, it is in model space and must equal the hand's world
        // transform applied once.
        character.bones[index].pose.rotation.rotate(moved, point);
        point = moved + character.bones[index].pose.position;
    }
    TVec3 viaWorld;
    const TTransform& hand = character.bones[character.findBone("hand_r")].world;
    hand.rotation.rotate(viaWorld, TVec3(0.1f, 0.2f, 0.3f));
    expectNear(hand.position + viaWorld, point, 1e-4f);
}

// Reaching and turning pull the hands toward their targets; the same updates without them do not.
TEST(SkinnedCharacter, handsReachAndTurnTowardTheirTargets)
{
    // The results leave through references because ASSERT_TRUE returns without a value, which
    // needs a lambda returning void.
    auto run = [](bool reaching, float& distanceAfter, float& angleAfter, float& distanceBefore, float& angleBefore) {
        SkinnedCharacter character;
        ASSERT_TRUE(readContent(character, humanoidContent()).ok);
        const TVec3 shoulder = character.bones[character.findBone("upperarm_r")].world.position;
        const TVec3 target = shoulder + TVec3(-0.3f, 0.25f, 0.3f);
        const TQuat turn = A(normalize(TVec3(1, 1, 0)), 1.2f);
        TVec3 hand;
        TQuat handTurn;
        character.handPosition(hand, true);
        character.handRotation(handTurn, false);
        distanceBefore = distance(hand, target);
        angleBefore = angleBetween(handTurn, turn);
        // Index 1 belongs to the right hand, which the queries select with true, and index 0 to
        // the left. Each hand tests one thing: the right reaches, the left turns.
        character.handTarget[1] = target;
        character.handTargetRotation[0] = turn;
        // Both runs get the same targets and differ in the weights alone, so the idle run shows
        // what the walk and breathing do by themselves.
        character.reachWeight[1] = reaching ? 1.0f : 0.0f;
        character.orientWeight[0] = reaching ? 1.0f : 0.0f;
        for (int i = 0; i < 10; i++)
            character.update(1.0f / 60.0f);
        character.handPosition(hand, true);
        character.handRotation(handTurn, false);
        distanceAfter = distance(hand, target);
        angleAfter = angleBetween(handTurn, turn);
    };
    float reachDistance = 0, reachAngle = 0, idleDistance = 0, idleAngle = 0, startDistance = 0, startAngle = 0;
    run(true, reachDistance, reachAngle, startDistance, startAngle);
    run(false, idleDistance, idleAngle, startDistance, startAngle);
    // Beating the start shows progress, and beating the idle run shows that the progress comes
    // from the reach. Both runs begin from the same file, so the second overwriting the start
    // values changes nothing.
    EXPECT_LT(reachDistance, 0.5f * startDistance);
    EXPECT_LT(reachDistance, 0.5f * idleDistance);
    EXPECT_LT(reachAngle, 0.5f * startAngle);
    EXPECT_LT(reachAngle, 0.5f * idleAngle);
}

// Writes the seed corpus of the character-model fuzz target into $BROKVALE_CORPUS_DIR.
TEST(SkinnedCharacter, DISABLED_writeFuzzSeeds)
{
    // gtest passes over names beginning with DISABLED_ unless asked to run them, so the variable
    // is needed just for a deliberate run. The folder must already exist, as fopen creates none.
    const char* folder = std::getenv("BROKVALE_CORPUS_DIR");
    ASSERT_NE(folder, nullptr);
    std::vector<CharacterFileBone> noHead = humanoidBones();
    // Renaming bone 4 leaves the lookup of the head without a match, and parent 40 lies outside
    // the 17 bones, so this seed starts on the paths for missing bones and extra roots.
    noHead[4].name = "neck";
    noHead[7].parent = 40;
    const std::pair<const char*, std::string> seeds[] = {
        {"humanoid", humanoidContent()}, {"headless", humanoidContent(noHead)}, {"cut", humanoidContent().substr(0, 200)}};
    for (const auto& seed : seeds) {
        FILE* file = std::fopen((std::string(folder) + "/" + seed.first).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(seed.second.data(), 1, seed.second.size(), file);
        std::fclose(file);
    }
}

// A suite of its own, because gtest requires the tests of one suite to share a fixture class and
// the tests above use none.
class GlSkinnedCharacter : public GlTest
{
};

// Loading uploads both buffers and the textures that exist; a missing one stays unset.
TEST_F(GlSkinnedCharacter, loadUploadsBuffersAndTextures)
{
    TempFolder folder;
    folder.writeFile("data/characters/hero.chr", compressCharacter(humanoidContent(), false));
    TMemoryStream png;
    TPngWriter writer;
    const uint8_t pixels[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    ASSERT_TRUE(TPngWriter::create(writer, png, 2, 2, true));
    ASSERT_TRUE(writer.write(pixels, false));
    // The model's name followed by c.png is where load finds the albedo image. No normal map is
    // written, so that texture must keep the name 0.
    folder.writeFile("data/characters/heroc.png", std::string(reinterpret_cast<const char*>(png.data()), png.size()));
    ScopedWorkingDirectory inside(folder.path());

    auto character = std::make_unique<SkinnedCharacter>();
    std::string printed;
    bool ok = false;
    printed = printedBy([&] { ok = character->load("hero"); });
    ASSERT_TRUE(ok) << printed;
    EXPECT_NE(character->vertexBuffer.getGlBuffer(), 0u);
    EXPECT_EQ(character->vertexBuffer.getUploadedCount(), 3);
    EXPECT_NE(character->indexBuffer.getGlBuffer(), 0u);
    EXPECT_NE(character->albedoTexture.getName(), 0u);
    EXPECT_EQ(character->albedoTexture.getWidth(), 2);
    EXPECT_EQ(character->normalTexture.getName(), 0u);
    // Destroyed here, while the context still exists, so that the error check after it also covers
    // the release of buffers and textures.
    character.reset();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
