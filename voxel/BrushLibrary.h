// voxel/BrushLibrary.h
// The voxel brushes of the current level and the two fills that texture level shapes with them. A brush is
// a small .vox model repeated through space like a 3D texture; brushes are read from the data folder's
// "brush/" directory on first use and kept until clear(), which the Scene calls for every level.
// Brush grids keep the axes of their file, whose third axis is up: a shape cell (x, y, z) samples the
// brush at (x, z, y) after offsetting and wrapping.
// Cost: each fill is one pass over its output cells; a brush is read once per name per level.
// Threads: main thread.
#pragma once
#include "core/containers/THashMap.h"
#include "core/containers/TArray.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"
#include "core/math/TVec4.h"
#include "core/text/TString.h"

#include <cstdint>

class PaletteStore;
class VoxFileCache;
class VoxelVolume;

// The material a box fill asks for, with the fields of a Material in the same order. Plain fill: the
// material itself. Brush fill: color multiplies every brush colour (white leaves them) and the four
// values are added to every brush material's values (zeros leave them).
struct MaterialSpec
{
    int kind = 0;
    TVec4 color = TVec4(1.0f, 1.0f, 1.0f, 1.0f);
    float reflectivity = 0.0f;
    float shinyness = 0.0f;
    float metalness = 0.0f;
    float emissive = 0.0f;
    uint8_t generated = 0;
};

class BrushLibrary
{
public:
    BrushLibrary() = default;
    ~BrushLibrary();
    BrushLibrary(const BrushLibrary&) = delete;
    BrushLibrary& operator=(const BrushLibrary&) = delete;

    // The brush grid under name (exactly as given; "file.vox:object" picks an object), owned by the
    // library; read from dataPath(levelId, "brush/" + name) on the first request. Null, with
    // "Could not load brush <path>" printed, when it cannot be read; nothing is kept, so the next request
    // tries again. Null without a line for the empty name (no brush named).
    VoxelVolume* get(VoxFileCache& cache, PaletteStore& store, const TString& levelId, const TString& name);
    // The brush's sizes in its own axis order; false (outputs untouched) when it cannot be loaded.
    bool brushSize(VoxFileCache& cache, PaletteStore& store, const TString& levelId, const TString& name, int& x,
                   int& y, int& z);
    // Deletes every brush grid, so the next level reads its own.
    void clear();

    // A new grid of the given size, owned by the caller: "hole" fills every cell with the hole marker 255,
    // a name containing ".vox" repeats that brush (offset in cells, tinted and shifted by spec), anything
    // else is a plain fill of entry 1 = spec. A size of 0 or less on any axis, or a grid too big for a
    // volume (with a printed line), gives an empty 0 × 0 × 0 grid. Null only when the brush cannot be read.
    VoxelVolume* fillBox(VoxFileCache& cache, PaletteStore& store, const TString& levelId, int sizeX, int sizeY,
                         int sizeZ, const TString& brush, const TVec3& offset, const MaterialSpec& spec);
    // The most points an outline of fillPolygon may have: as many as a water's. Its rows cost the edges
    // that cross them, sorted: at most this many edges across 1,024 rows, a few tens of milliseconds.
    static constexpr int maxPolygonPoints = 4096;
    // A new grid, owned by the caller, of the outline (metres, in the plane of axis) extruded by extrude
    // cells and textured with the brush; origin gets the grid's corner in the outline's frame. Null when
    // the outline covers no column or row or extrude is 0 (the brush is then not read), when the grid
    // would be too big for a volume or the outline has more than maxPolygonPoints points (with a printed
    // line), or when the brush cannot be read.
    VoxelVolume* fillPolygon(VoxFileCache& cache, PaletteStore& store, const TString& levelId, int axis,
                             const TArray<TVec2>& outline, const TString& brush, const TVec3& offset, int extrude,
                             TVec3& origin);

private:
    THashMap<TString, VoxelVolume*> mBrushes;
};
