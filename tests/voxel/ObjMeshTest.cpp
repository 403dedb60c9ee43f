/*
 * Checks how OBJ text becomes vertices and triangle indices. Most tests write a small text to a
 * temporary file, load it into an ObjMesh and compare the return value, the printed messages and
 * the output arrays. The two case tables also feed the disabled seed writer at the end, so a
 * changed row changes the fuzz corpus as well.
 */
#include "voxel/ObjMesh.h"

#include "support/CapturedOutput.h"
#include "support/MathSupport.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const unitSquare = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

struct Loaded
{
    bool ok = false;
    std::string printed;
};

// The mesh comes from the caller, so a test can set its offset first or load into the same mesh
// again. The load runs inside printedBy, which lets one call yield both the result and the
// messages.
Loaded loadText(ObjMesh& mesh, const std::string& text, float scale = 1.0f)
{
    TempFolder folder;
    folder.writeFile("mesh.obj", text);
    Loaded result;
    result.printed = printedBy([&] { result.ok = mesh.load(TString((folder / "mesh.obj").c_str()), scale); });
    return result;
}

std::vector<int> indicesOf(const ObjMesh& mesh)
{
    return std::vector<int>(mesh.outIndices.begin(), mesh.outIndices.end());
}

} // namespace

struct ObjCase
{
    const char* name;
    const char* text;
    std::vector<int> indices;
    int vertexCount;
};

// A face of n corners gives n - 2 triangles, all starting at its first corner: five corners give 0
// 1 2, 0 2 3 and 0 3 4. Output vertices are numbered by first use, not by file index. In the third
// case 5/5/5 is the third distinct corner, so it becomes 2 and the second face starts with 2.
const ObjCase objCases[] = {
    {"a quad is a fan", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n", {0, 1, 2, 0, 2, 3}, 4},
    {"a pentagon is a fan", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 2 0\nf 1 2 3 4 5\n",
     {0, 1, 2, 0, 2, 3, 0, 3, 4}, 5},
    {"corners repeating v/vt/vn share a vertex",
     "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 2 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 1 1\n"
     "vn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\nf 1/1/1 2/2/2 5/5/5\nf 5/5/5 3/3/3 4/4/4\n",
     {0, 1, 2, 2, 3, 4}, 5},
    {"the same position with another normal is another vertex",
     "v 0 0 0\nv 1 0 0\nv 1 1 0\nvn 0 0 1\nvn 0 0 -1\nf 1/1 2/1 3/1\nf 1/2 3/2 2/2\n",
     {0, 1, 2, 3, 4, 5}, 6},
};

TEST(ObjMesh, facesBecomeFansOverSharedVertices)
{
    for (const ObjCase& c : objCases) {
        SCOPED_TRACE(c.name);
        ObjMesh mesh;
        const Loaded loaded = loadText(mesh, c.text);
        EXPECT_TRUE(loaded.ok) << loaded.printed;
        EXPECT_EQ(indicesOf(mesh), c.indices);
        EXPECT_EQ(mesh.outPositions.count(), c.vertexCount);
        // The vertex list and the output positions run in parallel, one entry for each distinct
        // corner.
        EXPECT_EQ(mesh.vertices.count(), c.vertexCount);
    }
}

// The numbers of a corner follow the order in which the file first lists each kind.
TEST(ObjMesh, cornerNumbersFollowTheKindsInFileOrder)
{
    ObjMesh mesh;
    ASSERT_TRUE(loadText(mesh, "v 0 0 0\nv 1 0 0\nv 2 0 0\nvt 0 0\nvt 1 0\nvn 0 0 1\nvn 0 1 0\n"
                               "f 3/2/1 1/1/2 2/1/2\n").ok);
    ASSERT_EQ(mesh.vertices.count(), 3);
    // File numbers start at 1 and stored ones at 0, so 3/2/1 becomes v 2, vt 1, vn 0.
    EXPECT_EQ(mesh.vertices[0].v, 2);
    EXPECT_EQ(mesh.vertices[0].vt, 1);
    EXPECT_EQ(mesh.vertices[0].vn, 0);
    expectNear(mesh.outNormals[1], TVec3(0, 1, 0), 0.0f);

    // Normals listed before texture coordinates: the second number is a normal.
    ASSERT_TRUE(loadText(mesh, "v 0 0 0\nv 1 0 0\nv 2 0 0\nvn 0 0 1\nvn 0 1 0\nvt 0 0\nf 1/2/1 2/2/1 3/1/1\n").ok);
    EXPECT_EQ(mesh.vertices[0].vn, 1);
    EXPECT_EQ(mesh.vertices[0].vt, 0);

    // Only v and vn: in 1//1 the empty second number is the normal, and the third is ignored.
    ASSERT_TRUE(loadText(mesh, "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\n").ok);
    // A missing normal is no damage here: load still succeeds, and a zero vector fills the slot so
    // that normals stay aligned with positions.
    ASSERT_EQ(mesh.outNormals.count(), 3);
    expectNear(mesh.outNormals[0], TVec3(0, 0, 0), 0.0f);

    // No vn line at all: no normals.
    ASSERT_TRUE(loadText(mesh, std::string(unitSquare) + "f 1 2 3\n").ok);
    // The mesh still held normals from the load before, so this also shows that a new load drops
    // them.
    EXPECT_TRUE(mesh.outNormals.empty());
}

TEST(ObjMesh, scaleAndOffsetPlaceThePositions)
{
    ObjMesh mesh;
    mesh.offset = TVec3(1, 0, 0);
    ASSERT_TRUE(loadText(mesh, std::string(unitSquare) + "f 1 2 3\n", 2.0f).ok);
    EXPECT_EQ(mesh.scale, 2.0f);
    expectNear(mesh.offset, TVec3(1, 0, 0), 0.0f);
    expectNear(mesh.outPositions[0], TVec3(1, 0, 0), 0.0f);
    // Scale applies before the offset, and the offset itself is not scaled: (1, 1, 0) * 2 + (1, 0,
    // 0) = (3, 2, 0).
    expectNear(mesh.outPositions[2], TVec3(3, 2, 0), 0.0f);
}

// Each "o" builds from everything read so far and prints the running totals; one before any face prints
// nothing. The end of the file builds once more.
TEST(ObjMesh, objectLinesBuildTheRunningTotals)
{
    ObjMesh mesh;
    const Loaded loaded = loadText(mesh, "o first\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\n"
                                         "o second\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\nvn 0 0 1\nvt 0 0\n"
                                         "f 5/2 6/2 7/2 8/2\no third\n");
    EXPECT_TRUE(loaded.ok);
    // The totals are positions, normals and texture coordinates. The second "o" prints 4 1 0, the
    // third 8 2 1, and the end of the file repeats 8 2 1.
    EXPECT_EQ(loaded.printed, "4 1 0\n8 2 1\n8 2 1\n");
    // Objects are not separated: the output covers both faces.
    EXPECT_EQ(indicesOf(mesh), (std::vector<int>{0, 1, 2, 3, 4, 5, 3, 5, 6}));
}

TEST(ObjMesh, aMissingFileKeepsTheEarlierOutputs)
{
    ObjMesh mesh;
    ASSERT_TRUE(loadText(mesh, std::string(unitSquare) + "f 1 2 3 4\n").ok);
    // Starts as true so that the false below can only come from load.
    bool ok = true;
    const std::string printed = printedBy([&] { ok = mesh.load("/nonexistent/mesh.obj", 1.0f); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(printed, "Could not open OBJ file /nonexistent/mesh.obj\n");
    EXPECT_EQ(indicesOf(mesh), (std::vector<int>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(mesh.outPositions.count(), 4);
}

struct DamagedCase
{
    const char* name;
    const char* face; // after the unit square, one vn and one vt
    std::vector<int> indices;
    std::vector<TVec3> positions; // offset (5, 0, 0) stands for a missing position
};

// A bad corner still makes a vertex, with position zero plus the offset. Vertices are shared by
// their indices, not by their place: in "index zero" the missing corner and corner 1 both lie at
// (5, 0, 0) but stay separate, while three refused relative indices are all the same missing
// corner and share vertex 0. A face of two corners adds its vertices but no triangle.
const DamagedCase damagedCases[] = {
    {"an index past the positions", "f 1 2 99\n", {0, 1, 2}, {{5, 0, 0}, {6, 0, 0}, {5, 0, 0}}},
    {"an empty position number", "f /1/1 2/1/1 3/1/1\n", {0, 1, 2}, {{5, 0, 0}, {6, 0, 0}, {6, 1, 0}}},
    {"relative indices are refused", "f -1 -2 -3\n", {0, 0, 0}, {{5, 0, 0}}},
    {"index zero", "f 0 1 2\n", {0, 1, 2}, {{5, 0, 0}, {5, 0, 0}, {6, 0, 0}}},
    {"a normal index past the normals", "f 1/1/7 2/1/1 3/1/1\n", {0, 1, 2}, {{5, 0, 0}, {6, 0, 0}, {6, 1, 0}}},
    {"a corner that is no number", "f 1 x 3\n", {0, 1, 2}, {{5, 0, 0}, {5, 0, 0}, {6, 1, 0}}},
    {"a face of two corners", "f 1 2\n", {}, {{5, 0, 0}, {6, 0, 0}}},
};

// Damaged lines are reported, make load return false and never read outside the lists (ASan).
TEST(ObjMesh, damagedFacesAreReportedAndReadAsMissing)
{
    for (const DamagedCase& c : damagedCases) {
        SCOPED_TRACE(c.name);
        ObjMesh mesh;
        mesh.offset = TVec3(5, 0, 0);
        const Loaded loaded = loadText(mesh, std::string(unitSquare) + "vt 0 0\nvn 0 0 1\n" + c.face);
        EXPECT_FALSE(loaded.ok);
        EXPECT_NE(loaded.printed.find("Damaged line 7 in OBJ file "), std::string::npos) << loaded.printed;
        EXPECT_EQ(indicesOf(mesh), c.indices);
        // Must stop the test on a mismatch, because the loop below indexes the expected positions
        // by the mesh's count.
        ASSERT_EQ(mesh.outPositions.count(), int(c.positions.size()));
        for (int i = 0; i < mesh.outPositions.count(); i++)
            expectNear(mesh.outPositions[i], c.positions[i], 0.0f);
        // The file's only normal has z 1 and a missing one reads as zero; another value would come
        // from outside the list.
        for (const TVec3& n : mesh.outNormals)
            EXPECT_TRUE(n.z == 1.0f || n.z == 0.0f);
    }
}

// Element lines keep their place even when damaged, so later indices still point where the author meant.
TEST(ObjMesh, damagedElementLinesKeepTheNumbering)
{
    ObjMesh mesh;
    const Loaded loaded = loadText(mesh, "v 0 0\nv 1 0 0\nv one 1 0\nvt 0\nf 1 2 3\n");
    EXPECT_FALSE(loaded.ok);
    EXPECT_NE(loaded.printed.find("Damaged line 1 "), std::string::npos);
    EXPECT_NE(loaded.printed.find("Damaged line 3 "), std::string::npos);
    EXPECT_NE(loaded.printed.find("Damaged line 4 "), std::string::npos);
    ASSERT_EQ(mesh.outPositions.count(), 3);
    expectNear(mesh.outPositions[1], TVec3(1, 0, 0), 0.0f);
}

TEST(ObjMesh, aFaceOfTwoThousandCorners)
{
    std::string text;
    for (int i = 0; i < 2000; i++) {
        text += "v ";
        text += std::to_string(i);
        text += " 0 0\n";
    }
    text += "f";
    for (int i = 1; i <= 2000; i++) {
        text += ' ';
        text += std::to_string(i);
    }
    text += "\n";
    ObjMesh mesh;
    ASSERT_TRUE(loadText(mesh, text).ok);
    // 2000 corners give 1998 triangles. The last one, number 1997, is 0 1998 1999, so its third
    // index is 1999.
    ASSERT_EQ(mesh.outIndices.count(), 3 * 1998);
    EXPECT_EQ(mesh.outIndices[3 * 1997 + 2], 1999);
}

// Missing indices are -1: the hash must still land inside the table.
TEST(ObjMesh, keysWithMissingIndicesHashToValidSlots)
{
    THashMap<ObjVertexKey, int> map;
    for (int i = -1; i < 40; i++) {
        bool existed = false;
        // The remainder keeps its sign in C++, so i = -1 gives -1 - 1 = -2 and the key (-1, -1,
        // -2) looked up below. The first number differs in each key, so none may be reported as
        // existing.
        ASSERT_NE(map.insert({ObjVertexKey{i, -1, i % 3 - 1}, i}, existed), nullptr);
        EXPECT_FALSE(existed);
    }
    ASSERT_NE(map.find(ObjVertexKey{-1, -1, -2}), nullptr);
    EXPECT_EQ(map.find(ObjVertexKey{-1, -1, -2})->value, -1);
}

// Writes the seed corpus of the OBJ fuzz target into $BROKVALE_CORPUS_DIR from the fixtures above.
TEST(ObjMesh, DISABLED_writeFuzzSeeds)
{
    // The folder must already exist, since fopen does not create it. Files are named seed0.obj
    // upwards in table order, and a rerun overwrites them.
    const char* folder = std::getenv("BROKVALE_CORPUS_DIR");
    ASSERT_NE(folder, nullptr);
    std::vector<std::string> seeds;
    for (const ObjCase& c : objCases)
        seeds.push_back(c.text);
    // Uses the same lines before the face as the damaged face test, so a seed reproduces exactly
    // what that test loads.
    for (const DamagedCase& c : damagedCases)
        seeds.push_back(std::string(unitSquare) + "vt 0 0\nvn 0 0 1\n" + c.face);
    seeds.push_back("o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\no b\nf 3//1 2//1 1//1\n");
    for (size_t i = 0; i < seeds.size(); i++) {
        // Binary mode keeps the line ends as written on every platform.
        FILE* file = std::fopen((std::string(folder) + "/seed" + std::to_string(i) + ".obj").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(seeds[i].data(), 1, seeds[i].size(), file);
        std::fclose(file);
    }
}
