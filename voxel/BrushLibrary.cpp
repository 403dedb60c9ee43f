#include "voxel/BrushLibrary.h"

#include "core/files/DataPath.h"
#include "core/system/Print.h"
#include "voxel/Palette.h"
#include "voxel/PaletteStore.h"
#include "voxel/VoxFile.h"
#include "voxel/VoxelVolume.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// floor(v + 0.5) taken modulo size (0..size - 1), which equals the wrapped offset plus any multiple of
// size. Worked in double, so offsets far outside int from a level file cannot overflow.
int wrappedOffset(double v, int size)
{
    if (!std::isfinite(v))
        return 0;
    double r = std::fmod(std::floor(v + 0.5), double(size));
    if (r < 0.0)
        r += size;
    return int(r);
}

// The volume's sizes fit one grid (the caller has checked that they are positive).
bool fitsVolume(int64_t sx, int64_t sy, int64_t sz)
{
    return sx <= VoxelVolume::maxAxis && sy <= VoxelVolume::maxAxis && sz <= VoxelVolume::maxAxis &&
           sx * sy * sz <= VoxelVolume::maxCells;
}

// The centre of column or row k in metres, as the fill samples it.
float cellCentre(int k)
{
    return k * 0.1f + 0.05f;
}

// inside[i + W × j] = whether the centre of column x0 + i, row y0 + j lies in the outline, by the even-odd
// rule of pointInPolygon2d with the same arithmetic, so the answers agree exactly. Row by row with the
// edges that cross it (an active-edge sweep), so the cost is the crossings plus the cells, not the
// cells times the outline's points.
void markInside(const TArray<TVec2>& outline, int x0, int y0, int W, int H, TArray<uint8_t>& inside)
{
    inside.resize(W * H);
    for (uint8_t& cell : inside)
        cell = 0;
    // An edge crosses the line through a row's centre when one end lies above it and the other not, so
    // a row crosses the edges whose lower end is at or below its centre and whose upper end above it.
    // An edge with a NaN never counts (its crossing point is NaN); infinite points are refused earlier.
    struct Edge
    {
        int a, b;
        int firstRow;
        float top;
    };
    const int count = outline.count();
    TArray<Edge> edges;
    for (int e = 0; e < count; e++) {
        const TVec2& a = outline[e];
        const TVec2& b = outline[(e + 1) % count];
        if (!isFinite(a) || !isFinite(b) || a.y == b.y)
            continue;
        const float bottom = std::fmin(a.y, b.y), top = std::fmax(a.y, b.y);
        // A guess a row or two low, then the exact first row whose centre is at or above the bottom.
        const double guess = std::floor((double(bottom) - 0.05) / 0.1) - 2.0 - y0;
        int row = guess < 0.0 ? 0 : guess > H ? H : int(guess);
        while (row < H && cellCentre(y0 + row) < bottom)
            row++;
        if (row < H && cellCentre(y0 + row) < top)
            edges.append({e, (e + 1) % count, row, top});
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.firstRow < r.firstRow; });

    TArray<int> active;
    TArray<float> crossings;
    int next = 0;
    for (int j = 0; j < H; j++) {
        const float py = cellCentre(y0 + j);
        while (next < edges.count() && edges[next].firstRow == j)
            active.append(next++);
        crossings.clear();
        for (int k = 0; k < active.count();) {
            const Edge& edge = edges[active[k]];
            if (!(py < edge.top)) {
                active.removeAt(k, false);
                continue;
            }
            const TVec2& a = outline[edge.a];
            const TVec2& b = outline[edge.b];
            crossings.append(a.x + (py - a.y) / (b.y - a.y) * (b.x - a.x));
            k++;
        }
        std::sort(crossings.begin(), crossings.end());
        // Walking right, the crossings not yet passed are those strictly to the right of the centre.
        int passed = 0;
        for (int i = 0; i < W; i++) {
            const float px = cellCentre(x0 + i);
            while (passed < crossings.count() && !(crossings[passed] > px))
                passed++;
            inside[i + W * j] = uint8_t((crossings.count() - passed) & 1);
        }
    }
}

} // namespace

BrushLibrary::~BrushLibrary()
{
    clear();
}

VoxelVolume* BrushLibrary::get(VoxFileCache& cache, PaletteStore& store, const TString& levelId, const TString& name)
{
    if (auto* found = mBrushes.find(name))
        return found->value;
    // An element without a brush fills with its material: nothing to read, nothing to say.
    if (name.length() == 0)
        return nullptr;
    const TString path = dataPath(levelId, TString("brush/") + name);
    VoxelVolume* brush = loadVoxSingle(cache, store, path, 1.0f);
    // The fills take sizes modulo the brush's, so a grid without cells is no brush.
    if (brush && brush->isEmpty()) {
        delete brush;
        brush = nullptr;
    }
    if (!brush) {
        printText(TString("Could not load brush ") + path + "\n");
        return nullptr;
    }
    bool existed = false;
    mBrushes.insert({name, brush}, existed);
    return brush;
}

bool BrushLibrary::brushSize(VoxFileCache& cache, PaletteStore& store, const TString& levelId, const TString& name,
                             int& x, int& y, int& z)
{
    const VoxelVolume* brush = get(cache, store, levelId, name);
    if (!brush)
        return false;
    x = brush->sizeX;
    y = brush->sizeY;
    z = brush->sizeZ;
    return true;
}

void BrushLibrary::clear()
{
    for (auto& pair : mBrushes)
        delete pair.value;
    mBrushes.clear();
}

VoxelVolume* BrushLibrary::fillBox(VoxFileCache& cache, PaletteStore& store, const TString& levelId, int sizeX,
                                   int sizeY, int sizeZ, const TString& brush, const TVec3& offset,
                                   const MaterialSpec& spec)
{
    auto grid = std::make_unique<VoxelVolume>();
    auto p = std::make_unique<Palette>();
    // Sizes come straight from level files: nothing positive on every axis is an empty shape.
    const bool empty = sizeX <= 0 || sizeY <= 0 || sizeZ <= 0;
    if (!empty && !fitsVolume(sizeX, sizeY, sizeZ))
        printText(TString("Voxel box too big: ") + sizeX + " x " + sizeY + " x " + sizeZ + "\n");
    else if (!empty && !grid->allocate(sizeX, sizeY, sizeZ))
        printText(TString("Could not allocate voxel box\n"));
    const int64_t cells = int64_t(grid->sizeX) * grid->sizeY * grid->sizeZ;

    if (brush == "hole") {
        p->materials[255].color = TColor(1.0f, 0.0f, 0.0f, 1.0f);
        for (int64_t i = 0; i < cells; i++)
            grid->voxels[i] = 255;
    } else if (brush.contains(".vox", true)) {
        const VoxelVolume* b = get(cache, store, levelId, brush);
        if (!b)
            return nullptr;
        *p = *store.getPalette(b->paletteIndex);
        const TVec4& c = spec.color;
        const bool tint = c.x != 1.0f || c.y != 1.0f || c.z != 1.0f || c.w != 1.0f;
        const bool shift =
            spec.reflectivity != 0.0f || spec.shinyness != 0.0f || spec.metalness != 0.0f || spec.emissive != 0.0f;
        for (int i = 1; i < 256; i++) {
            Material& m = p->materials[i];
            if (tint)
                m.color = TColor(m.color.r * c.x, m.color.g * c.y, m.color.b * c.z, m.color.a * c.w);
            if (shift) {
                m.reflectivity += spec.reflectivity;
                m.shinyness += spec.shinyness;
                m.metalness += spec.metalness;
                m.emissive += spec.emissive;
            }
        }
        // The shape's y runs along the brush's third axis.
        const int ox = wrappedOffset(offset.x, b->sizeX);
        const int oy = wrappedOffset(offset.y, b->sizeZ);
        const int oz = wrappedOffset(offset.z, b->sizeY);
        uint8_t* out = grid->voxels;
        for (int z = 0; z < grid->sizeZ; z++)
            for (int y = 0; y < grid->sizeY; y++)
                for (int x = 0; x < grid->sizeX; x++)
                    *out++ = b->getVoxel((x + ox) % b->sizeX, (z + oz) % b->sizeY, (y + oy) % b->sizeZ);
    } else {
        Material& m = p->materials[1];
        m.kind = spec.kind;
        m.color = TColor(spec.color.x, spec.color.y, spec.color.z, spec.color.w);
        m.reflectivity = spec.reflectivity;
        m.shinyness = spec.shinyness;
        m.metalness = spec.metalness;
        m.emissive = spec.emissive;
        m.generated = spec.generated != 0;
        for (int64_t i = 0; i < cells; i++)
            grid->voxels[i] = 1;
    }
    grid->paletteIndex = store.addPalette(*p);
    return grid.release();
}

VoxelVolume* BrushLibrary::fillPolygon(VoxFileCache& cache, PaletteStore& store, const TString& levelId, int axis,
                                       const TArray<TVec2>& outline, const TString& brush, const TVec3& offset,
                                       int extrude, TVec3& origin)
{
    if (outline.count() == 0 || extrude == 0)
        return nullptr;
    if (outline.count() > maxPolygonPoints) {
        printText(TString("Voxel outline of ") + outline.count() + " points: at most " + maxPolygonPoints + "\n");
        return nullptr;
    }
    double minX = outline[0].x, maxX = minX, minY = outline[0].y, maxY = minY;
    for (const TVec2& v : outline) {
        minX = std::fmin(minX, v.x);
        maxX = std::fmax(maxX, v.x);
        minY = std::fmin(minY, v.y);
        maxY = std::fmax(maxY, v.y);
    }
    // Worked in double: outline points from a level file may lie far outside int cells.
    const double fx0 = std::floor(10.0 * minX), fx1 = std::floor(10.0 * maxX);
    const double fy0 = std::ceil(10.0 * minY), fy1 = std::ceil(10.0 * maxY);
    const double w = fx1 - fx0, h = fy1 - fy0;
    const int64_t d = std::abs(int64_t(extrude));
    if (!(w > 0.0) || !(h > 0.0))
        return nullptr;
    if (!(w <= VoxelVolume::maxAxis && h <= VoxelVolume::maxAxis && std::fabs(fx0) < 1e9 && std::fabs(fy0) < 1e9) ||
        !fitsVolume(int64_t(w), d, int64_t(h))) {
        printText(TString("Voxel outline too big\n"));
        return nullptr;
    }
    const int x0 = int(fx0), y0 = int(fy0), W = int(w), H = int(h), D = int(d);
    const int h0 = extrude < 0 ? extrude : 0;

    const VoxelVolume* b = get(cache, store, levelId, brush);
    if (!b)
        return nullptr;
    auto grid = std::make_unique<VoxelVolume>();
    if (!grid->allocate(W, D, H)) {
        printText(TString("Could not allocate voxel outline\n"));
        return nullptr;
    }
    grid->paletteIndex = b->paletteIndex;

    // Per brush axis (x, y, z): which shape coordinate it takes (0 column, 1 row, 2 layer), by axis.
    static constexpr int sources[3][3] = {{2, 0, 1}, {0, 2, 1}, {0, 1, 2}};
    const int* source = sources[axis == 0 ? 0 : axis == 1 ? 1 : 2];
    const int low[3] = {x0, y0, h0};
    // The offsets follow the box fill: the brush's y takes offset.z, its z offset.y.
    const float brushOffset[3] = {offset.x, offset.z, offset.y};
    int start[3];
    for (int k = 0; k < 3; k++)
        start[k] = wrappedOffset(double(low[source[k]]) + brushOffset[k], k == 0 ? b->sizeX : k == 1 ? b->sizeY : b->sizeZ);

    TArray<uint8_t> inside;
    markInside(outline, x0, y0, W, H, inside);

    for (int j = 0; j < H; j++)
        for (int i = 0; i < W; i++) {
            if (!inside[i + W * j])
                continue;
            for (int e = 0; e < D; e++) {
                const int index[3] = {i, j, e};
                const uint8_t v = b->getVoxel((start[0] + index[source[0]]) % b->sizeX,
                                              (start[1] + index[source[1]]) % b->sizeY,
                                              (start[2] + index[source[2]]) % b->sizeZ);
                grid->voxels[i + int64_t(W) * (e + int64_t(D) * j)] = v;
            }
        }
    origin = TVec3(x0 * 0.1f, h0 * 0.1f, y0 * 0.1f);
    return grid.release();
}
