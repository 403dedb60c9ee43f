// gameplay/NavigationVolume.h
// A byte grid laid over the level, every cell solid (1) or free (0), filled by rasterising the voxel
// shapes of the level's world on its worker pool; and NavigationQuery, an incremental A* search through it
// for a walkable route between two points, with the route smoothed and dropped onto the world's ground.
// Nothing in the game builds a volume yet: the Scene's pointer stays null until something does.
// Limits: at most maxCellsPerAxis cells per axis (cell coordinates are 16-bit). A search snaps its ends
// within shells of at most the grid's largest size and fails, never hangs, when no cell is walkable.
// Results do not depend on the number of workers: each slab task fills its own buffer and the buffers
// are copied back in task order on the calling thread.
// Threads: main thread; generate and update wait for their tasks.
#pragma once
#include "core/containers/TArray.h"
#include "core/containers/THashMap.h"
#include "core/geometry/TAabb.h"
#include "core/math/TVec3.h"
#include "core/threads/TTask.h"

#include <cfloat>
#include <cstdint>

class GameplayWorld;

class NavigationVolume
{
public:
    static constexpr int maxCellsPerAxis = 32767;

    // sizeX = int(width / cellSize) and so on, each clamped to 0..maxCellsPerAxis; centred in x and z,
    // starting at height 0. The cells are allocated and cleared.
    NavigationVolume(float width, float height, float depth, float cellSize);

    // Rebuilds the whole grid from world's shapes in slabs 5 m deep, one task each on its worker pool
    // (here when it has none); prints "Navigation volume generation: <seconds> s".
    void generate(const GameplayWorld& world);
    // Rebuilds the cells of the given world boxes (one task each); prints nothing.
    void update(const GameplayWorld& world, const TArray<TAabb>& boxes);

    // Solid cell; cells outside the grid are free.
    bool isSolid(int x, int y, int z) const;
    // Room to stand: inside the grid's inner part (not the outer layer nor the top four layers), solid
    // below, free itself, free with its four horizontal neighbours at y + 1 and y + 2, free at y + 3.
    bool isWalkable(int x, int y, int z) const;
    // Outside the grid's inner part (true), or the cell or the one above it solid.
    bool isBlocked(int x, int y, int z) const;
    // One of the five cells from (x, y, z) along (dx, dy, dz), itself included, is walkable: a jump lands.
    bool canReach(int x, int y, int z, int dx, int dy, int dz) const;
    // How many of the four horizontal neighbours are not walkable (0 to 4).
    float wallCount(int x, int y, int z) const;
    TVec3 cellCentre(int x, int y, int z) const;
    // Debug drawing: the grid's box, and a cross at each walkable cell (the first maxDrawnCells of them in
    // cell order, so that a large grid stays a debug view and not a frame's worth of lines), with the
    // world's renderer; nothing without one.
    static constexpr int maxDrawnCells = 20000;
    void draw(const GameplayWorld& world) const;
    // The cell of p, each coordinate truncated toward zero (and kept within -1 .. size, so a point far
    // outside or not finite maps just outside the grid).
    void cellOf(const TVec3& p, int out[3]) const;

    // Rasterises one block of the grid: the cells whose world box overlaps box, grown by one cell.
    class Task : public TTask
    {
    public:
        void run() override;
        // Writes the block into the volume's cells.
        void copyBack() const;

        const GameplayWorld* world = nullptr;
        NavigationVolume* volume = nullptr;
        TAabb box;
        TArray<uint8_t> cells;  // index x + sx × (y + sy × z) within the block
        int first[3] = {};
        int size[3] = {};
    };

    TVec3 origin;  // world position of the corner of cell (0, 0, 0)
    int sizeX = 0, sizeY = 0, sizeZ = 0;
    float cellSize = 1.0f;
    TArray<uint8_t> cells;  // 1 solid, 0 free; index x + sizeX × (y + sizeY × z)

private:
    // Runs the tasks on the pool (or here), then copies them back in order.
    void runTasks(const GameplayWorld& world, const TArray<TAabb>& boxes);
};

struct NavigationRequest
{
    TVec3 from;
    TVec3 to;
    float arriveRadius = 0.0f;     // 0: the exact goal cell
    float maxDistance = FLT_MAX;   // cells this far from the goal cell or farther are never added
};

struct NavigationNode
{
    int16_t cell[3] = {};
    float g = 0.0f;        // cost so far, penalties included
    float h = 0.0f;        // estimate to the target
    float penalty = 0.0f;  // extra cost of entering this cell
    int parent = -1;       // node index; -1 for the start
    int next = -1;         // next open node; -1 the end, -2 closed
    float airTime = 0.0f;  // distance through cells that are not walkable since the last walkable one
};

// A cell as a key of the search's hash map.
struct NavigationCell
{
    int16_t x = 0, y = 0, z = 0;
    uint64_t hash() const
    {
        return uint64_t(int64_t(x)) * 7703u + uint64_t(int64_t(y)) * 832631u + uint64_t(int64_t(z)) * 91369u;
    }
    bool operator==(const NavigationCell& o) const { return x == o.x && y == o.y && z == o.z; }
};

class NavigationQuery
{
public:
    // Idle, empty, lists reserved; without a world there is no volume and the route stays where the grid
    // puts it.
    NavigationQuery();
    // The same searching world's volume (null while it has none), the route dropped onto its ground and
    // drawn with its renderer. The world outlives the query.
    explicit NavigationQuery(const GameplayWorld& world);

    // Begins a search: snaps both ends to walkable cells. Without a volume, or when an end finds no
    // walkable cell, the search is over at once with failed set.
    void start(const NavigationRequest& r);
    // At most maxSteps expansions, fewer when the search ends (done; failed when no route exists).
    void run(int maxSteps);
    // Empties nodes, closed set and path; done.
    void reset();
    void getPoints(TArray<TVec3>& out) const { out = points; }
    // Debug drawing with the world's renderer: every node, the path's cells and the smoothed route.
    void draw() const;

    bool done = true;
    bool failed = false;
    TArray<int> path;       // node indices of the route, start first
    TArray<TVec3> points;   // the smoothed route in world coordinates
    NavigationVolume* volume = nullptr;
    NavigationRequest request;
    int16_t goalCell[3] = {};
    TArray<NavigationNode> nodes;
    THashMap<NavigationCell, int> closed;
    int openHead = -1;

private:
    const GameplayWorld* mWorld = nullptr;
    // The walkable cell of p or, searching cubic shells of growing radius, the first one near it.
    bool snap(const TVec3& p, int16_t out[3]) const;
    void expand(int index);
    void finish(int goalIndex);
    void smooth();
};
