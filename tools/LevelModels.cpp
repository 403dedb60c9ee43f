#include "tools/LevelModels.h"

#include "core/system/Print.h"
#include "core/text/TString.h"

#include <cmath>
#include <filesystem>
#include <system_error>

namespace {

// A box of colour indices, 0 for an empty cell, in the file's axes (x right, y depth, z up).
class Grid
{
public:
    Grid(int sx, int sy, int sz) : mSx(sx), mSy(sy), mSz(sz), mCells(size_t(sx) * sy * sz, 0) {}

    void set(int x, int y, int z, uint8_t color)
    {
        if (x >= 0 && y >= 0 && z >= 0 && x < mSx && y < mSy && z < mSz)
            mCells[size_t(x) + size_t(mSx) * (size_t(y) + size_t(mSy) * size_t(z))] = color;
    }
    // Every cell of x0..x1, y0..y1, z0..z1 (inclusive) gets what color(x, y, z) says.
    template <typename ColorOf>
    void fill(int x0, int y0, int z0, int x1, int y1, int z1, ColorOf color)
    {
        for (int z = z0; z <= z1; z++)
            for (int y = y0; y <= y1; y++)
                for (int x = x0; x <= x1; x++)
                    set(x, y, z, color(x, y, z));
    }
    void clear(int x0, int y0, int z0, int x1, int y1, int z1)
    {
        fill(x0, y0, z0, x1, y1, z1, [](int, int, int) { return uint8_t(0); });
    }

    LevelModel model(const char* name) const
    {
        LevelModel m;
        m.name = name;
        m.sizeX = mSx;
        m.sizeY = mSy;
        m.sizeZ = mSz;
        for (int z = 0; z < mSz; z++)
            for (int y = 0; y < mSy; y++)
                for (int x = 0; x < mSx; x++) {
                    const uint8_t c = mCells[size_t(x) + size_t(mSx) * (size_t(y) + size_t(mSy) * size_t(z))];
                    if (c != 0)
                        m.voxels.push_back({uint8_t(x), uint8_t(y), uint8_t(z), c});
                }
        return m;
    }

private:
    int mSx, mSy, mSz;
    std::vector<uint8_t> mCells;
};

// A fixed scramble of a few integers, so shades vary the same way on every build.
uint32_t scramble(int a, int b = 0, int c = 0)
{
    uint32_t h = uint32_t(a) * 0x9E3779B1u ^ uint32_t(b) * 0x85EBCA77u ^ uint32_t(c) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// One of count shades from start.
uint8_t shade(uint8_t start, int count, uint32_t hash)
{
    return uint8_t(start + int(hash % uint32_t(count)));
}

// Bricks two cells long and one high, each course shifted by one cell.
uint8_t brick(int x, int y, int z)
{
    (void)y;
    return shade(LevelMasonry, 4, scramble((x + (z & 1)) / 2, z));
}

// A 6 m brick wall, 3 m high and 0.2 m thick.
Grid brickWall()
{
    Grid g(60, 2, 30);
    g.fill(0, 0, 0, 59, 1, 29, brick);
    return g;
}

// A circle's inside test on the x-y plane of a model whose width is 2 × radius cells.
bool inCircle(int x, int y, float radius, float limit)
{
    const float dx = float(x) + 0.5f - radius, dy = float(y) + 0.5f - radius;
    return dx * dx + dy * dy <= limit;
}

std::vector<LevelModel> models()
{
    std::vector<LevelModel> out;

    // Floor: 20 × 20 m of 0.2 m concrete in 2 m slabs on 0.2 m of bedrock. Rock is a material no hole
    // removes, so a blast that opens the concrete leaves a pit to stand in, not a drop into the void below
    // the level. One model: the rock drawn as a shape of its own under the concrete would be ray-marched
    // behind every pixel of the floor, a twentieth of the whole frame.
    {
        Grid g(200, 200, 4);
        g.fill(0, 0, 0, 199, 199, 1, [](int x, int y, int z) { return shade(LevelRock, 4, scramble(x / 4, y / 4, z)); });
        g.fill(0, 0, 2, 199, 199, 3, [](int x, int y, int) { return shade(LevelHardMasonry, 4, scramble(x / 20, y / 20)); });
        out.push_back(g.model("floor"));
    }
    // Footing: a block of rock 0.2 m a side under the middle of the floor, in a body the level tags
    // "unbreakable": static scenery that nothing cuts, which keeps the floor static however much of what
    // stands on it a blast takes away. No hole removes the floor's rock, so the floor stays one piece that
    // touches the block wherever it is cut. Every pixel a shape's box covers is marched, hidden or not: a
    // beam from edge to edge cost about 1 % of the frame, a block costs nothing that can be measured. Its
    // centre is the floor's, so it is drawn in the floor's depth slice and never adds a slice of its own.
    {
        Grid g(2, 2, 2);
        g.fill(0, 0, 0, 1, 1, 1, [](int x, int y, int z) { return shade(LevelRock, 4, scramble(x, y, z)); });
        out.push_back(g.model("footing"));
    }
    // Front wall with a door opening 1 m wide and 2.2 m high in its middle.
    {
        Grid g = brickWall();
        g.clear(25, 0, 0, 34, 1, 21);
        out.push_back(g.model("wall_front"));
    }
    // Back wall with a 2 × 1 m window of one pane of glass.
    {
        Grid g = brickWall();
        g.clear(20, 0, 10, 39, 1, 19);
        g.fill(20, 0, 10, 39, 0, 19, [](int, int, int) { return uint8_t(LevelGlass); });
        out.push_back(g.model("wall_back"));
    }
    // Side wall: 3.8 m of vertical wooden planks between the brick walls, 3 m high, 0.2 m thick.
    {
        Grid g(2, 38, 30);
        g.fill(0, 0, 0, 1, 37, 29, [](int, int y, int) { return shade(LevelWood, 4, scramble(y / 3)); });
        out.push_back(g.model("wall_side"));
    }
    // Roof: 6 × 4.2 m of planks 0.2 m thick.
    {
        Grid g(60, 42, 2);
        g.fill(0, 0, 0, 59, 41, 1, [](int, int y, int) { return shade(LevelWood, 4, scramble(y / 3, 7)); });
        out.push_back(g.model("roof"));
    }
    // Door: 0.8 × 2 m of wood with a metal handle.
    {
        Grid g(8, 2, 20);
        g.fill(0, 0, 0, 7, 1, 19, [](int x, int, int) { return uint8_t(LevelWood + 4 + (x & 1)); });
        g.fill(6, 0, 9, 6, 1, 9, [](int, int, int) { return uint8_t(LevelMetal); });
        out.push_back(g.model("door"));
    }
    // Notice board: 1.4 m of horizontal wooden planks from 1.1 to 1.9 m high between two posts 0.2 m
    // square and 2 m high, all of wood, which the sledgehammer breaks.
    {
        Grid g(14, 2, 20);
        const auto post = [](int, int, int) { return uint8_t(LevelWood); };
        g.fill(0, 0, 0, 1, 1, 19, post);
        g.fill(12, 0, 0, 13, 1, 19, post);
        g.fill(2, 0, 11, 11, 1, 18, [](int, int, int z) { return shade(LevelWood + 1, 3, scramble(z / 2, 13)); });
        out.push_back(g.model("board"));
    }
    // Crate: a 0.8 m cube of wood, its edges darker.
    {
        Grid g(8, 8, 8);
        g.fill(0, 0, 0, 7, 7, 7, [](int x, int y, int z) {
            const int edges = (x == 0 || x == 7) + (y == 0 || y == 7) + (z == 0 || z == 7);
            return uint8_t(edges >= 2 ? LevelWood : LevelWood + 6);
        });
        out.push_back(g.model("crate"));
    }
    // Rope frame: two metal posts 2.4 m apart under a beam, 3.4 m high.
    {
        Grid g(24, 2, 34);
        const auto steel = [](int, int, int) { return uint8_t(LevelMetal + 1); };
        g.fill(0, 0, 0, 1, 1, 33, steel);
        g.fill(22, 0, 0, 23, 1, 33, steel);
        g.fill(0, 0, 32, 23, 1, 33, steel);
        out.push_back(g.model("rope_frame"));
    }
    // The weight on the rope: a 0.4 m cube of heavy metal.
    {
        Grid g(4, 4, 4);
        g.fill(0, 0, 0, 3, 3, 3, [](int, int, int) { return uint8_t(LevelHeavyMetal); });
        out.push_back(g.model("weight"));
    }
    // Barrel: a metal drum 0.6 m across and 0.8 m high with two darker bands.
    {
        Grid g(6, 6, 8);
        g.fill(0, 0, 0, 5, 5, 7, [&](int x, int y, int z) {
            if (!inCircle(x, y, 3.0f, 8.5f))
                return uint8_t(0);
            return uint8_t(z == 1 || z == 6 ? LevelMetal + 2 : LevelMetal);
        });
        out.push_back(g.model("barrel"));
    }
    // Plank: 2 × 0.4 m of wood, 0.2 m thick.
    {
        Grid g(20, 4, 2);
        g.fill(0, 0, 0, 19, 3, 1, [](int x, int, int) { return shade(LevelWood, 4, scramble(x / 5, 3)); });
        out.push_back(g.model("plank"));
    }
    // Stone: a rough ball of rock 0.6 m across.
    {
        Grid g(6, 6, 6);
        g.fill(0, 0, 0, 5, 5, 5, [](int x, int y, int z) {
            const float dx = float(x) - 2.5f, dy = float(y) - 2.5f, dz = float(z) - 2.5f;
            return dx * dx + dy * dy + dz * dz <= 8.5f ? shade(LevelRock, 4, scramble(x, y, z)) : uint8_t(0);
        });
        out.push_back(g.model("stone"));
    }
    // Bucket: an open plastic pail 0.6 m across and high.
    {
        Grid g(6, 6, 6);
        g.fill(0, 0, 0, 5, 5, 5, [](int x, int y, int z) {
            const bool wall = inCircle(x, y, 3.0f, 8.5f) && (z == 0 || !inCircle(x, y, 3.0f, 4.5f));
            return wall ? uint8_t(z == 5 ? LevelPlastic + 1 : LevelPlastic) : uint8_t(0);
        });
        out.push_back(g.model("bucket"));
    }
    // The car's chassis: 1.4 × 2.6 m, a 0.4 m high blue body with a cabin on top whose front and back are
    // glass, and a metal bumper at each end.
    {
        Grid g(14, 26, 8);
        g.fill(0, 0, 0, 13, 25, 3, [](int, int y, int z) {
            if (z == 1 && (y == 0 || y == 25))
                return uint8_t(LevelMetal + 2);
            return uint8_t(z == 3 ? LevelPlastic + 1 : LevelPlastic);
        });
        g.fill(1, 9, 4, 12, 20, 7, [](int x, int y, int z) {
            const bool pane = z >= 5 && z <= 6 && x >= 2 && x <= 11 && (y == 9 || y == 20);
            return pane ? uint8_t(LevelGlass) : uint8_t(z == 7 ? LevelPlastic + 1 : LevelPlastic);
        });
        out.push_back(g.model("car_body"));
    }
    // A car wheel: a disc 0.6 m across and 0.2 m wide of dark metal around a lighter hub.
    {
        Grid g(2, 6, 6);
        g.fill(0, 0, 0, 1, 5, 5, [](int, int y, int z) {
            if (!inCircle(y, z, 3.0f, 8.5f))
                return uint8_t(0);
            const bool hub = inCircle(y, z, 3.0f, 1.0f);
            return uint8_t(hub ? LevelMetal : LevelHeavyMetal);
        });
        out.push_back(g.model("car_wheel"));
    }
    return out;
}

// A held tool: the model of g with its centre up and forward metres from the hand (0.05 m voxels).
LevelModel heldModel(const Grid& g, const char* name, float up, float forward)
{
    LevelModel m = g.model(name);
    m.centreY = int(std::lround(forward / 0.05f));
    m.centreZ = int(std::lround(up / 0.05f));
    return m;
}

// The held tools, modelled along the file's y axis (depth), which the reader turns into the view's
// forward axis. The hand holds the file's origin, low at the right of the view; each model stands up and
// forward of it by what its size and its place in the hand need to be seen.
std::vector<LevelModel> toolModels()
{
    std::vector<LevelModel> out;
    const auto wood = [](int, int, int) { return uint8_t(LevelWood + 1); };
    const auto steel = [](int, int, int) { return uint8_t(LevelMetal + 1); };
    const auto dark = [](int, int, int) { return uint8_t(LevelHeavyMetal); };
    const auto red = [](int, int, int) { return uint8_t(LevelPlastic + 1); };
    // Sledgehammer: a 0.8 m handle under a heavy head.
    {
        Grid g(6, 4, 20);
        g.fill(2, 1, 0, 3, 2, 15, wood);
        g.fill(0, 0, 16, 5, 3, 19, dark);
        out.push_back(heldModel(g, "tool/sledge", 0.25f, 0.2f));
    }
    // Spray can: a plastic can with a metal cap.
    {
        Grid g(4, 4, 8);
        g.fill(0, 0, 0, 3, 3, 5, red);
        g.fill(1, 1, 6, 2, 2, 7, steel);
        out.push_back(heldModel(g, "tool/spraycan", 0.4f, 0.3f));
    }
    // Extinguisher: a red bottle with a short black hose.
    {
        Grid g(4, 6, 12);
        g.fill(0, 0, 0, 3, 3, 9, [](int, int, int) { return uint8_t(LevelMasonry); });
        g.fill(1, 1, 10, 2, 5, 11, dark);
        out.push_back(heldModel(g, "tool/extinguisher", 0.35f, 0.3f));
    }
    // Blowtorch: a gas bottle and a long nozzle forward.
    {
        Grid g(4, 16, 6);
        g.fill(0, 0, 0, 3, 3, 5, [](int, int, int) { return uint8_t(LevelPlastic); });
        g.fill(1, 4, 3, 2, 15, 4, steel);
        out.push_back(heldModel(g, "tool/blowtorch", 0.25f, 0.4f));
    }
    // Shotgun: a wooden stock and two barrels.
    {
        Grid g(4, 24, 4);
        g.fill(1, 0, 0, 2, 7, 2, wood);
        g.fill(0, 8, 2, 3, 23, 3, steel);
        out.push_back(heldModel(g, "tool/shotgun", 0.3f, 0.4f));
    }
    // Plank: a short board.
    {
        Grid g(6, 20, 2);
        g.fill(0, 0, 0, 5, 19, 1, [](int x, int, int) { return shade(LevelWood, 4, scramble(x, 11)); });
        out.push_back(heldModel(g, "tool/plank", 0.35f, 0.3f));
    }
    // Gun: a grip and a barrel.
    {
        Grid g(2, 12, 6);
        g.fill(0, 0, 0, 1, 2, 3, dark);
        g.fill(0, 0, 4, 1, 11, 5, steel);
        out.push_back(heldModel(g, "tool/gun", 0.25f, 0.0f));
    }
    // Rocket launcher: a long tube.
    {
        Grid g(6, 30, 6);
        g.fill(0, 0, 0, 5, 29, 5, [](int x, int, int z) {
            const bool rim = x == 0 || x == 5 || z == 0 || z == 5;
            return rim ? uint8_t(LevelMetal + 2) : uint8_t(0);
        });
        out.push_back(heldModel(g, "tool/rocket", 0.3f, 0.4f));
    }
    // Pipe bomb: a capped metal pipe, 0.2 × 0.2 × 0.6 m at full scale.
    Grid pipe(2, 2, 6);
    pipe.fill(0, 0, 0, 1, 1, 5,
              [](int, int, int z) { return uint8_t(z == 0 || z == 5 ? LevelHeavyMetal : LevelMetal); });
    out.push_back(pipe.model("pipebomb"));
    out.push_back(heldModel(pipe, "tool/pipebomb", 0.3f, 0.1f));
    // Bomb: a flat box, 0.4 × 0.4 × 0.2 m at full scale, its red face up.
    Grid bomb(4, 4, 2);
    bomb.fill(0, 0, 0, 3, 3, 0, dark);
    bomb.fill(0, 0, 1, 3, 3, 1, red);
    out.push_back(bomb.model("bomb"));
    out.push_back(heldModel(bomb, "tool/bomb", 0.1f, 0.1f));
    return out;
}

uint32_t rgba(int r, int g, int b)
{
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | 0xFF000000u;
}

} // namespace

std::vector<LevelModel> makeLevelModels()
{
    return models();
}

std::vector<uint32_t> levelPalette()
{
    std::vector<uint32_t> entries(256, rgba(128, 128, 128));
    auto put = [&](int index, uint32_t color) { entries[size_t(index - 1)] = color; };
    put(LevelGlass, rgba(170, 205, 220));
    put(LevelRock, rgba(112, 108, 100));
    put(LevelRock + 1, rgba(96, 93, 88));
    put(LevelRock + 2, rgba(126, 120, 110));
    put(LevelRock + 3, rgba(84, 82, 78));
    const int woods[][3] = {{92, 62, 38}, {120, 84, 52}, {108, 74, 44}, {132, 94, 60},
                            {150, 108, 70}, {140, 100, 64}, {170, 128, 84}};
    for (int i = 0; i < 7; i++)
        put(LevelWood + i, rgba(woods[i][0], woods[i][1], woods[i][2]));
    const int bricks[][3] = {{150, 62, 46}, {132, 54, 40}, {164, 76, 56}, {120, 50, 42}};
    for (int i = 0; i < 4; i++)
        put(LevelMasonry + i, rgba(bricks[i][0], bricks[i][1], bricks[i][2]));
    put(LevelMetal, rgba(120, 128, 136));
    put(LevelMetal + 1, rgba(70, 78, 90));
    put(LevelMetal + 2, rgba(90, 96, 104));
    put(LevelHeavyMetal, rgba(52, 54, 58));
    put(LevelPlastic, rgba(40, 96, 170));
    put(LevelPlastic + 1, rgba(30, 72, 130));
    const int concrete[][3] = {{150, 150, 146}, {140, 140, 136}, {158, 156, 150}, {134, 133, 130}};
    for (int i = 0; i < 4; i++)
        put(LevelHardMasonry + i, rgba(concrete[i][0], concrete[i][1], concrete[i][2]));
    return entries;
}

VoxWriter::Bytes levelModelFile(const LevelModel& model)
{
    VoxWriter writer;
    writer.model(model.sizeX, model.sizeY, model.sizeZ, model.voxels);
    if (model.centreX != 0 || model.centreY != 0 || model.centreZ != 0) {
        const std::string centre =
            std::to_string(model.centreX) + " " + std::to_string(model.centreY) + " " + std::to_string(model.centreZ);
        writer.transform(0, {}, 1, 0, {{{"_t", centre}}});
        writer.shape(1, {{0, {}}});
    }
    writer.rgba(levelPalette());
    return writer.bytes();
}

bool writeLevelModels(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        printText(TString("Error: cannot create ") + folder.c_str() + ": " + error.message().c_str() + "\n");
        return false;
    }
    for (const LevelModel& model : makeLevelModels()) {
        const std::string path = folder + "/" + model.name + ".vox";
        if (!VoxWriter::save(path, levelModelFile(model))) {
            printText(TString("Error: cannot write ") + path.c_str() + "\n");
            return false;
        }
    }
    return true;
}

std::vector<LevelModel> makeToolModels()
{
    return toolModels();
}

bool writeToolModels(const std::string& folder)
{
    for (const LevelModel& model : makeToolModels()) {
        const std::string path = folder + "/" + model.name + ".vox";
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
        if (error) {
            printText(TString("Error: cannot create the folder of ") + path.c_str() + ": " +
                      error.message().c_str() + "\n");
            return false;
        }
        if (!VoxWriter::save(path, levelModelFile(model))) {
            printText(TString("Error: cannot write ") + path.c_str() + "\n");
            return false;
        }
    }
    return true;
}
