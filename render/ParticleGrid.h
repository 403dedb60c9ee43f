// render/ParticleGrid.h
// Uniform grid of 4 m cells over the level's box that finds the overlapping pairs of a particle system in
// one pass. Each step every particle is inserted into its home cell and copied into the up to seven
// neighbouring cells its reach touches (toward the nearest faces); counting, prefix sums and a fill then
// lay the entries out cell after cell, and each home entry is tested against the later entries of its
// cell. With radii up to maxRadius every overlapping pair is reported exactly once, from the home cell of
// the first-inserted particle, that particle first, as long as no cell is crowded: a particle takes at
// most maxPartners pairs from its home cell, found among the maxScanned entries after its own. Owned by a
// ParticleSystem with interaction.
// Limits: a full system gathered at one point (a script can put it there) thus gives at most
// maxPartners pairs a particle (4,194,240 pairs, 34 MB, for 65,535 particles) and maxScanned tests a
// particle, where it would give two billion of both.
// Cost: a rebuild is linear in the particles plus the pair tests inside cells; storage is kept between
// steps. The pair tests may run on a worker pool, in fixed runs of cells whose lists are joined in cell
// order, so the pairs and their order never depend on the number of workers.
// Threads: main thread (build hands the pair tests to the pool given and waits for them).
#pragma once
#include "core/containers/TArray.h"
#include "core/math/TVec3.h"
#include "core/threads/TTask.h"

#include <cstdint>

class TThreadPool;

struct ParticlePair
{
    int32_t first = 0;
    int32_t second = 0;
};

class ParticleGrid
{
public:
    // Bit 31 of an entry's index marks a copy placed in a neighbouring cell.
    static constexpr uint32_t copyBit = 0x80000000u;
    // A particle uses at most 64 partners a step (Particle::maxNeighbours), so more pairs than that from
    // its home cell could only stand in for partners already full.
    static constexpr int maxPartners = 64;
    static constexpr int maxScanned = 2048;

    // Cells of 4 × maxRadius over boxMin..boxMax, at least one per axis (an empty or inverted box gives a
    // single cell); the cell table zeroed.
    ParticleGrid(const TVec3& boxMin, const TVec3& boxMax, float maxRadius);

    // Empties records, entries and pairs and zeroes the touched cells: the start of a step.
    void reset();
    // Registers one particle. A position outside the box, or not finite, is not registered.
    void insert(const TVec3& position, float radius, int index);
    // One more entry in cell; a cell counted for the first time joins touched.
    void countInCell(int cell);
    // Lays the entries out and appends every overlapping pair to pairs; the pair tests run on pool when
    // one is given (the same pairs in the same order as without).
    void build(TThreadPool* pool = nullptr);
    // Appends the particle index of every entry of the cell containing point; nothing outside the grid.
    void collect(const TVec3& point, TArray<int>& out) const;
    // The cell containing point, or -1 outside the grid (or for a position that is not finite).
    int cellOf(const TVec3& point) const;

    // Cell starts and counts are 32-bit: a step's entries exceed 65,535 well below the particle cap.
    struct GridCell
    {
        uint32_t start = 0;
        uint32_t count = 0;
    };
    struct GridRecord
    {
        TVec3 position;
        float radius = 0.0f;
        int32_t index = 0;
        int32_t home = 0;
        int32_t stepX = 0, stepY = 0, stepZ = 0;  // ±1, ±strideY, ±strideZ or 0
    };
    struct GridEntry
    {
        TVec3 position;
        float radius = 0.0f;
        uint32_t index = 0;  // with copyBit on copies
    };

    TVec3 origin;
    int32_t cellsX = 1, cellsY = 1, cellsZ = 1;
    float cellSize = 4.0f;
    float maxRadius = 1.0f;
    int32_t strideZ = 1;
    int32_t strideY = 1;
    TArray<GridCell> cells;
    TArray<GridRecord> records;
    TArray<GridEntry> entries;
    TArray<float> entryX, entryY, entryZ, entryRadius;  // the entries' positions and radii, for the pair tests
    TArray<int32_t, 256> touched;
    TArray<ParticlePair, 256> pairs;

private:
    // The pair tests of a run of touched cells, firstTouched .. endTouched - 1.
    class PairTask : public TTask
    {
    public:
        void run() override;

        const ParticleGrid* grid = nullptr;
        int firstTouched = 0, endTouched = 0;
        TArray<ParticlePair> pairs;
    };
    // The touched cells are split into at most this many runs, whatever the pool.
    static constexpr int pairTaskCount = 32;

    // Calls visit for the home cell and every cell reached by a combination of the record's steps.
    template <class Visit>
    static void forEachCell(const GridRecord& record, Visit visit);
    // Appends the overlapping pairs of one cell, in entry order.
    template <class Pairs>
    void pairsInCell(int32_t cell, Pairs& out) const;

    PairTask mPairTasks[pairTaskCount];
};
