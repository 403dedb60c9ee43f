// voxel/VoxelVolume.h
// The voxel grid of one voxel shape: a box of cells, each a byte indexing one palette of the palette
// store (0 empty, 1..254 materials, 255 the hole marker, kept like any index). Cell (x, y, z) is element
// x + sizeX × (y + sizeY × z) and occupies [x, x + 1] × [y, y + 1] × [z, z + 1] × voxelSize in the
// volume's frame. Derived data: face flags (per cell: 0x80 solid, 0x01 -x, 0x02 +x, 0x04 -y, 0x08 +y,
// 0x10 -z, 0x20 +z exposed), the voxel count, the dominant index and an R8UI 3D texture of three levels
// (each axis padded to a multiple of 4; levels 1 and 2 hold the largest index of each 2 × 2 × 2 block).
// Whoever changes voxels runs updateFaceFlags and then uploadTexture; the operations here that change
// voxels (readState, trim, removeSmallIslands, mergeVoxelVolumes, replaceIndex) do neither.
// Threads: updateFaceFlags runs in collision-data tasks and removeSmallIslands in merge tasks on pool
// workers, one task per volume; they read the palette they are given, allocate, and touch only their own
// volume, so the palette store must not grow while they run. Texture operations and the destructor call
// OpenGL: main thread only.
#pragma once
#include "core/containers/TArray.h"

#include <cstddef>
#include <cstdint>

class BinaryReader;
class BinaryWriter;
class PaletteStore;
class TextureNamePool;
class TWorkStop;
struct GlFeatures;
struct Material;
struct Palette;
struct QueryFilter;
struct TAabb;
struct TMat3;
struct TTransform;
struct TVec3;

// A box of cells: lo inclusive, hi exclusive, per axis.
struct VoxelBox
{
    int lo[3] = {0, 0, 0};
    int hi[3] = {0, 0, 0};
};

class VoxelVolume
{
public:
    // Largest size of an axis (the GL's smallest guaranteed 3D texture size, and within the 16-bit cell
    // coordinates of the flood fills) and largest number of cells.
    static constexpr int maxAxis = 2048;
    static constexpr int64_t maxCells = int64_t(1) << 28;

    // Empty: sizes 0, voxel size 0.1, emissive scales 255, no arrays, no texture.
    VoxelVolume();
    // Makes a bindless handle non-resident, deletes the texture through the pool that named it, frees
    // both arrays.
    ~VoxelVolume();
    VoxelVolume(const VoxelVolume&) = delete;
    VoxelVolume& operator=(const VoxelVolume&) = delete;

    // The bytes a drawn grid of these sizes makes the process hold: the object, its cells and face flags,
    // and its texture's three levels of padded texels with the driver's records of it (a software
    // renderer keeps the texels in the process; a card's driver keeps a copy as well). 0 for no cells.
    static int64_t heldBytes(int sx, int sy, int sz);

    // Sets the sizes and replaces the cells by zeroed ones. False, with the volume left empty (sizes 0),
    // when a size is negative or above maxAxis, the cells exceed maxCells, or memory runs out.
    bool allocate(int sx, int sy, int sz);
    // The cell's index; 0 outside the grid.
    uint8_t getVoxel(int x, int y, int z) const;

    // The volume's palette and its material at index, from the store the volume's index points into.
    const Palette* palette(const PaletteStore& store) const;
    const Material* material(const PaletteStore& store, uint8_t index) const;
    // (0, 0, 0) to sizes × voxelSize.
    void localBounds(TAabb& out) const;
    // The product of the sizes is 0. A grid of zero cells with sizes is not empty.
    bool isEmpty() const;
    // Some cell is non-zero and not of the unphysical kind in the palette.
    bool hasSolidVoxel(const Palette& palette) const;
    bool hasAnyVoxel() const;
    // Every cell equal to from becomes to. A drawn volume follows with uploadTexture. A stop (null: none)
    // ends it early, some cells left as they were.
    void replaceIndex(uint8_t from, uint8_t to, TWorkStop* stop = nullptr);

    // Rebuilds faceFlags, voxelCount (every non-zero cell), seeThrough and dominantIndex (the index first to
    // reach the largest count; unchanged when no cell is non-zero) with the volume's palette. A stop (null:
    // none) ends it early with flags that only a whole rebuild takes for its own (the changed-box form below).
    void updateFaceFlags(const Palette& palette, TWorkStop* stop = nullptr);
    // The same result after only the cells of changed were altered since the flags were last built for
    // the current sizes: the flags of the cells within one cell of the box are rebuilt, the counts over
    // the whole grid. Without such flags it is the whole rebuild.
    void updateFaceFlags(const Palette& palette, const VoxelBox& changed);
    // Creates or refreshes the texture (re-used while the padded size stays; named by the pool;
    // immutable storage where the features offer it). With bindless (the game's flag) a new texture gets a
    // resident handle; a handle is made non-resident and zeroed before its texture goes. An empty volume
    // loses its texture. Main thread.
    void uploadTexture(TextureNamePool& names, const GlFeatures& features, bool bindless);

    // The run-length block of the scene file: sizes, then (for a non-empty grid) the byte count and
    // {run length - 1, index} pairs, then paletteIndex, voxelSize and the emissive scales.
    bool writeState(BinaryWriter& writer) const;
    // Reads the block. The data comes from files: sizes, runs (which must cover the grid exactly, in an
    // even byte count), the palette index (within paletteCount; an empty volume may keep 0) and the voxel
    // size (finite, above 0) are checked. On failure prints a line, returns false and leaves the volume
    // empty (construction values, texture untouched).
    bool readState(BinaryReader& reader, int paletteCount);

    // Shrinks the grid to the box of its non-zero cells; outOffset gets the box's lower corner in metres,
    // and outCorner, when set, in cells (0, 0, 0 when nothing was trimmed). False when the box is the whole
    // grid (nothing changes) or when no cell is non-zero (sizes become 0).
    bool trim(TVec3& outOffset, int* outCorner = nullptr);
    // Mass, centre of mass and inertia about it of the volume placed by frame, each cell weighing
    // voxelSize³ × density × its kind's density factor. No non-zero cell: all zeros. outMass may be null.
    void massProperties(const Palette& palette, const TTransform& frame, float density, TVec3& outCenterOfMass,
                        float* outMass, TMat3& outInertia) const;
    // Clears the 6-connected groups of fewer than min(N / 32, 64) cells, N the non-zero cells.
    // Cost: the cells of the grid.
    void removeSmallIslands();
    // What removeSmallIslandsAfterClear keeps of one volume between its calls.
    struct IslandSearch
    {
        bool searched = false;
        int64_t nonZero = 0;
    };
    // removeSmallIslands after clearedCount cells within cleared became 0, for a run of clears of one
    // volume that nothing else changes in between (a body's merge): the same cells go. The first call
    // searches the whole grid; each later one only the cells within 65 of the cleared box. A stop (null:
    // none) ends it early, islands left, and the search no longer holds for later calls.
    void removeSmallIslandsAfterClear(IslandSearch& search, const VoxelBox& cleared, int64_t clearedCount,
                                      TWorkStop* stop = nullptr);

    // Queries in the volume's frame, in metres, with the volume's palette from store. Directions are unit
    // vectors. Output pointers may be null. A non-finite or zero direction, a non-finite origin, centre,
    // distance or radius finds nothing. Filters: only rejectTransparent is read (cells whose material's
    // alpha is below 1 count as empty). The sweep and the closest cell see solid cells (face flags, so
    // after updateFaceFlags); the segment and the count see every non-zero cell, unphysical ones included.
    // The first non-zero cell along the segment, walked cell by cell (at most sizeX + sizeY + sizeZ + 6
    // steps): its entry distance and the unit normal of the face crossed (along x when the ray starts in it).
    bool segmentQuery(const PaletteStore& store, const TVec3& origin, const TVec3& direction, float maxDistance,
                      float* outDistance, TVec3* outNormal, const QueryFilter& filter, Material* outMaterial) const;
    // The first solid cell, taken as the sphere of radius voxelSize / 2 at its centre, that a sphere of
    // radius moved along the ray touches at a distance in (0, maxDistance]. outDistance gets the distance,
    // or 3.4028235e38 on a miss; point and normal (restricted to open faces) are written on a hit only.
    bool sphereSweep(const PaletteStore& store, float radius, const TVec3& origin, const TVec3& direction,
                     float maxDistance, float* outDistance, TVec3* outPoint, TVec3* outNormal,
                     const QueryFilter& filter, Material* outMaterial) const;
    // The solid cell whose centre lies nearest to point, closer than maxDistance; ties go to the lowest z,
    // then y, then x.
    bool closestVoxel(const PaletteStore& store, const TVec3& point, float maxDistance, float* outDistance,
                      TVec3* outCenter, const QueryFilter& filter, Material* outMaterial) const;
    // The non-zero cells whose centres lie strictly inside the sphere.
    int countVoxelsInSphere(const TVec3& center, float radius) const;
    // Recolours non-zero cells whose centres lie strictly inside the sphere, each with probability amount
    // (draws from the calling thread's generator), through the palette's tint tables: mode 0 yellow by
    // closeness × amount, 1 dark by closeness with noise (fire), 2 the first dark level, 3 the hole marker
    // 255 (the texture keeps the old index). When a cell changed, level 0 of the texture is replaced over
    // the box of visited cells; a volume without a current texture (none, or not matching the grid's
    // padded size) skips that upload. Face flags and counts are not touched. Main thread.
    void paintSphere(const PaletteStore& store, const TVec3& center, float radius, int mode, float amount);
    // Hole cutting (cost: one pass over the grid, plus the cells within softRadius). Cells whose noisy
    // distance from localCenter (metres, the volume's frame) is below the radius their material's hardness
    // allows (soft for hardness 0, medium for 1, hard for 2; 3 never) are removed; removedCount gets their
    // number. Removed cells in the 0.175 m rim shell inside a radius vanish; the others go to the debris
    // grid (the cells of carveBox(localCenter, softRadius), untrimmed: its cell (0, 0, 0) is the box's lo
    // corner), sliced by trunc(2 × softRadius) (at most 8) random planes through the
    // centre that clear 0.1 m on each side. Returns the debris grid, owned by the caller, or null when no
    // debris is left; when every non-zero cell would be debris, the cells stay and null is returned with
    // removedCount still set. A non-finite centre, an unknown palette or a failed allocation removes
    // nothing (null, count 0); a negative or NaN radius counts as 0. Face flags and texture untouched.
    VoxelVolume* carveSphere(const PaletteStore& store, const TVec3& localCenter, float softRadius,
                             float mediumRadius, float hardRadius, int& removedCount);
    // Clears, in one pass in storage order, every non-zero cell none of whose face neighbours inside the
    // grid is non-zero (cells cleared earlier in the pass count as empty). Returns the cells cleared.
    int removeIsolatedVoxels();
    // The same within box only: for a grid whose non-zero cells all lie in box it is the whole pass, and
    // after a carve it clears what the carve left alone, but no lone cell that was there before.
    int removeIsolatedVoxels(const VoxelBox& box);
    // The cells carveSphere looks at for localCenter and softRadius, clamped to the grid; empty (hi not
    // above lo) when the centre cannot be placed.
    VoxelBox carveBox(const TVec3& localCenter, float softRadius) const;
    // A new volume with this one's sizes, voxelSize and paletteIndex, every cell 0, no texture; null when
    // the cells cannot be allocated.
    VoxelVolume* cloneEmpty() const;
    // normal with each component that points through a buried face of cell (x, y, z) zeroed, normalised;
    // unchanged outside the grid or without face flags.
    TVec3 restrictNormal(int x, int y, int z, const TVec3& normal) const;

    int32_t sizeX = 0, sizeY = 0, sizeZ = 0;
    uint8_t* voxels = nullptr;
    uint8_t* faceFlags = nullptr;
    float voxelSize = 0.1f;
    // The padded sizes of the texture; 0 without one.
    uint16_t textureSize[3] = {};
    uint8_t emissiveScale[8] = {255, 255, 255, 255, 255, 255, 255, 255};
    uint64_t textureHandle = 0;
    uint32_t texture = 0;
    float textureResolution[3] = {};
    int32_t paletteIndex = 0;
    uint8_t dominantIndex = 0;
    int32_t voxelCount = 0;
    // Some non-zero cell's material has alpha below 1 (built with voxelCount): the drawing program walks
    // through such cells a voxel at a time on half the pixels, which the drawing budget charges.
    bool seeThrough = false;
    // The pool the texture's name came from, which deletes it.
    TextureNamePool* textureOwner = nullptr;

    // The sizes the face flags were last built for.
    int32_t flagSize[3] = {};

private:
    void release();
    void releaseTexture();
    // voxelCount, seeThrough (by palette) and dominantIndex from four histograms of the cells.
    void takeCounts(const uint32_t counts[4][256], const Palette& palette);
    // The exposed-face bits of the cells of a box from the solid bits of them and their neighbours.
    // False when stop ended it early.
    bool exposeFaces(int x0, int x1, int y0, int y1, int z0, int z1, TWorkStop* stop = nullptr);
};

// The ray origin + t × direction against the sphere of radius radiusA + radiusB at center: false when the
// line misses it. outT (when given) gets the entry parameter, negative for a ray starting inside.
bool raySphereHit(const TVec3& origin, const TVec3& direction, float radiusA, const TVec3& center, float radiusB,
                  float* outT);
// The distance of x from the line through p along the unit direction.
float pointLineDistance(const TVec3& p, const TVec3& direction, const TVec3& x);

// The first byte is 0 and every following one equals it (true for n = 0).
bool isAllZero(const uint8_t* bytes, uint64_t n);
// The ragged rim of holes, for a cell at offset (dx, dy, dz) cells from the hole's centre cell: the cell
// counts as inside a hole of radius r when its distance is below outOffset + outFactor × r. outFactor
// lies in 0.75 ± 0.2 (never below 0.55), outOffset in 0..0.05 m.
void holeNoise(int64_t dx, int64_t dy, int64_t dz, float& outOffset, float& outFactor);
// The hardness of each palette index's kind (3, never breaks, for an unknown kind).
void hardnessTable(const Palette& palette, uint8_t out[256]);
// The index of the first non-zero byte of bytes[0 .. n), or n; eight bytes at a time over zeros.
size_t firstNonZeroByte(const uint8_t* bytes, size_t n);
// Called when a voxel script has handed its finished volume on; does nothing.
void hookVolumeFinished(VoxelVolume* volume);

// A new volume, owned by the caller, with every part resampled into one grid of 0.1 m cells in target's
// frame (later parts overwrite earlier ones) and a palette merged from theirs, added to store. outOffset is
// the grid's origin relative to target.position. An empty list gives an empty volume and offset 0; a grid
// too large for allocate gives an empty volume too (with a line saying so).
VoxelVolume* mergeVoxelVolumes(PaletteStore& store, const TArray<VoxelVolume*>& parts,
                               const TArray<TTransform>& transforms, const TTransform& target, TVec3& outOffset);
