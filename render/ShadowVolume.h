// render/ShadowVolume.h
// The level's voxel occupancy: one R8UI 3D texture over the level box (centred on x and z, its floor at
// y = 0) that the lighting, fog and reflection shaders trace rays through instead of the shapes.
// Layout: level-0 texel (i, j, k) covers origin + (i, j, k) × texelSize to that point + texelSize; its bit
// bx + 2 by + 4 bz is set when that octant (0 lower, 1 upper half per axis) holds opaque matter. A level-1
// texel has bit dx + 2 dy + 4 dz set when level-0 texel (2i + dx, 2j + dy, 2k + dz) is not zero; level 2
// is made from level 1 the same way. Levels 3 and above are allocated and never written. The border reads
// as empty.
// Refills run as ShadowTask objects on the Game's worker pool, one per box (5 m slabs along z for the whole
// volume); each rebuilds the bytes of its region from the Scene's occluder shapes, and finishTasks uploads.
// The refills of changed boxes are bounded whatever a level does: pieces of at most maxTaskTexels, at most
// refillTexelsPerUpdate texels an update, the rest waiting for the next ones, so their buffers stay
// within a few megabytes.
// Without a GL context (headless games) the tasks still run and nothing is uploaded.
// Threads: construction, queueing, finishTasks and destruction on the main thread; ShadowTask::run on the
// pool's workers while the main thread waits in finishTasks or only reads the shapes.
#pragma once
#include "core/containers/TArray.h"
#include "core/geometry/TAabb.h"
#include "core/math/TVec3.h"
#include "core/memory/TByteBuffer.h"
#include "core/threads/TTask.h"

#include <climits>
#include <cstdint>

class PaletteStore;
class VoxelWorld;
class TThreadPool;
class TWorkStop;

// What a volume is given by its owner: the palettes its shapes' voxels index (null: no voxel is
// rasterised), the workers of its refills (null: they run on the calling thread), and whether a GL context
// is current, which keeps the texture.
struct ShadowVolumeServices
{
    const PaletteStore* palettes = nullptr;
    TThreadPool* pool = nullptr;
    bool withGl = false;
};

class ShadowVolume
{
public:
    // Most texels of the whole volume: a task's region never holds more, so its byte counts stay within
    // int, and the host copy of the GL texture stays within a few hundred MiB.
    static constexpr int64_t maxTexels = int64_t(1) << 28;
    // Bounds of updateBoxes: the texels one call rebuilds (a moving body of a few metres needs some
    // thousands, so ordinary levels never wait), the texels of one of its tasks, and the regions that may
    // wait before they become their union.
    static constexpr int64_t refillTexelsPerUpdate = int64_t(8) << 20;
    // The whole refill goes a batch of slabs of at most this many texels at a time (one slab at least):
    // its buffers, held until uploaded, stay within some 40 MB whatever the volume's size.
    static constexpr int64_t refillTexelsPerBatch = int64_t(32) << 20;
    static constexpr int64_t maxTaskTexels = int64_t(1) << 21;
    static constexpr int maxWaitingRegions = 64;

    // Level-0 texels [lo, hi) on each axis, multiples of 4.
    struct TexelRegion
    {
        int lo[3] = {0, 0, 0};
        int hi[3] = {0, 0, 0};
    };

    // The refill of one world box: run rasterises on a worker, upload writes the region into the bound
    // texture. The volume's task list owns the tasks; moving one takes its bytes.
    class ShadowTask : public TTask
    {
    public:
        ShadowTask() = default;
        ShadowTask(ShadowTask&& other) noexcept;
        ShadowTask& operator=(ShadowTask&&) = delete;
        ShadowTask(const ShadowTask&) = delete;
        ShadowTask& operator=(const ShadowTask&) = delete;
        ~ShadowTask() override = default;

        // Sets the 4-aligned region around box (unless regionGiven), zeroes its bytes, sets the octant bits
        // of every opaque voxel and the sample bits of every sphere hull found there, then builds levels 1
        // and 2. A box outside the volume (or not finite) gives an empty region and no bytes.
        void run() override;
        // Writes the three levels of the region into the bound GL_TEXTURE_3D; nothing for an empty region.
        // Leaves the unpack alignment at 1.
        void upload() const;

        const VoxelWorld* scene = nullptr;  // the level whose occluder shapes fill the region
        ShadowVolume* volume = nullptr;
        TWorkStop* stop = nullptr;  // ends the rasterising early, the region left empty (null: none)
        TAabb box;  // the world box asked for
        bool regionGiven = false;  // the region below is set by the volume, box is its world box
        // Level 0 (W × H × D bytes), then level 1 (W/2 × H/2 × D/2), then level 2; x fastest, then y, then z.
        TByteBuffer data;
        int32_t regionX = 0, regionY = 0, regionZ = 0;  // first level-0 texel, multiples of 4
        int32_t regionWidth = 0, regionHeight = 0, regionDepth = 0;  // multiples of 4, possibly 0
    };

    // sizeX × sizeY × sizeZ texels of texelSize metres, each size rounded up to a multiple of 4, with origin
    // (-sizeX × t / 2, 0, -sizeZ × t / 2). Sizes come from level data: each is clamped to 4 .. the GL's
    // largest 3D texture (2048 without a context) and the product to maxTexels, and a texel size that is
    // not a finite positive number becomes 0.2; a clamp prints one warning. Allocates the texture's every
    // level without data when the services say a GL context is current.
    ShadowVolume(int sizeX, int sizeY, int sizeZ, float texelSize,
                 const ShadowVolumeServices& services = ShadowVolumeServices());
    // Deletes the texture, then the tasks' buffers and the list's storage.
    ~ShadowVolume();
    ShadowVolume(const ShadowVolume&) = delete;
    ShadowVolume& operator=(const ShadowVolume&) = delete;

    // origin .. origin + size × texelSize.
    TAabb& getBounds(TAabb& out) const;
    // Queues the refill of the whole volume: slabs 5 m thick along z over the full x and y extent, the
    // first refillTexelsPerBatch texels of them; finishTasks refills the rest a batch at a time. A stop
    // (null: none) ends the refill early, its tasks looking at it as they go and finishTasks between
    // batches and while it waits for them: what was not refilled stays empty.
    void updateAll(const VoxelWorld* scene, TWorkStop* stop = nullptr);
    // Queues the refill of each box's region (regionOfBox) after the regions still waiting, in list order:
    // a region within one that waits is dropped, and past maxWaitingRegions they become their union. The
    // front regions go as tasks, slabs along z of at most maxTaskTexels, until refillTexelsPerUpdate texels
    // are queued; the rest waits for the next call, with one line the first time. A box outside the volume
    // is an empty task.
    void updateBoxes(const VoxelWorld* scene, const TArray<TAabb>& boxes);
    // Regions wait for a later updateBoxes (which may be given no boxes).
    bool refillsWaiting() const;
    // The 4-aligned texels around box with a texel of margin, within the volume (empty outside it).
    TexelRegion regionOfBox(const TAabb& box) const;
    // Waits for the pool (all of its work, not only these tasks), uploads every task's region in list order,
    // grows the matter box by the level-2 cells of each region that hold something, and empties the list,
    // keeping its storage; then the same for each further batch of a whole refill. False when the whole
    // refill's stop ended it: the list emptied, nothing more uploaded, no batch waiting.
    bool finishTasks();
    // The matter box in metres from origin (empty, min = max = 0, before anything was found): past it the
    // volume reads empty, so a trace can stop where its ray leaves it.
    void getMatterBox(TVec3& outMin, TVec3& outMax) const;

    ShadowVolumeServices services;  // given at construction
    uint32_t texture = 0;  // the GL name; 0 without a render context
    TVec3 origin;          // world position of the minimum corner of texel (0, 0, 0)
    int32_t sizeX = 0, sizeY = 0, sizeZ = 0;  // level-0 texels, multiples of 4
    float texelSize = 0.0f;                   // metres
    TArray<ShadowTask> tasks;                 // the update under way; empty between updates
    // Level-0 texels [matterLow, matterHigh) on each axis, 4-aligned: every level-2 cell that has held
    // matter since the volume was made (it never shrinks, so it holds all matter there is). Empty while
    // matterLow > matterHigh.
    int32_t matterLow[3] = {INT32_MAX, INT32_MAX, INT32_MAX};
    int32_t matterHigh[3] = {0, 0, 0};

private:
    // Appends a task for each box, then adds each to the pool (or runs it here without one): the list must
    // be complete first, since growing it moves the tasks.
    void queue(const VoxelWorld* scene, const TAabb* boxes, int count);
    // Adds the listed tasks to the pool, or runs them here without one.
    void runTasks();
    // Queues the next slabs of a whole refill, up to refillTexelsPerBatch texels.
    void queueSlabBatch();
    // Grows the matter box by the level-2 cells of the task's region that are not zero.
    void growMatterBox(const ShadowTask& task);

    TArray<TAabb> mWaitingSlabs;          // the slabs of a whole refill not yet queued, in order
    const VoxelWorld* mSlabsScene = nullptr;  // the level they are refilled from
    TWorkStop* mStop = nullptr;               // the whole refill's stop, until finishTasks ends it
    TArray<TexelRegion> mWaitingRegions;  // what updateBoxes has still to refill, front first
    bool mSpreadNoted = false;            // the line of a refill spread over frames was printed
};
