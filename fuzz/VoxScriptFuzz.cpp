// Random bytes as a program of voxel-script calls and brush fills, as levels give them: the bytes choose
// the functions and their arguments (small numbers mostly, now and then an extreme one), the script runs
// in a context of its own over three brushes and a height image, and the box and outline fills take their
// sizes, brush, offsets and outline from the rest. Nothing may crash; every grid made must lie within the
// largest grid and the script's budgets, carry a palette of the store, and be usable as the game uses it
// (face flags, mass, trim).
#include "core/files/FileSystem.h"
#include "core/math/TMat3.h"
#include "core/math/TTransform.h"
#include "core/streams/TMemoryStream.h"
#include "core/text/TString.h"
#include "fuzz/ScratchFolder.h"
#include "graphics/TPngWriter.h"
#include "tools/VoxWriter.h"
#include "voxel/BrushLibrary.h"
#include "voxel/Material.h"
#include "voxel/PaletteStore.h"
#include "voxel/VoxFileCache.h"
#include "voxel/VoxScriptContext.h"
#include "voxel/VoxelVolume.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Small enough that every input runs in milliseconds, large enough that the grids grow and move.
constexpr int64_t CellBudget = int64_t(1) << 18;
constexpr int64_t DrawBudget = int64_t(1) << 20;
constexpr int MaxCalls = 64;
constexpr int MaxOutline = 24;

// The script's files, which the scripts and fills find under "data/" of the scratch folder.
void layOutFolder()
{
    if (!createDirectories("data/voxscript") || !createDirectories("data/brush"))
        std::abort();
    scratchFolder::writeFile("data/voxscript/common.lua", "", 0);
    VoxWriter pair;
    pair.model(2, 1, 1, {{0, 0, 0, 4}, {1, 0, 0, 9}});
    VoxWriter block;
    std::vector<VoxWriter::Voxel> cells;
    for (uint8_t z = 0; z < 4; z++)
        for (uint8_t y = 0; y < 2; y++)
            for (uint8_t x = 0; x < 3; x++)
                if ((x + y + z) % 3)
                    cells.push_back({x, y, z, uint8_t(1 + x + 3 * z)});
    block.model(3, 2, 4, cells);
    VoxWriter lone;
    lone.model(5, 5, 5, {{2, 2, 2, 255}});
    if (!VoxWriter::save("data/brush/pair.vox", pair.bytes()) || !VoxWriter::save("data/brush/block.vox", block.bytes()) ||
        !VoxWriter::save("data/brush/lone.vox", lone.bytes()))
        std::abort();
    // A 4 × 4 height image with every channel varied.
    std::vector<uint8_t> rgba(4 * 4 * 4);
    for (size_t i = 0; i < rgba.size(); i++)
        rgba[i] = uint8_t(i * 37 % 256);
    TMemoryStream png;
    TPngWriter writer;
    if (!TPngWriter::create(writer, png, 4, 4, true) || !writer.write(rgba.data(), false) ||
        !scratchFolder::writeFile("data/voxscript/h.png", png.data(), size_t(png.size())))
        std::abort();
}

// The input read front to back; past its end every read gives 0.
struct Input
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool done() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    // Mostly a small signed number; the byte 0x80 picks one of the extremes instead.
    int64_t integer()
    {
        static const int64_t extremes[] = {INT32_MAX, INT32_MIN, 2047, 2048, 2049, -2049, 4096, 100000, 1 << 24, 255,
                                           256, 257, -256};
        const uint8_t b = byte();
        if (b == 0x80)
            return extremes[byte() % (sizeof(extremes) / sizeof(extremes[0]))];
        return int8_t(b);
    }
    // A Lua number: a quarter-step value, or now and then a non-finite or huge one.
    std::string number()
    {
        static const char* const specials[] = {"0/0", "1/0", "-1/0", "1e30", "-1e30", "0.5", "1e-30"};
        const uint8_t b = byte();
        if (b == 0x80)
            return specials[byte() % (sizeof(specials) / sizeof(specials[0]))];
        return std::to_string(int8_t(b) / 4.0);
    }
    std::string name(const char* const* names, int count) { return names[byte() % count]; }
};

const char* const g_brushNames[] = {"\"pair.vox\"", "\"block.vox\"", "\"lone.vox\"", "\"missing.vox\"", "\"\""};
const char* const g_kinds[] = {"\"wood\"", "\"rock\"", "\"glass\"", "\"unphysical\"", "\"\"", "\"metal\""};
const char* const g_axes[] = {"\"x\"", "\"yz\"", "\"xyz\"", "\"\"", "\"q\""};
const char* const g_images[] = {"\"h.png\"", "\"missing.png\"", "\"\""};
const char* const g_parameters[] = {"\"size\"", "\"a b\"", "\"\"", "\"count\""};

// One call of the script functions, with its arguments.
std::string call(Input& in)
{
    std::string args;
    const auto integers = [&](int n) {
        for (int k = 0; k < n; k++)
            args += (k ? ", " : "") + std::to_string(in.integer());
    };
    const auto numbers = [&](int n) {
        for (int k = 0; k < n; k++)
            args += (k ? ", " : "") + in.number();
    };
    // Brush numbers are 256 and up: mostly one of the first few.
    const auto brushNumber = [&]() { return std::to_string(256 + in.integer() % 4); };
    switch (in.byte() % 18) {
    case 0:
        args = in.name(g_kinds, 6) + ", ";
        numbers(8);
        return "CreateMaterial(" + args + ")";
    case 1:
        return "b = CreateBrush(" + in.name(g_brushNames, 5) + (in.byte() & 1 ? ", true)" : ", false)");
    case 2:
        return "FlipBrush(" + brushNumber() + ", " + in.name(g_axes, 5) + ")";
    case 3:
        numbers(3);
        return "TranslateBrush(" + brushNumber() + ", " + args + ")";
    case 4:
        return "x, y, z = GetBrushSize(" + brushNumber() + ")";
    case 5:
        return "Material(" + (in.byte() & 1 ? brushNumber() : std::to_string(in.integer())) + ")";
    case 6:
        integers(3);
        return "Pos(" + args + ")";
    case 7:
        integers(3);
        args += ", ";
        numbers(3);
        return "Vox(" + args + ")";
    case 8:
    case 9:
        integers(6);
        return "Box(" + args + ")";
    case 10:
        integers(3);
        args += ", ";
        numbers(1);
        return "Sphere(" + args + ")";
    case 11:
        return "Expand()";
    case 12:
        return "LoadImage(" + in.name(g_images, 3) + ")";
    case 13:
        integers(2);
        return "w, h = GetImageSize() r, g, b, a = GetImagePixel(" + args + ")";
    case 14:
        integers(in.byte() & 1 ? 5 : 4);
        return "Heightmap(" + args + ")";
    case 15:
        integers(2);
        return "n, m = GetInt(" + in.name(g_parameters, 4) + ", " + args + ")";
    case 16:
        numbers(1);
        return "f = GetFloat(" + in.name(g_parameters, 4) + ", " + args + ")";
    default:
        return "s = GetString(" + in.name(g_parameters, 4) + ", \"text\", \"hint\")";
    }
}

// Uses a grid as the game does once a shape holds it; traps on a grid no shape could hold.
void useGrid(const PaletteStore& store, VoxelVolume* grid)
{
    if (grid->sizeX < 0 || grid->sizeY < 0 || grid->sizeZ < 0 || grid->sizeX > VoxelVolume::maxAxis ||
        grid->sizeY > VoxelVolume::maxAxis || grid->sizeZ > VoxelVolume::maxAxis ||
        int64_t(grid->sizeX) * grid->sizeY * grid->sizeZ > VoxelVolume::maxCells)
        __builtin_trap();
    const Palette* palette = grid->palette(store);
    if (!palette)
        __builtin_trap();
    grid->updateFaceFlags(*palette);
    TVec3 center;
    float mass = 0.0f;
    TMat3 inertia;
    grid->massProperties(*palette, TTransform(), 1.0f, center, &mass, inertia);
    // Once trimmed, a grid is its cells' box: a second trim changes nothing.
    TVec3 offset;
    grid->trim(offset);
    if (grid->trim(offset))
        __builtin_trap();
}

void runScript(Input& in, VoxFileCache& cache, PaletteStore& store)
{
    std::string script = "function init()\n";
    for (int i = 0; i < MaxCalls && !in.done(); i++) {
        const uint8_t op = in.byte();
        if (op == 0xFF)
            break;  // the rest goes to the fills
        in.at--;
        script += "  " + call(in) + "\n";
    }
    script += "end\n";
    if (!scratchFolder::writeFile("data/voxscript/fuzz.lua", script.data(), script.size()))
        std::abort();

    VoxScriptContext context(cache, store, "fuzz");
    context.cellBudget = CellBudget;
    context.drawBudget = DrawBudget;
    context.lua.printErrors = false;
    bool existed = false;
    context.parameterValues.insert({"size", "3 4"}, existed);
    context.parameterValues.insert({"count", "x"}, existed);
    if (context.load("data/voxscript/fuzz.lua", nullptr))
        context.runInit();
    if (context.cellsHeld > CellBudget || context.cellsDrawn > DrawBudget ||
        context.volumes.count() != context.transforms.count() || context.current)
        __builtin_trap();
    for (VoxelVolume* grid : context.volumes) {
        useGrid(store, grid);
        delete grid;
    }
}

void fillShapes(Input& in, VoxFileCache& cache, PaletteStore& store, BrushLibrary& brushes)
{
    const char* const names[] = {"pair.vox", "block.vox", "lone.vox", "missing.vox", "hole", "plain", ""};
    MaterialSpec spec;
    // The builder names the kind (an unknown name is none), so it is always one of the kinds.
    spec.kind = in.byte() % g_materialKindCount;
    spec.color = TVec4(in.byte() / 64.0f, in.byte() / 64.0f, in.byte() / 64.0f, in.byte() / 64.0f);
    spec.emissive = in.byte() / 16.0f;
    const TVec3 offset(float(in.integer()), float(in.integer()), float(in.integer()));
    // Box sides stay within a byte unless an extreme is asked for; the fill must refuse a side past the
    // largest grid cheaply, but a grid within it that is merely large would only slow the search.
    const int64_t sides[3] = {in.integer(), in.integer(), in.integer()};
    bool slow = true;
    for (int64_t side : sides)
        slow = slow && side > 0 && side <= VoxelVolume::maxAxis;
    slow = slow && sides[0] * sides[1] * sides[2] > (int64_t(1) << 24);
    if (!slow) {
        VoxelVolume* box = brushes.fillBox(cache, store, "fuzz", int(sides[0]), int(sides[1]), int(sides[2]),
                                           names[in.byte() % 7], offset, spec);
        if (box) {
            useGrid(store, box);
            delete box;
        }
    }

    TArray<TVec2> outline;
    const int points = in.byte() % MaxOutline;
    for (int i = 0; i < points; i++)
        outline.append(TVec2(float(int8_t(in.byte())) * 0.05f, float(int8_t(in.byte())) * 0.05f));
    TVec3 origin;
    VoxelVolume* prism = brushes.fillPolygon(cache, store, "fuzz", in.byte() % 4, outline, names[in.byte() % 4], offset,
                                             int(in.integer() % 64), origin);
    if (prism) {
        useGrid(store, prism);
        delete prism;
    }
}

} // namespace

// Standard output goes to /dev/null (nearly every input prints why a call was refused), and a relative
// artifact path is made absolute: a crash is written while the script folder is the working folder.
// libFuzzer reads its flags after this runs.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    char here[4096];
    if (!getcwd(here, sizeof(here)))
        return 0;
    for (int i = 0; i < *argc; i++) {
        std::string argument = (*argv)[i];
        for (const std::string flag : {"-artifact_prefix=", "-exact_artifact_path="}) {
            if (argument.rfind(flag, 0) == 0 && argument.size() > flag.size() && argument[flag.size()] != '/')
                argument = flag + here + "/" + argument.substr(flag.size());
        }
        arguments.push_back(argument);
    }
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    *argv = pointers.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static VoxFileCache* cache = nullptr;
    static PaletteStore* store = nullptr;
    static BrushLibrary* brushes = nullptr;
    if (scratchFolder::enter("voxscript"))
        layOutFolder();
    if (!cache) {
        cache = new VoxFileCache;
        store = new PaletteStore;
        brushes = new BrushLibrary;
    }
    Input in{data, size};
    runScript(in, *cache, *store);
    fillShapes(in, *cache, *store, *brushes);
    // Each input starts from the same brushes and an empty store, as each level does.
    brushes->clear();
    store->clear();
    scratchFolder::leave();
    return 0;
}
