/*
 * Runs a voxel script: registers the drawing functions with Lua, loads the shared and the level's
 * script, calls init and gathers the volumes drawn with their transforms. load must succeed before
 * runInit does anything. One grid at a time is current: a Vox call finishes the last and starts
 * the next, and the shapes drawn in between make room in it and write cells through the chosen
 * material or brush. All drawing shares two budgets, the cells held at once and the cells worked
 * through in total.
 */
#include "voxel/VoxScriptContext.h"

#include "core/files/DataPath.h"
#include "core/math/Random.h"
#include "core/math/TQuat.h"
#include "core/files/LevelFile.h"
#include "core/system/Print.h"
#include "graphics/TPngReader.h"
#include "lua/TLuaArgs.h"
#include "lua/TLuaResult.h"
#include "voxel/MaterialName.h"
#include "voxel/PaletteStore.h"
#include "voxel/VoxFile.h"
#include "voxel/VoxelVolume.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr float pi = 3.14159265358979f;

// The 26 neighbours of a cell: faces, edges and corners.
struct NeighbourTable
{
    int d[26][3] = {};
    constexpr NeighbourTable()
    {
        int n = 0;
        for (int z = -1; z <= 1; z++)
            for (int y = -1; y <= 1; y++)
                for (int x = -1; x <= 1; x++)
                    if (x || y || z) {
                        d[n][0] = x;
                        d[n][1] = y;
                        d[n][2] = z;
                        n++;
                    }
    }
};
constexpr NeighbourTable g_neighbours;

// The script functions are static, so this turns the owner pointer they are handed back into the
// object.
VoxScriptContext& contextOf(void* owner)
{
    return *static_cast<VoxScriptContext*>(owner);
}

// v mod size in 0..size - 1 for any finite v (a brush point far outside int stays defined).
int wrapCell(double v, int size)
{
    // NaN and the infinities give cell 0, since converting them to int would be undefined.
    if (!std::isfinite(v))
        return 0;
    // Truncation goes toward zero before the wrap: with size 8, 9.7 gives 1, -0.5 gives 0 and -1.0
    // gives 7. The size must be above 0.
    double r = std::fmod(std::trunc(v), double(size));
    if (r < 0.0)
        r += size;
    return int(r);
}

int64_t sizeOf(const VoxelVolume* v, int axis)
{
    return axis == 0 ? v->sizeX : axis == 1 ? v->sizeY : v->sizeZ;
}

// Null counts as no cells, and the first factor is widened so that the product is made in 64 bits.
int64_t cellsOf(const VoxelVolume* v)
{
    return v ? int64_t(v->sizeX) * v->sizeY * v->sizeZ : 0;
}

// The sides are tested before their product, so huge sides are turned away without being
// multiplied. Sides of 0 pass.
bool fitsGrid(int64_t sx, int64_t sy, int64_t sz)
{
    return sx >= 0 && sy >= 0 && sz >= 0 && sx <= VoxelVolume::maxAxis && sy <= VoxelVolume::maxAxis &&
           sz <= VoxelVolume::maxAxis && sx * sy * sz <= VoxelVolume::maxCells;
}

} // namespace

VoxScriptContext::VoxScriptContext(VoxFileCache& cache, PaletteStore& store, const TString& levelId)
    : mCache(cache), mStore(store), mLevelId(levelId)
{
    // This keeps the object's own address, so the context must stay where it is while the script
    // can call it.
    lua.owner = this;
    // The script runs once while the level loads, where no frame waits, and its drawing is native work the
    // cell budgets bound: a second would refuse large levels on a slow machine.
    lua.timeBudget = 60.0f;
    palette.clear();
}

VoxScriptContext::~VoxScriptContext()
{
    // Only the brushes' grids and the image go here; the grids in volumes are left alone.
    for (VoxScriptBrush& b : brushes)
        delete b.volume;
    dropImage();
}

bool VoxScriptContext::load(const TString& scriptPath, TArray<TStringTriple>* outParameters)
{
    // Registered before the files are loaded, because their top-level code may already call these.
    lua.registerFunction("GetFloat", getFloat);
    lua.registerFunction("GetInt", getInt);
    lua.registerFunction("GetString", getString);
    lua.registerFunction("CreateMaterial", createMaterial);
    lua.registerFunction("CreateBrush", createBrush);
    lua.registerFunction("FlipBrush", flipBrush);
    lua.registerFunction("TranslateBrush", translateBrush);
    lua.registerFunction("GetBrushSize", getBrushSize);
    lua.registerFunction("Material", setMaterial);
    lua.registerFunction("Pos", setPos);
    lua.registerFunction("Vox", startVox);
    lua.registerFunction("Box", drawBox);
    lua.registerFunction("Sphere", drawSphere);
    lua.registerFunction("Expand", expand);
    lua.registerFunction("LoadImage", loadImageCall);
    lua.registerFunction("GetImageSize", getImageSize);
    lua.registerFunction("GetImagePixel", getImagePixel);
    lua.registerFunction("Heightmap", heightmapCall);

    // The parameters asked for while the two files load are listed here. The pointer is dropped
    // afterwards, so calls made from init list nothing.
    parameterList = outParameters;
    const bool common = lua.loadFile(dataPath(mLevelId, "voxscript/common.lua"));
    const bool script = lua.loadFile(scriptPath);
    parameterList = nullptr;
    loaded = common && script;
    return loaded;
}

void VoxScriptContext::runInit()
{
    if (!loaded)
        return;
    // Numbering starts at 1 here whatever the files used while loading; 0 stands for an empty
    // cell.
    nextMaterial = 1;
    lua.call("init");
    // The last volume has no later Vox call to finish it.
    finishCurrent();
}

void VoxScriptContext::finishCurrent()
{
    if (!current)
        return;
    // startVox appends a pose and a grid together, so the last pose belongs to the current grid.
    TTransform& pose = transforms[transforms.count() - 1];
    TVec3 shift;
    // Until here the pose places script voxel 0, while the grid begins at voxel -origin. An origin
    // of 8 on x therefore moves the pose by -0.8 along its own rotated x axis.
    pose.rotation.rotate(shift, TVec3(-origin[0] * 0.1f, -origin[1] * 0.1f, -origin[2] * 0.1f));
    pose.position += shift;
    TVec3 offset;
    // Counted before the trim so that the cells cut off go back to the budget: 16 x 16 x 16
    // trimmed to 4 x 4 x 4 returns 4096 - 64 = 4032.
    const int64_t untrimmed = cellsOf(current);
    const bool trimmed = current->trim(offset);
    // A grid without cells trims to nothing too, though trim then says it did not.
    cellsHeld -= untrimmed - cellsOf(current);
    if (trimmed) {
        pose.rotation.rotate(shift, offset);
        pose.position += shift;
    }
    hookVolumeFinished(current);
    current = nullptr;
}

// Only asks; the caller adds to cellsHeld once its grid exists. released is what the new grid
// replaces, so growing from 512 to 4096 cells needs room for 3584 more. The refusal is printed
// once per context.
bool VoxScriptContext::mayHold(int64_t cells, int64_t released)
{
    if (cellsHeld - released + cells <= cellBudget)
        return true;
    if (!cellBudgetSaid)
        printText(TString("Voxel script refused: its shapes and brushes would pass the budget of ") +
                  long(cellBudget) + " cells\n");
    cellBudgetSaid = true;
    return false;
}

// Unlike mayHold this charges at once, and nothing gives drawn cells back. A refused call charges
// nothing, so a smaller one may still pass.
bool VoxScriptContext::mayDraw(int64_t cells)
{
    if (cells <= drawBudget - cellsDrawn) {
        cellsDrawn += cells;
        return true;
    }
    if (!drawBudgetSaid)
        printText(TString("Voxel script refused: its drawing would pass the budget of ") + long(drawBudget) +
                  " cells\n");
    drawBudgetSaid = true;
    return false;
}

// Takes ownership of grown, which must be allocated already because its cells are counted, and
// destroys the old grid. Pointers to the old grid held by a caller are dead afterwards. The
// current grid must exist and be the last in volumes.
void VoxScriptContext::replaceCurrent(VoxelVolume* grown)
{
    cellsHeld += cellsOf(grown) - cellsOf(current);
    grown->paletteIndex = current->paletteIndex;
    volumes[volumes.count() - 1] = grown;
    delete current;
    current = grown;
}

// Makes the grid cover script voxels lo up to, but not including, hi. Script voxel s lies in cell
// s + origin, so the grid spans -origin to size - origin. When it returns false the grid, the
// origin and the budget are unchanged.
bool VoxScriptContext::makeRoom(const int64_t lo[3], const int64_t hi[3])
{
    bool fits = true;
    for (int a = 0; a < 3; a++)
        fits = fits && lo[a] >= -origin[a] && hi[a] <= sizeOf(current, a) - origin[a];
    if (fits)
        return true;
    int64_t newMin[3], newSize[3];
    for (int a = 0; a < 3; a++) {
        // The new grid reaches 8 voxels past the shape and never gives up old cells. A box from 0
        // to 10 in a fresh grid of 8 starts it at -8, with a size of 18 + 8 = 26.
        newMin[a] = std::min(lo[a] - 8, int64_t(-origin[a]));
        newSize[a] = std::max(hi[a] + 8, sizeOf(current, a) - origin[a]) - newMin[a];
    }
    // A side that must grow also grows by half the grid's length, so a long row of boxes drawn one after
    // another copies the grid a few times, not once per box. When that would pass the largest grid or
    // the budget, the plain margin is tried instead.
    int64_t wideMin[3], wideSize[3];
    for (int a = 0; a < 3; a++) {
        const int64_t size = sizeOf(current, a), slack = size / 2;
        const int64_t low = -origin[a], high = size - origin[a];
        wideMin[a] = lo[a] < low ? std::min(newMin[a], low - slack) : newMin[a];
        // With 100 cells at origin 0 and a box from 100 to 101, the plain margin ends at 109 and
        // the half-length one at 150, so 150 is taken.
        const int64_t wideMax = hi[a] > high ? std::max(newMin[a] + newSize[a], high + slack) : newMin[a] + newSize[a];
        wideSize[a] = wideMax - wideMin[a];
    }
    if (fitsGrid(wideSize[0], wideSize[1], wideSize[2]) &&
        cellsHeld - cellsOf(current) + wideSize[0] * wideSize[1] * wideSize[2] <= cellBudget) {
        for (int a = 0; a < 3; a++) {
            newMin[a] = wideMin[a];
            newSize[a] = wideSize[a];
        }
    }
    auto grown = std::make_unique<VoxelVolume>();
    if (!fitsGrid(newSize[0], newSize[1], newSize[2])) {
        printText(TString("Voxel script shape too big: ") + long(newSize[0]) + " x " + long(newSize[1]) + " x " +
                  long(newSize[2]) + "\n");
        return false;
    }
    // The old grid counts as released although it lives until the copy is done.
    if (!mayHold(newSize[0] * newSize[1] * newSize[2], cellsOf(current)))
        return false;
    if (!grown->allocate(int(newSize[0]), int(newSize[1]), int(newSize[2]))) {
        printText(TString("Voxel script shape too big: ") + long(newSize[0]) + " x " + long(newSize[1]) + " x " +
                  long(newSize[2]) + "\n");
        return false;
    }
    // Old cell c holds script voxel c - origin, which goes to cell c - origin - newMin.
    const int dx = int(-origin[0] - newMin[0]), dy = int(-origin[1] - newMin[1]), dz = int(-origin[2] - newMin[2]);
    // Cells lie along x first, then y, then z, so one x row is copied at a time; longer runs would
    // not line up, as the two grids' rows differ in length.
    for (int z = 0; z < current->sizeZ; z++)
        for (int y = 0; y < current->sizeY; y++)
            std::memcpy(grown->voxels + (dx + int64_t(grown->sizeX) * ((y + dy) + int64_t(grown->sizeY) * (z + dz))),
                        current->voxels + int64_t(current->sizeX) * (y + int64_t(current->sizeY) * z),
                        size_t(current->sizeX));
    // Changed only now that nothing can refuse any more. A least corner of -8 gives an origin of
    // 8, which puts voxel -8 in cell 0.
    for (int a = 0; a < 3; a++)
        origin[a] = int(-newMin[a]);
    replaceCurrent(grown.release());
    return true;
}

void VoxScriptContext::drawCell(int64_t x, int64_t y, int64_t z, const int64_t anchor[3])
{
    uint8_t value = material;
    if (brush >= 0) {
        // A brush without a grid keeps the value 0, so drawing with it empties cells.
        const VoxScriptBrush& b = brushes[brush];
        value = 0;
        if (b.volume) {
            // The brush is sampled at the voxel's offset from the anchor, and its pattern repeats
            // in all directions. The brush grid's y and z are swapped against the script's: with
            // an unchanged transform and a brush of 4 x 4 x 10, offset (5, 12, 0) reads cell (1,
            // 0, 2).
            const TVec4 p = b.transform * TVec4(float(x - anchor[0]), float(y - anchor[1]), float(z - anchor[2]), 1.0f);
            const VoxelVolume* g = b.volume;
            value = b.materialMap[g->getVoxel(wrapCell(p.x, g->sizeX), wrapCell(p.z, g->sizeY), wrapCell(p.y, g->sizeZ))];
        }
    }
    const int64_t cx = x + origin[0], cy = y + origin[1], cz = z + origin[2];
    // Cells outside are dropped; growing the grid is makeRoom's work, done once for a whole shape
    // before its cells are drawn.
    if (cx < 0 || cy < 0 || cz < 0 || cx >= current->sizeX || cy >= current->sizeY || cz >= current->sizeZ)
        return;
    // A value of 0 is written like the others, so a later shape can carve an earlier one.
    current->voxels[cx + current->sizeX * (cy + int64_t(current->sizeY) * cz)] = value;
}

TString VoxScriptContext::parameter(const TString& name, const TString& defaultText, const TString& hint)
{
    // A name with spaces gets its default and is neither listed nor looked up.
    if (name.contains(" ", true)) {
        printText(TString("ERROR: Don't use spaces in parameter name: ") + name + "\n");
        return defaultText;
    }
    if (parameterList)
        parameterList->append(TStringTriple{name, defaultText, hint});
    // A value set for the name wins over the script's default; the list above still receives the
    // default.
    if (const auto* found = parameterValues.find(name))
        return found->value;
    return defaultText;
}

VoxScriptBrush* VoxScriptContext::brushByNumber(int n)
{
    // Brush numbers start at 256, above the materials, so 256 is the first brush. The subtraction
    // is made in 64 bits because a very low n would overflow an int. Adding a brush may move the
    // array, so do not keep the pointer across createBrush.
    const int64_t index = int64_t(n) - 256;
    return index >= 0 && index < brushes.count() ? &brushes[int(index)] : nullptr;
}

void VoxScriptContext::dropImage()
{
    delete[] image;
    image = nullptr;
    imageWidth = 0;
    imageHeight = 0;
}

void VoxScriptContext::loadImage(const TString& path)
{
    // The old image goes before anything can fail, so a refused file never leaves the previous
    // pixels in use. An empty path does no more than this.
    dropImage();
    if (path.length() == 0)
        return;
    const TString file = dataPath(mLevelId, TString("voxscript/") + path);
    LevelFile in;
    if (!in.open(LevelFileKind::Image, file))
        return;
    TPngReader reader;
    if (!reader.open(in, int(in.size()), true, file))
        return;
    const int64_t w = reader.getWidth(), h = reader.getHeight();
    const int bytesPerChannel = reader.getBitDepth() > 8 ? 2 : 1;
    // Pixels are indexed as four channels later, so other layouts are refused here. The bound on
    // the pixel count holds before the buffer is sized from it.
    if (w <= 0 || h <= 0 || reader.getChannels() != 4 || w * h > VoxelVolume::maxCells) {
        printText(TString("Unusable image ") + file + "\n");
        return;
    }
    imageWidth = int(w);
    imageHeight = int(h);
    std::unique_ptr<uint8_t[]> raw(new (std::nothrow) uint8_t[size_t(w * h * 4 * bytesPerChannel)]);
    if (!raw || !reader.read(raw.get(), false))
        return; // the size stays, the pixels read as zeros
    // Working upwards in place is sound: byte i is taken from byte 2 * i, and only bytes below i
    // have been overwritten by then.
    if (bytesPerChannel == 2) {
        // 16-bit files keep the most significant byte of each channel.
        for (int64_t i = 0; i < w * h * 4; i++)
            raw[i] = raw[2 * i];
    }
    image = raw.release();
}

// Builds terrain from the image region x0, y0 up to but excluding x1, y1: image x becomes grid x,
// image y grid z, and brightness the height. The first pass measures the columns, the second fills
// a grid of just that height, which replaces whatever the current one held.
void VoxScriptContext::heightmap(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t maxHeight)
{
    if (!image || !current)
        return;
    const int64_t w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0)
        return;
    if (w > VoxelVolume::maxAxis || h > VoxelVolume::maxAxis || std::abs(maxHeight) > (int64_t(1) << 24)) {
        printText(TString("Voxel script heightmap too big\n"));
        return;
    }
    // The pixel scan is charged before its columns are allocated; the grid's cells are charged
    // below, once the height is known.
    if (!mayDraw(w * h))
        return;
    // The first channel of a pixel; 0 (no column) outside the image.
    auto channel = [&](int64_t px, int64_t py, int c) -> int {
        if (px < 0 || py < 0 || px >= imageWidth || py >= imageHeight)
            return 0;
        return image[(px + py * imageWidth) * 4 + c];
    };
    struct Column
    {
        bool exists = false;
        int64_t bottom = 0, height = 0, extra = 0;
        uint8_t surface = 2, cover = 3;
    };
    const int W = int(w), H = int(h);
    TArray<Column> columns;
    columns.resize(W * H);
    int64_t minBottom = 255, top = 0;
    for (int j = 0; j < H; j++)
        for (int i = 0; i < W; i++) {
            const int64_t px = x0 + i, py = y0 + j;
            const int r = channel(px, py, 0), g = channel(px, py, 1), b = channel(px, py, 2);
            if (r <= 0)
                continue;
            Column& c = columns[i + W * j];
            c.exists = true;
            // Integer division: r = 128 with maxHeight 63 gives 8064 / 255 = 31, and so a first
            // bottom of 28.
            c.height = r * maxHeight / 255;
            c.bottom = c.height - 3;
            // A column reaches 3 below its lowest neighbour, which closes the gaps on steep
            // slopes: beside a pixel of 100 (height 24) the bottom of 28 drops to 21. Neighbours
            // off the image are skipped, as their 0 would pull the border columns down to row 0.
            const int64_t around[4][2] = {{px - 1, py}, {px + 1, py}, {px, py - 1}, {px, py + 1}};
            for (const auto& n : around)
                if (n[0] >= 0 && n[1] >= 0 && n[0] < imageWidth && n[1] < imageHeight)
                    c.bottom = std::min(c.bottom, channel(n[0], n[1], 0) * maxHeight / 255 - 3);
            c.bottom = std::max<int64_t>(c.bottom, 0);
            // Blue picks the surface: 0 keeps material 2, 20 gives 6, 10 gives 7 and other values
            // 5.
            if (b > 0)
                c.surface = b == 20 ? 6 : b == 10 ? 7 : 5;
            // Green lays up to g / 25 voxels of cover over the surface: at most 10 for 255, none
            // below 25.
            if (g > 0) {
                c.extra = randomInt(0, g) / 25;
                c.cover = uint8_t(randomInt(3, 5));
            }
            minBottom = std::min(minBottom, c.bottom);
            // The column's bottom plus the length of its three layers (the grid keeps one row above it).
            top = std::max(top, std::max(c.height, c.bottom) + 1 + c.extra);
        }
    // A single column from bottom 21 to height 31 without cover has top 32, so 32 - 21 + 1 = 12
    // rows: 11 filled and one free. Without columns 0 - 255 + 1 is negative and the height becomes
    // 0.
    const int64_t height = std::max<int64_t>(top - minBottom + 1, 0);
    auto grid = std::make_unique<VoxelVolume>();
    if (!fitsGrid(w, height, h)) {
        printText(TString("Voxel script heightmap too big\n"));
        return;
    }
    // mayHold is asked first because mayDraw charges at once: a grid refused for its size uses up
    // no drawing budget.
    if (!mayHold(w * height * h, cellsOf(current)) || !mayDraw(w * height * h))
        return;
    if (!grid->allocate(W, int(height), H)) {
        printText(TString("Voxel script heightmap too big\n"));
        return;
    }
    // Row y of the script lies in grid row y - minBottom. A negative maxHeight can put a surface
    // below row 0, and the range test drops it.
    auto put = [&](int i, int64_t y, int j, uint8_t v) {
        const int64_t cy = y - minBottom;
        if (cy >= 0 && cy < height)
            grid->voxels[i + int64_t(W) * (cy + height * j)] = v;
    };
    for (int j = 0; j < H; j++)
        for (int i = 0; i < W; i++) {
            const Column& c = columns[i + W * j];
            if (!c.exists)
                continue;
            // Material 1 fills from the bottom to just under the surface, so bottom 21 and height
            // 31 give 10 voxels of it, with the surface in row 31 and the cover above.
            for (int64_t y = c.bottom; y < c.height; y++)
                put(i, y, j, 1);
            put(i, c.height, j, c.surface);
            for (int64_t k = 1; k <= c.extra; k++)
                put(i, c.height + k, j, c.cover);
        }
    // Grid row 0 holds script row minBottom, so later shapes and finishCurrent still meet the
    // terrain at its own height.
    origin[1] = int(-minBottom);
    replaceCurrent(grid.release());
}

// The script functions. Argument numbers count from 0; missing ones read as 0, "" or false.

void VoxScriptContext::numberParameter(void* owner, TLuaArgs& args, TLuaResult& results, bool integers)
{
    VoxScriptContext& self = contextOf(owner);
    // One value is returned per default given. A name followed by 10 and 20 makes n = 2 and the
    // default text "10 20"; a stored "5 6" then returns 5 and 6.
    const int n = std::max(args.count - 1, 0);
    TString defaultText;
    for (int k = 0; k < n; k++) {
        if (k > 0)
            defaultText += " ";
        if (integers)
            defaultText += args.getInt(k + 1);
        else
            defaultText += args.getNumber(k + 1);
    }
    const TString answer = self.parameter(args.getString(0), defaultText, TString());
    for (int k = 0; k < n; k++) {
        if (integers)
            results.pushInt(answer.token(k).toInt());
        else
            results.pushNumber(answer.token(k).toFloat());
    }
}

void VoxScriptContext::getFloat(void* owner, TLuaArgs& args, TLuaResult& results)
{
    numberParameter(owner, args, results, false);
}

void VoxScriptContext::getInt(void* owner, TLuaArgs& args, TLuaResult& results)
{
    numberParameter(owner, args, results, true);
}

void VoxScriptContext::getString(void* owner, TLuaArgs& args, TLuaResult& results)
{
    results.pushString(contextOf(owner).parameter(args.getString(0), args.getString(1), args.getString(2)));
}

void VoxScriptContext::createMaterial(void* owner, TLuaArgs& args, TLuaResult& results)
{
    VoxScriptContext& self = contextOf(owner);
    // The palette has 256 entries: past them the call is refused.
    if (self.nextMaterial < 0 || self.nextMaterial > 255) {
        // 0 is the empty material, so a script that goes on to draw with it empties cells.
        results.pushInt(0);
        return;
    }
    Material& m = self.palette.materials[self.nextMaterial];
    m.kind = materialIndexFromName(args.getString(0));
    // The name counts as an argument, so fewer than 5 means no alpha was given. It then becomes 1,
    // where a missing argument would read as 0.
    m.color = TColor(args.getNumber(1), args.getNumber(2), args.getNumber(3), args.count < 5 ? 1.0f : args.getNumber(4));
    m.reflectivity = args.getNumber(5);
    m.shinyness = args.getNumber(6);
    m.metalness = args.getNumber(7);
    m.emissive = args.getNumber(8);
    m.generated = false;
    results.pushInt(self.nextMaterial++);
}

void VoxScriptContext::createBrush(void* owner, TLuaArgs& args, TLuaResult& results)
{
    VoxScriptContext& self = contextOf(owner);
    VoxScriptBrush& b = self.brushes.add();
    b = VoxScriptBrush();
    b.anchored = args.getBool(1);
    const TString path = dataPath(self.mLevelId, TString("brush/") + args.getString(0));
    b.volume = loadVoxSingle(self.mCache, self.mStore, path, 1.0f);
    // Drawing takes cells modulo the brush's sizes, so a grid without cells is no brush.
    if (b.volume && b.volume->isEmpty()) {
        delete b.volume;
        b.volume = nullptr;
    }
    if (!b.volume) {
        printText(TString("Could not load brush ") + path + "\n");
    } else if (!self.mayHold(cellsOf(b.volume), 0)) {
        delete b.volume;
        b.volume = nullptr;
    } else {
        // Nothing gives these cells back later: a brush stays loaded as long as the context.
        self.cellsHeld += cellsOf(b.volume);
        // Only the indices the brush really uses take entries of the script's palette, which all
        // brushes and materials share.
        bool used[256] = {};
        const int64_t cells = int64_t(b.volume->sizeX) * b.volume->sizeY * b.volume->sizeZ;
        for (int64_t i = 0; i < cells; i++)
            used[b.volume->voxels[i]] = true;
        const Palette& source = *self.mStore.getPalette(b.volume->paletteIndex);
        // Index 255 passes through unchanged and takes no new entry.
        b.materialMap[255] = 255;
        for (int index = 1; index <= 254; index++) {
            // Past the palette's last entry the brush's further materials draw empty.
            if (!used[index] || self.nextMaterial < 0 || self.nextMaterial > 255)
                continue;
            // With nextMaterial at 5, a brush using indices 3 and 7 gets 3 mapped to 5 and 7 to 6.
            b.materialMap[index] = uint8_t(self.nextMaterial);
            self.palette.materials[self.nextMaterial] = source.materials[index];
            self.nextMaterial++;
        }
    }
    // A brush that failed to load gets its number as well, so the numbers of later brushes do not
    // depend on it.
    results.pushInt(256 + self.brushes.count() - 1);
}

void VoxScriptContext::flipBrush(void* owner, TLuaArgs& args, TLuaResult&)
{
    VoxScriptBrush* b = contextOf(owner).brushByNumber(args.getInt(0));
    if (!b)
        return;
    const TString axes = args.getString(1);
    const char* letters[3] = {"x", "y", "z"};
    for (int a = 0; a < 3; a++) {
        if (!axes.contains(letters[a], true))
            continue;
        TMat4 flip;
        // Elements 0, 5 and 10 are the diagonal for x, y and z. Negative offsets wrap in drawCell,
        // so a flip alone makes offsets 0, 1, 2, 3 on a side of 4 read cells 0, 3, 2, 1.
        flip.m[5 * a] = -1.0f;
        b->transform.multiply(b->transform, flip);
    }
}

void VoxScriptContext::translateBrush(void* owner, TLuaArgs& args, TLuaResult&)
{
    VoxScriptBrush* b = contextOf(owner).brushByNumber(args.getInt(0));
    if (!b)
        return;
    TMat4 move;
    // The move is in voxels and applies to the point being sampled, not to the pattern: on an
    // unflipped brush, 1 on x makes offset 0 read cell 1, so the pattern appears shifted by -1.
    move.m[12] = args.getNumber(1);
    move.m[13] = args.getNumber(2);
    move.m[14] = args.getNumber(3);
    b->transform.multiply(b->transform, move);
}

void VoxScriptContext::getBrushSize(void* owner, TLuaArgs& args, TLuaResult& results)
{
    const int n = args.getInt(0);
    const VoxScriptBrush* b = contextOf(owner).brushByNumber(n);
    if (!b)
        printText(TString("Invalid brush ") + n + "\n");
    const VoxelVolume* g = b ? b->volume : nullptr;
    results.pushInt(g ? g->sizeX : 0);
    // Height is the grid's z, so the sizes come back in the script's axes: a grid of 4 x 5 x 10
    // answers 4, 10, 5. An unknown or unloaded brush answers zeros.
    results.pushInt(g ? g->sizeZ : 0);
    results.pushInt(g ? g->sizeY : 0);
}

void VoxScriptContext::setMaterial(void* owner, TLuaArgs& args, TLuaResult&)
{
    VoxScriptContext& self = contextOf(owner);
    const int m = args.getInt(0);
    if (m < 256) {
        self.material = uint8_t(m);
        // drawCell looks at the brush first, so it has to be cleared for the material to count.
        self.brush = -1;
    } else if (self.brushByNumber(m)) {
        // 257 selects the second brush. A number no brush has leaves the previous choice standing.
        self.brush = m - 256;
        // expand writes the material and not the brush, so with a brush chosen it adds nothing.
        self.material = 0;
    }
}

void VoxScriptContext::setPos(void* owner, TLuaArgs& args, TLuaResult&)
{
    VoxScriptContext& self = contextOf(owner);
    // Added to the position of each Vox call from now on; the grid already begun does not move.
    for (int a = 0; a < 3; a++)
        self.position[a] = args.getInt(a);
}

void VoxScriptContext::startVox(void* owner, TLuaArgs& args, TLuaResult&)
{
    VoxScriptContext& self = contextOf(owner);
    // Comes first, so a new grid refused below leaves no current one, and the shapes that follow
    // draw nothing.
    self.finishCurrent();
    auto grid = std::make_unique<VoxelVolume>();
    if (!self.mayHold(8 * 8 * 8, 0) || !grid->allocate(8, 8, 8))
        return;
    self.cellsHeld += cellsOf(grid.get());
    grid->paletteIndex = self.mStore.addPalette(self.palette);
    for (int a = 0; a < 3; a++)
        self.origin[a] = 0;
    TTransform pose;
    // Voxels of 0.1 units: Pos 10 with Vox 5 gives 1.5. The sum is made in 64 bits, as two large
    // ints could overflow.
    pose.position = TVec3(float((int64_t(args.getInt(0)) + self.position[0]) * 0.1),
                          float((int64_t(args.getInt(1)) + self.position[1]) * 0.1),
                          float((int64_t(args.getInt(2)) + self.position[2]) * 0.1));
    quatFromEuler(pose.rotation, TVec3(args.getNumber(3), args.getNumber(4), args.getNumber(5)) * (pi / 180.0f));
    self.transforms.append(pose);
    self.current = grid.release();
    self.volumes.append(self.current);
}

void VoxScriptContext::drawBox(void* owner, TLuaArgs& args, TLuaResult&)
{
    VoxScriptContext& self = contextOf(owner);
    if (!self.current)
        return;
    int64_t lo[3], hi[3];
    for (int a = 0; a < 3; a++) {
        lo[a] = args.getInt(a);
        hi[a] = args.getInt(a + 3);
        // The far corner is excluded, so 0 to 10 is 10 voxels. A flat or reversed box draws
        // nothing.
        if (hi[a] - lo[a] <= 0)
            return;
    }
    // Room comes first: once makeRoom has succeeded the box lies inside a grid, so the product
    // handed to mayDraw stays within a grid's cell count.
    if (!self.makeRoom(lo, hi) || !self.mayDraw((hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2])))
        return;
    const bool anchored = self.brush >= 0 && self.brushes[self.brush].anchored;
    const int64_t none[3] = {0, 0, 0};
    // An anchored brush starts its pattern at the box's corner; otherwise the pattern hangs on
    // script voxel 0 and runs on across neighbouring boxes. For a brush 4 wide, a box from x = 6
    // starts at cell 0 when anchored and at 6 mod 4 = 2 when not.
    const int64_t* anchor = anchored ? lo : none;
    for (int64_t z = lo[2]; z < hi[2]; z++)
        for (int64_t y = lo[1]; y < hi[1]; y++)
            for (int64_t x = lo[0]; x < hi[0]; x++)
                self.drawCell(x, y, z, anchor);
}

void VoxScriptContext::drawSphere(void* owner, TLuaArgs& args, TLuaResult&)
{
    VoxScriptContext& self = contextOf(owner);
    const float r = args.getNumber(3);
    // Written as a negated comparison so that a NaN radius is refused together with the negative
    // ones.
    if (!self.current || !(r >= 0.0f))
        return;
    // Beyond the largest grid the room check refuses the call; the clamp keeps the sums in range.
    const int64_t g = int64_t(std::ceil(std::min(r, 1e7f)));
    const int64_t c[3] = {args.getInt(0), args.getInt(1), args.getInt(2)};
    const int64_t lo[3] = {c[0] - g, c[1] - g, c[2] - g};
    const int64_t hi[3] = {c[0] + g + 1, c[1] + g + 1, c[2] + g + 1};
    // The whole cube is charged, corners included: radius 1 costs 27 cells and draws 7.
    if (!self.makeRoom(lo, hi) || !self.mayDraw((2 * g + 1) * (2 * g + 1) * (2 * g + 1)))
        return;
    // Spheres ignore a brush's anchored flag and sample it from script voxel 0.
    const int64_t anchor[3] = {0, 0, 0};
    // Distances are taken between voxel centres: radius 0 draws one voxel, and radius 2.5 visits
    // -3 to 3 but takes offset (2, 1, 1), as 6 <= 6.25, and leaves (3, 0, 0).
    for (int64_t dz = -g; dz <= g; dz++)
        for (int64_t dy = -g; dy <= g; dy++)
            for (int64_t dx = -g; dx <= g; dx++)
                if (float(dx * dx + dy * dy + dz * dz) <= r * r)
                    self.drawCell(c[0] + dx, c[1] + dy, c[2] + dz, anchor);
}

void VoxScriptContext::expand(void* owner, TLuaArgs&, TLuaResult&)
{
    VoxScriptContext& self = contextOf(owner);
    VoxelVolume* v = self.current;
    // Pays for the search for filled cells; the growth pass is charged separately once the final
    // grid is known.
    if (!v || !self.mayDraw(cellsOf(v)))
        return;
    int64_t lo[3] = {INT64_MAX, INT64_MAX, INT64_MAX}, hi[3] = {INT64_MIN, INT64_MIN, INT64_MIN};
    for (int z = 0; z < v->sizeZ; z++)
        for (int y = 0; y < v->sizeY; y++)
            for (int x = 0; x < v->sizeX; x++)
                if (v->voxels[x + int64_t(v->sizeX) * (y + int64_t(v->sizeY) * z)]) {
                    const int64_t p[3] = {x, y, z};
                    for (int a = 0; a < 3; a++) {
                        // One voxel more on either side of the filled cells, with hi excluded: a
                        // single voxel at 4 with origin 0 asks for 3 to 6.
                        lo[a] = std::min(lo[a], p[a] - self.origin[a] - 1);
                        hi[a] = std::max(hi[a], p[a] - self.origin[a] + 2);
                    }
                }
    // With no filled cell lo is still above hi, and there is nothing to grow.
    if (lo[0] > hi[0] || !self.makeRoom(lo, hi) || !self.mayDraw(cellsOf(self.current)))
        return;
    // makeRoom may have destroyed the grid v pointed to, so the pointer is fetched again.
    v = self.current;
    const int64_t cells = int64_t(v->sizeX) * v->sizeY * v->sizeZ;
    // Judged on a copy, so the growth is one layer.
    std::unique_ptr<uint8_t[]> before(new (std::nothrow) uint8_t[size_t(cells)]);
    if (!before)
        return;
    std::memcpy(before.get(), v->voxels, size_t(cells));
    for (int z = 0; z < v->sizeZ; z++)
        for (int y = 0; y < v->sizeY; y++)
            for (int x = 0; x < v->sizeX; x++) {
                const int64_t at = x + int64_t(v->sizeX) * (y + int64_t(v->sizeY) * z);
                if (before[at])
                    continue;
                // Neighbours outside the grid count as empty, and the first filled one settles the
                // cell. Filled cells were passed over above and keep their material.
                for (const auto& d : g_neighbours.d) {
                    const int nx = x + d[0], ny = y + d[1], nz = z + d[2];
                    if (nx >= 0 && ny >= 0 && nz >= 0 && nx < v->sizeX && ny < v->sizeY && nz < v->sizeZ &&
                        before[nx + int64_t(v->sizeX) * (ny + int64_t(v->sizeY) * nz)]) {
                        v->voxels[at] = self.material;
                        break;
                    }
                }
            }
}

void VoxScriptContext::loadImageCall(void* owner, TLuaArgs& args, TLuaResult&)
{
    contextOf(owner).loadImage(args.getString(0));
}

void VoxScriptContext::getImageSize(void* owner, TLuaArgs&, TLuaResult& results)
{
    VoxScriptContext& self = contextOf(owner);
    results.pushInt(self.imageWidth);
    results.pushInt(self.imageHeight);
}

void VoxScriptContext::getImagePixel(void* owner, TLuaArgs& args, TLuaResult& results)
{
    VoxScriptContext& self = contextOf(owner);
    const int x = args.getInt(0), y = args.getInt(1);
    // The image is tested as well as the size, because the size can be set while no pixels were
    // read. Outside, all four channels answer 0; inside, 255 becomes 1.0 and 51 becomes 0.2.
    const bool inside = self.image && x >= 0 && y >= 0 && x < self.imageWidth && y < self.imageHeight;
    for (int c = 0; c < 4; c++)
        results.pushNumber(inside ? self.image[(x + int64_t(y) * self.imageWidth) * 4 + c] / 255.0f : 0.0f);
}

void VoxScriptContext::heightmapCall(void* owner, TLuaArgs& args, TLuaResult&)
{
    // Without a fifth argument a full red channel stands 63 voxels high. The count decides, so an
    // explicit 0 is kept as 0.
    contextOf(owner).heightmap(args.getInt(0), args.getInt(1), args.getInt(2), args.getInt(3),
                               args.count < 5 ? 63 : args.getInt(4));
}
