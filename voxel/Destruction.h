// voxel/Destruction.h
// Hole cutting and what follows it, one object per Scene (made with it as its VoxelWorld). makeHole removes the
// voxels of a noisy sphere by material hardness, turns the removed material into small dynamic debris
// bodies, repairs the cut shapes, splits what fell apart into separate shapes and bodies, wakes and
// re-weighs the touched bodies, records the changed box and plays a break sound.
// Cost: each cut shape's grid is walked a few times (carve, isolated cells, island fill, face flags); the
// island fill keeps a byte copy of the grid, a stack and a list of runs, all reused between calls. A grid
// that falls into many islands costs its cells once more, however many islands there are: each island
// moves into a grid of its own box, never one of the whole grid's size.
// Threads: main thread only, with no physics jobs in flight; not re-entrant (the stack is shared).
#pragma once
#include "core/containers/TArray.h"
#include "core/geometry/TAabb.h"
#include "core/math/TVec3.h"

#include <cstdint>

struct VoxelBox;

class Body;
class Entity;
class Shape;
class VoxelVolume;
class VoxelWorld;
struct Palette;

// A cell of the island flood fill: the grids' axes stay within 16 bits (VoxelVolume::maxAxis).
struct VoxelCoord
{
    uint16_t x, y, z;
};

// A run of cells x0..x1 of row (y, z) that the island fill took.
struct VoxelRun
{
    uint16_t x0, x1, y, z;
};

// An island moved out of a grid into a grid of its own box: corner is the cell of the source grid that the
// island grid's cell (0, 0, 0) was.
struct VoxelIsland
{
    VoxelVolume* volume;
    VoxelCoord corner;
};

class Destruction
{
public:
    // Split regions grow by this much on every side per touched body (metres).
    static constexpr float RegionGrowthXZ = 10.0f;
    static constexpr float RegionGrowthY = 20.0f;
    // A split-off body lighter than this (kg) gets a small random spin so it tumbles as it falls.
    static constexpr float SpinMassLimit = 1000.0f;
    // Break sound classes by removed cells: small up to the first, medium up to the second.
    static constexpr int BreakSoundSmall = 150;
    static constexpr int BreakSoundMedium = 500;

    // Debris bodies (small dynamic ones) the scene may hold: past it a cut's removed material is not
    // turned into bodies but simply goes, as do pieces split off that would be debris, a body that a cut
    // shrinks to debris size keeps the not-debris flag, and debris is no longer cut (which would split
    // it into more); one line until debrisCapPrinted is cleared (a new level).
    // A few thousand debris bodies cost a physics step some milliseconds; ten thousand, seconds.
    static constexpr int maxDebrisBodies = 2048;

    explicit Destruction(VoxelWorld* world) : world(world) {}

    // Cuts a sphere out of the voxel world: soft material within softRadius, medium within mediumRadius,
    // hard within hardRadius; only onlyBody when it is set; bodies or shapes tagged "unbreakable" never.
    // New debris bodies are appended to outDebris when it is set (bodies split off are not). Radii that
    // are negative or NaN count as 0; a non-finite centre or soft radius cuts nothing.
    void makeHole(Body* onlyBody, const TVec3& center, float softRadius, float mediumRadius, float hardRadius,
                  bool playSound, TArray<Body*>* outDebris);

    // Leaves the 6-connected island holding the first non-zero cell (storage order) in volume and moves
    // every other island into a new grid of the island's own box (voxel size and palette of volume),
    // appended to out with its corner in the order found; volume keeps its sizes. An empty grid moves
    // nothing. False when the work copy or an island grid cannot be had: the islands not yet moved stay.
    bool splitVolumeIslands(VoxelVolume* volume, TArray<VoxelIsland>& out);
    // Groups the body's shapes into islands of touching shapes and moves islands into new bodies
    // (appended to out): for a dynamic body every island but the one with the largest grid; for a static
    // one the islands that touch no other static body and lie strictly inside region. Nothing is
    // refreshed. A body with more shapes than an island graph holds is left whole.
    void splitBody(const TAabb& region, Body* body, TArray<Body*>& out);
    // A new top-level body (flag split-off) with source's poses, velocities, dynamic state and, when
    // source has "inherittags", its tags. No mass or bounds until the caller refreshes it.
    Body* newBodyLike(const Body* source);
    // Re-targets the joints and lights of cut after it was split into cut and pieces: each goes to the
    // last piece nearer to its point than cut; a joint near neither is detached from cut, a light stays.
    void moveAttachments(Shape* cut, TArray<Shape*>& pieces);

    // The strength-based variant: one radius, cells whose hardness is below strength, dynamic bodies
    // wholly inside the box fractured along their principal axes; the resulting small bodies go to out.
    void makeHoleByStrength(int strength, Body* body, const TVec3& center, float radius, bool playSound,
                            TArray<Body*>* out);
    // Cuts every breakable body in the box (except those under a wheel) and appends the debris bodies
    // made to outDebris.
    void carveBodies(int strength, Body* onlyBody, const TVec3& center, float radius, bool playSound,
                     TArray<Body*>& outDebris);
    // The strength carve of one grid; returns the debris grid (owned by the caller) or null.
    VoxelVolume* carveSphereByStrength(VoxelVolume* volume, int strength, const TVec3& localCenter, float radius,
                                       int& removedCount);
    // Cuts body with one plane through its centre of mass across its weakest principal axis; every
    // resulting body (the body itself last) is appended to out. Always true.
    bool fractureBody(Body* body, TArray<Body*>& out);

    VoxelWorld* world;
    TArray<VoxelCoord, 0> stack;  // the island fill's work stack, kept for its buffer
    TArray<uint8_t, 0> marks;     // the island fill's copy of the grid (visit marks), kept likewise
    TArray<VoxelRun, 0> runs;     // the runs of the island being moved, kept likewise
    // The passes after a carve run over the whole grid instead of the carved region, and the debris goes
    // through a grid of the cut grid's size instead of the carved box's: the same result, slower; kept as
    // the reference the region passes are checked against.
    bool wholeGridPasses = false;
    bool debrisCapPrinted = false;
    // Past the level's account (LevelAccount::passed) a cut still cuts, which gives bytes back, but makes
    // nothing more: the material cut away vanishes, as past the debris room, and what falls apart stays
    // in the shape it was part of, moving with its body; a body is not fractured. One line until this is
    // cleared (a new level).
    bool contentPassedPrinted = false;

private:
    // At the start of a cut: counts the debris bodies the scene can still take, and when it can take
    // none, leaves the shapes of debris bodies out of the cut.
    void takeDebrisRoom(TArray<Shape*>& shapes);
    // One more debris body when there is room; otherwise false, with the line.
    bool takeOneDebris();
    // A body split off a cut one falls free; past the room, one small enough to be debris goes at once.
    void freeSplitOff(Body* body);
    // After a cut: a touched body the cut shrank into debris takes one more debris; past the room it
    // keeps the not-debris flag on its shapes.
    void countShrunkBody(Body* body, bool wasDebris);
    int mDebrisRoom = 0;
    // The level's account had passed its cap when the cut began (takeContentRoom).
    bool mContentPassed = false;
    // Reads the account of entity's level into mContentPassed, with the line the first time it passed.
    void takeContentRoom(const Entity* entity);
    // Moves the cells of runs (one island, lo..hi its box) out of volume into a new grid of that box,
    // appended to out; false (nothing moves) when the grid cannot be allocated.
    bool moveRuns(VoxelVolume* volume, const VoxelCoord& lo, const VoxelCoord& hi, TArray<VoxelIsland>& out);
    // Each solid island of debris (which it takes; its cell (0, 0, 0) is cell carved.lo of shape's grid)
    // becomes a dynamic debris body like shape's, appended to out when set; soundSet gets the sound
    // material of the last one.
    void makeDebrisBodies(Shape* shape, const Palette& palette, VoxelVolume* debris, const VoxelBox& carved,
                          TArray<Body*>* out, int& soundSet);
    // Marks a cut shape broken, makes the extra solid islands of its grid new shapes of its body, repairs
    // it and moves its attachments; true when the grid fell apart. changed, when given, holds every cell
    // altered since the shape's last refresh.
    bool repairCutShape(Shape* shape, const Palette& palette, const VoxelBox* changed);
};

// Bounds (current pose), mass, and for a dynamic body the wake of the sleeping bodies touching it.
void refreshBody(Body* body);
