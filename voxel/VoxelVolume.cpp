/*
 * Keeps a grid of one-byte palette indices (0 is an empty cell) and derives the rest from it: face
 * flags and cell statistics, a padded texture with two coarser levels, a run-length block for
 * saving, mass properties and merged grids. Cells lie with x running fastest, then y, then z, and
 * every loop and row copy relies on that layout. The derived data does not follow an edit: after
 * cells change, the face flags have to be updated and the texture uploaded again by further calls.
 * Long walks report their progress to a stop object and break off when it says so, which can leave
 * a partial result that the caller has to expect.
 */
#include "voxel/VoxelVolume.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/geometry/TAabb.h"
#include "core/math/TMat3.h"
#include "core/math/TTransform.h"
#include "core/memory/Memory.h"
#include "core/streams/TMemoryStream.h"
#include "core/streams/TOutputStream.h"
#include "core/system/Assert.h"
#include "core/system/Print.h"
#include "core/text/TString.h"
#include "core/threads/TWorkStop.h"
#include "graphics/GlFeatures.h"
#include "graphics/TVolumeTexture.h"
#include "graphics/TextureNamePool.h"
#include "voxel/PaletteStore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Top bit of a flag byte. The low six bits hold the open faces, so the solid bit can be read from
// a neighbour whether or not that neighbour's faces have been worked out yet.
constexpr uint8_t solidBit = 0x80;

int64_t cellCountOf(int sx, int sy, int sz)
{
    // Each side is widened before multiplying: 2000 x 2000 x 2000 is 8,000,000,000, which an int
    // cannot hold.
    return int64_t(sx) * int64_t(sy) * int64_t(sz);
}

// 0x80 for the indices whose cells are solid: not empty and not of the unphysical kind.
void solidTable(const Palette& palette, uint8_t out[256])
{
    // Index 0 is the empty cell whatever the palette stores there, so its material is not
    // consulted.
    out[0] = 0;
    for (int i = 1; i < 256; i++)
        out[i] = palette.materials[i].kind == MaterialUnphysical ? 0 : solidBit;
}

// The flag byte of a cell from its own byte and its six neighbours' (bit 7 of each is read).
inline uint8_t exposure(uint8_t self, uint8_t nx, uint8_t px, uint8_t ny, uint8_t py, uint8_t nz, uint8_t pz)
{
    // Moves each neighbour's inverted solid bit to a place of its own: -x to bit 0, +x to bit 1,
    // -y to bit 2, +y to bit 3, -z to bit 4, +z to bit 5.
    const uint8_t open = uint8_t((~nx & solidBit) >> 7 | (~px & solidBit) >> 6 | (~ny & solidBit) >> 5 |
                                 (~py & solidBit) >> 4 | (~nz & solidBit) >> 3 | (~pz & solidBit) >> 2);
    // self >> 7 is 1 or 0, and its negation is a mask of all ones or of zeros, so a cell that is
    // not solid gets 0 without a branch. A solid cell open only towards +x gets 0x80 | 0x02 =
    // 0x82.
    return uint8_t((solidBit | open) & -(self >> 7));
}

int padToFour(int size)
{
    // Rounds up to a multiple of four: 5 becomes 8, 8 stays 8 and 0 stays 0. Such a side can be
    // halved twice without a remainder, which the two coarser texture levels need.
    return (size + 3) & ~3;
}

// Halves a level of w × h × d texels in place: each texel of the next level takes the largest of its
// 2 × 2 × 2 block (an odd last index repeats the last texel). Every output texel lies at or before the
// first texel of its block, so it never overwrites one still to be read.
void reduceLevel(uint8_t* texels, int& w, int& h, int& d)
{
    // Sides from uploadTexture are multiples of four, so both halvings come out even: 12 becomes
    // 6, then 3. A side that has reached 1 stays 1.
    const int nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1, nd = d > 1 ? d / 2 : 1;
    uint8_t* out = texels;
    for (int z = 0; z < nd; z++) {
        const int z0 = 2 * z, z1 = 2 * z + 1 < d ? 2 * z + 1 : d - 1;
        for (int y = 0; y < nh; y++) {
            const int y0 = 2 * y, y1 = 2 * y + 1 < h ? 2 * y + 1 : h - 1;
            const uint8_t* rows[4] = {texels + int64_t(w) * (y0 + int64_t(h) * z0), texels + int64_t(w) * (y1 + int64_t(h) * z0),
                                      texels + int64_t(w) * (y0 + int64_t(h) * z1), texels + int64_t(w) * (y1 + int64_t(h) * z1)};
            for (int x = 0; x < nw; x++) {
                const int x0 = 2 * x, x1 = 2 * x + 1 < w ? 2 * x + 1 : w - 1;
                uint8_t largest = 0;
                for (const uint8_t* row : rows) {
                    largest = row[x0] > largest ? row[x0] : largest;
                    largest = row[x1] > largest ? row[x1] : largest;
                }
                *out++ = largest;
            }
        }
    }
    // The new sizes go back to the caller, so that a second call reads the buffer as the level
    // just made.
    w = nw;
    h = nh;
    d = nd;
}

// Level storage: a fresh texture without immutable storage gets each level allocated with its data.
void sendLevel(int level, int w, int h, int d, const uint8_t* texels, bool allocateLevel)
{
    TVolumeTextureBox box;
    box.width = w;
    box.height = h;
    box.depth = d;
    sendVolumeTextureLevel(level, box, texels, allocateLevel);
}

// A block from memAlloc, freed with the object.
struct Block
{
    // Asks for at least one byte, so a block of size 0 still owns an allocation and a null pointer
    // means only that memory ran out.
    explicit Block(uint64_t size) : bytes(static_cast<uint8_t*>(memAlloc(size > 0 ? size : 1))) {}
    ~Block() { memFree(bytes); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    // Passes ownership to the caller. The pointer is cleared so that the destructor does not free
    // what the new owner now holds.
    uint8_t* take()
    {
        uint8_t* taken = bytes;
        bytes = nullptr;
        return taken;
    }
    uint8_t* bytes;
};

// Expands the run pairs of a voxel block into cells. The grid grows only as runs arrive, so a block that
// claims a huge grid but carries little data costs little memory.
bool expandRuns(BinaryReader& reader, uint32_t byteCount, int64_t cells, Block& out)
{
    // The first allocation is at most 65536 bytes, whatever size the block claims. out.bytes is
    // overwritten here, so the caller must have emptied the block before.
    int64_t capacity = cells < 65536 ? cells : 65536;
    out.bytes = static_cast<uint8_t*>(memAlloc(uint64_t(capacity)));
    if (!out.bytes)
        return false;
    uint8_t piece[8192];
    int64_t filled = 0;
    // The pieces hold an even number of bytes and the caller has refused an odd byteCount, so a
    // pair of length and index is never split between two pieces.
    for (uint32_t done = 0; done < byteCount;) {
        const uint32_t size = byteCount - done < sizeof(piece) ? byteCount - done : uint32_t(sizeof(piece));
        if (!reader.readBytes(piece, size)) {
            printText("Voxel block: the runs are cut short\n");
            return false;
        }
        done += size;
        for (uint32_t i = 0; i < size; i += 2) {
            // The stored length is one less than the run: 0 stands for one cell and 255 for 256
            // cells, so a run is never empty.
            const int64_t run = int64_t(piece[i]) + 1;
            // Tested before anything is written, so that neither the growth below nor the memset
            // can pass the end of the grid.
            if (filled + run > cells) {
                printText("Voxel block: the runs overrun the grid\n");
                return false;
            }
            if (filled + run > capacity) {
                // At least doubles, but goes no further than the grid. With 65536 bytes, 65500
                // filled and a run of 200, 65700 are needed and 131072 proposed; a grid of 100000
                // cells gets 100000. The cap still covers the run, because the test above kept
                // filled + run within cells.
                const int64_t grown = capacity * 2 > filled + run ? capacity * 2 : filled + run;
                const int64_t next = grown < cells ? grown : cells;
                uint8_t* bigger = static_cast<uint8_t*>(memRealloc(out.bytes, int(capacity), int(next)));
                // The result goes into a pointer of its own, so that a null does not replace the
                // one the block has to free.
                if (!bigger) {
                    printText("Voxel block: out of memory\n");
                    return false;
                }
                out.bytes = bigger;
                capacity = next;
            }
            std::memset(out.bytes + filled, piece[i + 1], size_t(run));
            filled += run;
        }
    }
    // Runs that end early would leave the tail of the allocation unset, so the grid has to be
    // covered exactly.
    if (filled != cells) {
        printText(TString("Voxel block: the runs cover ") + (long long)filled + " of " + (long long)cells + " cells\n");
        return false;
    }
    return true;
}

} // namespace

VoxelVolume::VoxelVolume() = default;

VoxelVolume::~VoxelVolume()
{
    releaseTexture();
    memFree(voxels);
    memFree(faceFlags);
}

// Drops the cells and flags but keeps the texture, the palette index and the voxel size. The
// texture goes with the next uploadTexture of the empty grid, or with the destructor.
void VoxelVolume::release()
{
    memFree(voxels);
    memFree(faceFlags);
    voxels = nullptr;
    faceFlags = nullptr;
    sizeX = sizeY = sizeZ = 0;
}

void VoxelVolume::releaseTexture()
{
    // A handle outliving its texture would reach a shader.
    if (textureHandle != 0) {
        makeVolumeTextureNonResident(textureHandle);
        textureHandle = 0;
    }
    if (texture != 0) {
        // The name has to go back to the pool it came from, so that pool must live at least as
        // long as the volume's texture, the destructor included.
        TASSERT(textureOwner);
        textureOwner->deleteGlTexture(texture);
        texture = 0;
    }
}

int64_t VoxelVolume::heldBytes(int sx, int sy, int sz)
{
    const int64_t cells = cellCountOf(sx, sy, sz);
    if (cells <= 0)
        return 0;
    // Mesa's texture object, its three level images and the software renderer's record of the texture
    // with its aligned storage: a few kilobytes whatever the grid, which is what a small grid mostly costs.
    constexpr int64_t textureRecords = 3072;
    // Two blocks from the allocator with their headers.
    constexpr int64_t headers = 2 * 16;
    // The sum counts two bytes a cell (index and flags) and the padded texture with its levels at
    // an eighth and a sixty-fourth of the size. For 10 x 10 x 10 that is 2000 + 1728 + 216 + 27
    // bytes, besides the fixed parts.
    const int64_t padded = int64_t(padToFour(sx)) * padToFour(sy) * padToFour(sz);
    return int64_t(sizeof(VoxelVolume)) + headers + 2 * cells + padded + padded / 8 + padded / 64 + textureRecords;
}

// Replaces the grid by one of empty cells. The old cells go first, so a refused size or a failed
// allocation leaves an empty volume and not the former one. A size with a zero side is accepted
// and holds no memory.
bool VoxelVolume::allocate(int sx, int sy, int sz)
{
    release();
    // The sides are tested before the product, which is therefore taken only of sides already
    // known to be in range.
    if (sx < 0 || sy < 0 || sz < 0 || sx > maxAxis || sy > maxAxis || sz > maxAxis ||
        cellCountOf(sx, sy, sz) > maxCells) {
        printText(TString("A voxel grid of ") + sx + " x " + sy + " x " + sz + " cells is not allowed\n");
        return false;
    }
    const int64_t cells = cellCountOf(sx, sy, sz);
    if (cells > 0) {
        voxels = static_cast<uint8_t*>(memAlloc(uint64_t(cells)));
        if (!voxels) {
            printText("Out of memory for a voxel grid\n");
            return false;
        }
        std::memset(voxels, 0, size_t(cells));
    }
    // The sizes are set only once the memory is there, so a failure never leaves sizes that
    // describe a null grid.
    sizeX = sx;
    sizeY = sy;
    sizeZ = sz;
    return true;
}

uint8_t VoxelVolume::getVoxel(int x, int y, int z) const
{
    // Outside the grid reads as empty, so callers may probe past an edge. An empty volume has a
    // zero side and returns here before its null pointer is used.
    if (x < 0 || y < 0 || z < 0 || x >= sizeX || y >= sizeY || z >= sizeZ)
        return 0;
    // In a grid of 4 x 3 x 2, cell (1, 2, 1) is at 1 + 4 * (2 + 3 * 1) = 21.
    return voxels[x + int64_t(sizeX) * (y + int64_t(sizeY) * z)];
}

const Palette* VoxelVolume::palette(const PaletteStore& store) const
{
    return store.getPalette(paletteIndex);
}

const Material* VoxelVolume::material(const PaletteStore& store, uint8_t index) const
{
    return &store.getPalette(paletteIndex)->materials[index];
}

void VoxelVolume::localBounds(TAabb& out) const
{
    // The box runs from the grid's corner, not from its centre, and covers the whole grid in
    // metres, empty margins included.
    out = TAabb(TVec3(0.0f, 0.0f, 0.0f), TVec3(float(sizeX), float(sizeY), float(sizeZ)) * voxelSize);
}

bool VoxelVolume::isEmpty() const
{
    return cellCountOf(sizeX, sizeY, sizeZ) == 0;
}

// Unlike hasAnyVoxel, this passes over cells of the unphysical kind, so a grid made only of those
// gives false here and true there.
bool VoxelVolume::hasSolidVoxel(const Palette& palette) const
{
    uint8_t solid[256];
    solidTable(palette, solid);
    const int64_t cells = cellCountOf(sizeX, sizeY, sizeZ);
    for (int64_t i = 0; i < cells; i++)
        if (solid[voxels[i]])
            return true;
    return false;
}

bool VoxelVolume::hasAnyVoxel() const
{
    // An empty volume passes a null pointer with a count of zero, which isAllZero answers before
    // reading anything.
    return !isAllZero(voxels, uint64_t(cellCountOf(sizeX, sizeY, sizeZ)));
}

// Works in place, one stretch of cells after another. A stop between two stretches leaves the
// earlier ones replaced and the later ones as they were. Flags and counts are not refreshed.
void VoxelVolume::replaceIndex(uint8_t from, uint8_t to, TWorkStop* stop)
{
    const int64_t cells = cellCountOf(sizeX, sizeY, sizeZ);
    TWorkStop::Looks looks(stop);
    for (int64_t start = 0; start < cells; start += TWorkStop::cellsPerLook) {
        if (looks.walked(TWorkStop::cellsPerLook))
            return;
        const int64_t end = std::min(cells, start + TWorkStop::cellsPerLook);
        for (int64_t i = start; i < end; i++)
            if (voxels[i] == from)
                voxels[i] = to;
    }
}

void VoxelVolume::updateFaceFlags(const Palette& palette, TWorkStop* stop)
{
    // The grid may have changed its size since the last call, so the old flags are never reused
    // here. If the allocation fails the pointer stays null, which sends the next call for a
    // changed box back to this full rebuild.
    memFree(faceFlags);
    const int64_t cells = cellCountOf(sizeX, sizeY, sizeZ);
    faceFlags = static_cast<uint8_t*>(memAlloc(uint64_t(cells > 0 ? cells : 1)));
    voxelCount = 0;
    seeThrough = false;
    if (!faceFlags) {
        printText("Out of memory for the face flags of a voxel grid\n");
        return;
    }
    if (cells == 0)
        return;

    // Pass 1: the solid bit and the histogram. Four histograms break the dependency between
    // increments of one index in a run of equal cells.
    uint8_t solid[256];
    solidTable(palette, solid);
    uint32_t counts[4][256] = {};
    int64_t i = 0;
    TWorkStop::Looks looks(stop);
    for (; i + 4 <= cells; i += 4) {
        // The mask stands in for a remainder, which holds only while cellsPerLook is a power of
        // two. i moves in fours, so the look happens once per stretch, the first time before any
        // cell is read.
        if ((i & (TWorkStop::cellsPerLook - 1)) == 0 && looks.walked(TWorkStop::cellsPerLook)) {
            // A zero flag size marks the flags as unfinished: the overload for a changed box
            // compares it with the grid size and rebuilds everything.
            flagSize[0] = flagSize[1] = flagSize[2] = 0;
            return;
        }
        const uint8_t a = voxels[i], b = voxels[i + 1], c = voxels[i + 2], d = voxels[i + 3];
        faceFlags[i] = solid[a];
        faceFlags[i + 1] = solid[b];
        faceFlags[i + 2] = solid[c];
        faceFlags[i + 3] = solid[d];
        counts[0][a]++;
        counts[1][b]++;
        counts[2][c]++;
        counts[3][d]++;
    }
    for (; i < cells; i++) {
        faceFlags[i] = solid[voxels[i]];
        counts[0][voxels[i]]++;
    }
    // Needs only the histogram, so the counts are complete even when the second pass is stopped
    // and the flags are marked unfinished.
    takeCounts(counts, palette);

    // Pass 2: exposed faces from the neighbours' solid bits.
    if (!exposeFaces(0, sizeX, 0, sizeY, 0, sizeZ, stop))
        flagSize[0] = flagSize[1] = flagSize[2] = 0;
}

// Brings flags and counts up to date when only cells inside the changed box, whose upper bounds
// are exclusive, differ from the last update. A change outside the box would leave stale flags
// there.
void VoxelVolume::updateFaceFlags(const Palette& palette, const VoxelBox& changed)
{
    const int64_t cells = cellCountOf(sizeX, sizeY, sizeZ);
    // Flags that are absent, unfinished or made for another grid size cannot be patched, so these
    // cases take the full rebuild.
    if (!faceFlags || cells == 0 || flagSize[0] != sizeX || flagSize[1] != sizeY || flagSize[2] != sizeZ) {
        updateFaceFlags(palette);
        return;
    }
    // The counts still need every cell; reading them alone is much cheaper than rebuilding the flags,
    // and eight equal cells, the common case in a grid, count at once.
    uint32_t counts[4][256] = {};
    int64_t i = 0;
    for (; i + 8 <= cells; i += 8) {
        uint64_t word;
        std::memcpy(&word, voxels + i, 8);
        const uint8_t first = uint8_t(word);
        // The product repeats the byte eight times: 0x05 gives 0x0505050505050505. The comparison
        // therefore holds exactly when all eight cells are equal, in either byte order.
        if (word == first * 0x0101010101010101ull) {
            counts[0][first] += 8;
            continue;
        }
        for (int k = 0; k < 8; k++)
            counts[k & 3][voxels[i + k]]++;
    }
    for (; i < cells; i++)
        counts[0][voxels[i]]++;
    takeCounts(counts, palette);

    // The box may reach beyond the grid and is cut to it. If nothing is left the flags stay as
    // they are, while the counts above have been renewed anyway.
    const int x0 = std::max(changed.lo[0], 0), x1 = std::min(changed.hi[0], sizeX);
    const int y0 = std::max(changed.lo[1], 0), y1 = std::min(changed.hi[1], sizeY);
    const int z0 = std::max(changed.lo[2], 0), z1 = std::min(changed.hi[2], sizeZ);
    if (x0 >= x1 || y0 >= y1 || z0 >= z1)
        return;
    // The solid bits of the changed cells, then the faces of every cell beside one of them.
    uint8_t solid[256];
    solidTable(palette, solid);
    const int64_t row = sizeX, slice = int64_t(sizeX) * sizeY;
    // All solid bits of the box have to be written before any face is worked out, because
    // exposeFaces reads the neighbours' bits. This also wipes the old face bits, which the call
    // below fills in again.
    for (int z = z0; z < z1; z++)
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const int64_t at = x + row * y + slice * z;
                faceFlags[at] = solid[voxels[at]];
            }
    // A change alters the faces of the cells next to it, so the range grows by one on each side:
    // changed x from 3 up to 5 (exclusive) recomputes x from 2 up to 6. The cut to the grid keeps
    // the row pointers inside the flags.
    exposeFaces(std::max(x0 - 1, 0), std::min(x1 + 1, sizeX), std::max(y0 - 1, 0), std::min(y1 + 1, sizeY),
                std::max(z0 - 1, 0), std::min(z1 + 1, sizeZ));
}

// Derives voxelCount, seeThrough and dominantIndex from four partial histograms, which may be
// split in whatever way as long as they add up to the grid. A grid without a filled cell leaves
// dominantIndex as it was.
void VoxelVolume::takeCounts(const uint32_t counts[4][256], const Palette& palette)
{
    const int64_t cells = cellCountOf(sizeX, sizeY, sizeZ);
    uint32_t histogram[256];
    uint32_t largest = 0;
    int leaders = 0;
    for (int v = 0; v < 256; v++) {
        histogram[v] = counts[0][v] + counts[1][v] + counts[2][v] + counts[3][v];
        if (v == 0)
            continue;
        // A new largest count starts the number of leaders again at one; an equal count only adds
        // to it. More than one leader at the end means that dominantIndex so far is just the
        // lowest of the tied indices.
        if (histogram[v] > largest) {
            largest = histogram[v];
            leaders = 1;
            dominantIndex = uint8_t(v);
        } else if (histogram[v] == largest && largest > 0) {
            leaders++;
        }
    }
    voxelCount = int32_t(cells - histogram[0]);
    seeThrough = false;
    for (int v = 1; v < 256; v++)
        seeThrough = seeThrough || (histogram[v] > 0 && palette.materials[v].color.a < 1.0f);
    // For the cells 5 5 3 3 both indices count 2 and the loop above has chosen 3. The scan sees
    // the second 5 at the second cell, before 3 gets to two, and so settles on 5.
    if (leaders > 1) {
        // A tie goes to the index whose count reached the largest first, in storage order.
        uint32_t seen[256] = {};
        for (int64_t i = 0; i < cells; i++) {
            const uint8_t v = voxels[i];
            if (v != 0 && histogram[v] == largest && ++seen[v] == largest) {
                dominantIndex = v;
                break;
            }
        }
    }
}

// Recomputes the flags for x0 <= x < x1 and likewise for y and z. The range must lie inside the
// grid, and the solid bits must be right in it and in the cells around it. Returns false when
// stopped, with some rows done and others not.
bool VoxelVolume::exposeFaces(int x0, int x1, int y0, int y1, int z0, int z1, TWorkStop* stop)
{
    // Recorded before the work is finished; the full rebuild sets it back to zero when this call
    // reports a stop.
    flagSize[0] = sizeX;
    flagSize[1] = sizeY;
    flagSize[2] = sizeZ;
    // Each row is computed into a scratch row, so the loop reads and writes different memory; the solid
    // bits it reads are never changed.
    const int sx = sizeX, sy = sizeY, sz = sizeZ;
    const int64_t slice = int64_t(sx) * sy;
    TArray<uint8_t> scratch;
    // The first half stays zero and serves as the neighbour row outside the grid, so that faces on
    // the border count as open. The second half takes the results.
    scratch.resize(2 * sx);
    uint8_t* zeros = scratch.data();
    uint8_t* row = scratch.data() + sx;
    std::memset(zeros, 0, size_t(sx));
    TWorkStop::Looks looks(stop);
    for (int z = z0; z < z1; z++) {
        for (int y = y0; y < y1; y++) {
            if (looks.walked(x1 - x0))
                return false;
            uint8_t* c = faceFlags + int64_t(sx) * y + slice * z;
            const uint8_t* ny = y > 0 ? c - sx : zeros;
            const uint8_t* py = y + 1 < sy ? c + sx : zeros;
            const uint8_t* nz = z > 0 ? c - slice : zeros;
            const uint8_t* pz = z + 1 < sz ? c + slice : zeros;
            // The cells at the grid's ends along x have no neighbour on one side.
            const int inner0 = std::max(x0, 1), inner1 = std::min(x1, sx - 1);
            for (int x = inner0; x < inner1; x++)
                row[x] = exposure(c[x], c[x - 1], c[x + 1], ny[x], py[x], nz[x], pz[x]);
            // A row one cell wide has no neighbour on either side and is finished here; the test
            // last > 0 below keeps it from being computed a second time with a read before its
            // start.
            if (x0 == 0)
                row[0] = exposure(c[0], 0, sx > 1 ? c[1] : 0, ny[0], py[0], nz[0], pz[0]);
            const int last = sx - 1;
            if (x1 == sx && last > 0)
                row[last] = exposure(c[last], c[last - 1], 0, ny[last], py[last], nz[last], pz[last]);
            // Writing back leaves bit 7 of each cell as it was, so the next row and the next slice
            // still read the right solid bits from this one.
            std::memcpy(c + x0, row + x0, size_t(x1 - x0));
        }
    }
    return true;
}

void VoxelVolume::uploadTexture(TextureNamePool& names, const GlFeatures& features, bool bindless)
{
    // A grid without cells gives its texture up, and the zeroed size goes with having none.
    if (isEmpty()) {
        releaseTexture();
        textureSize[0] = textureSize[1] = textureSize[2] = 0;
        return;
    }
    const int px = padToFour(sizeX), py = padToFour(sizeY), pz = padToFour(sizeZ);
    // An existing texture is reused while the padded size is unchanged: a grid going from 9 to 11
    // cells along x stays at 12 texels and only has its contents replaced.
    const bool fresh = texture == 0 || textureSize[0] != px || textureSize[1] != py || textureSize[2] != pz;
    if (fresh) {
        releaseTexture();
        texture = names.allocTextureName();
        textureOwner = &names;
        // Three levels and no more, so that the texture is complete.
        setUpVolumeTexture(texture, 3);
        textureSize[0] = uint16_t(px);
        textureSize[1] = uint16_t(py);
        textureSize[2] = uint16_t(pz);
    } else {
        bindVolumeTexture(texture);
    }

    Block padded{uint64_t(px) * py * pz};
    if (!padded.bytes) {
        printText("Out of memory for a voxel texture\n");
        return;
    }
    // The texels beyond the grid must read as empty cells, so the whole block is cleared before
    // the rows are copied in.
    std::memset(padded.bytes, 0, size_t(int64_t(px) * py * pz));
    for (int z = 0; z < sizeZ; z++)
        for (int y = 0; y < sizeY; y++)
            std::memcpy(padded.bytes + int64_t(px) * (y + int64_t(py) * z),
                        voxels + int64_t(sizeX) * (y + int64_t(sizeY) * z), size_t(sizeX));
    textureResolution[0] = float(px);
    textureResolution[1] = float(py);
    textureResolution[2] = float(pz);

    const bool immutable = features.textureStorage;
    if (fresh && immutable)
        allocateVolumeTextureStorage(3, px, py, pz);
    sendLevel(0, px, py, pz, padded.bytes, fresh && !immutable);
    int w = px, h = py, d = pz;
    for (int level = 1; level <= 2; level++) {
        // Reduces the same buffer in place, so each level has to be sent before the next is made.
        // Taking the largest index means that a zero texel at level 1 stands for 2 x 2 x 2 empty
        // cells, and at level 2 for 4 x 4 x 4.
        reduceLevel(padded.bytes, w, h, d);
        sendLevel(level, w, h, d, padded.bytes, fresh && !immutable);
    }

    // Made once per texture, after all its levels have been given storage; a reused texture keeps
    // the handle it has.
    if (fresh && bindless)
        textureHandle = makeVolumeTextureResident(texture);
}

// Writes the three sizes, then, only for a grid with cells, a byte count and the run pairs, then
// palette index, voxel size and emissive scales. readState reads in this same order, so the two
// have to change together.
bool VoxelVolume::writeState(BinaryWriter& writer) const
{
    writer.writeInt32(sizeX);
    writer.writeInt32(sizeY);
    writer.writeInt32(sizeZ);
    const int64_t cells = cellCountOf(sizeX, sizeY, sizeZ);
    if (cells > 0) {
        // The byte count stands in front of the runs but is known only after them, so they are
        // gathered in memory first.
        TMemoryStream runs;
        uint8_t piece[8192];
        uint32_t used = 0;
        for (int64_t i = 0; i < cells;) {
            const uint8_t v = voxels[i];
            int64_t end = i + 1;
            const int64_t limit = i + 256 < cells ? i + 256 : cells;
            while (end < limit && voxels[end] == v)
                end++;
            // Length minus one has to fit in a byte, hence the limit of 256 cells a run: 300 cells
            // of index 7 become (255, 7) and (43, 7), for 256 + 44 cells.
            piece[used++] = uint8_t(end - i - 1);
            piece[used++] = v;
            if (used == sizeof(piece)) {
                runs.write(piece, used);
                used = 0;
            }
            i = end;
        }
        runs.write(piece, used);
        writer.writeUint32(uint32_t(runs.size()));
        writer.writeBytes(runs.data(), runs.size());
    }
    writer.writeInt32(paletteIndex);
    writer.writeFloat(voxelSize);
    const bool ok = writer.writeBytes(emissiveScale, sizeof(emissiveScale));
    // The earlier writes are not tested one by one; the error state of the stream stands for them
    // here.
    return ok && !writer.stream()->error();
}

// Reads everything into locals and touches the volume only when the input has been judged as a
// whole. Input that is refused leaves an empty grid with default values, never a mixture of old
// and new.
bool VoxelVolume::readState(BinaryReader& reader, int paletteCount)
{
    int32_t sx = 0, sy = 0, sz = 0;
    reader.readInt32(sx);
    reader.readInt32(sy);
    reader.readInt32(sz);
    bool ok = !reader.failed();
    Block cells(0);
    if (ok && (sx < 0 || sy < 0 || sz < 0 || sx > maxAxis || sy > maxAxis || sz > maxAxis ||
               cellCountOf(sx, sy, sz) > maxCells)) {
        printText(TString("Voxel block: a grid of ") + sx + " x " + sy + " x " + sz + " cells is not allowed\n");
        ok = false;
    }
    const int64_t count = ok ? cellCountOf(sx, sy, sz) : 0;
    if (ok && count > 0) {
        // The one-byte allocation of the empty block is freed first, because expandRuns puts its
        // own pointer in its place.
        memFree(cells.take());
        uint32_t byteCount = 0;
        reader.readUint32(byteCount);
        if (reader.failed()) {
            printText("Voxel block: the run byte count is missing\n");
            ok = false;
        } else if (byteCount % 2 != 0) {
            printText("Voxel block: an odd run byte count\n");
            ok = false;
        } else {
            ok = expandRuns(reader, byteCount, count, cells);
        }
    }
    int32_t index = 0;
    float size = 0.0f;
    uint8_t emissive[8] = {};
    if (ok) {
        reader.readInt32(index);
        reader.readFloat(size);
        ok = reader.readBytes(emissive, sizeof(emissive)) && !reader.failed();
        if (!ok)
            printText("Voxel block: cut short after the cells\n");
    }
    // An empty grid may name palette 0 even when there are no palettes at all, since no cell of it
    // looks one up.
    if (ok && (index < 0 || index >= paletteCount) && !(count == 0 && index == 0)) {
        printText(TString("Voxel block: palette ") + index + " is not one of the " + paletteCount + " palettes\n");
        ok = false;
    }
    // Bounds, mass and merging multiply or divide by the voxel size, so zero, negative, infinite
    // and NaN values are refused.
    if (ok && !(std::isfinite(size) && size > 0.0f)) {
        printText(TString("Voxel block: voxel size ") + size + " is not a positive number\n");
        ok = false;
    }

    release();
    if (!ok) {
        paletteIndex = 0;
        voxelSize = 0.1f;
        std::memset(emissiveScale, 255, sizeof(emissiveScale));
        return false;
    }
    sizeX = sx;
    sizeY = sy;
    sizeZ = sz;
    voxels = count > 0 ? cells.take() : nullptr;
    paletteIndex = index;
    voxelSize = size;
    std::memcpy(emissiveScale, emissive, sizeof(emissiveScale));
    return true;
}

// Cuts the grid down to its filled cells. True means it became smaller and outOffset holds, in
// metres along the grid's own axes, how far the corner moved; the caller must shift the pose by
// that. On false outOffset is not written, and a grid without filled cells has then been released.
// The flags still have the layout of the old grid.
bool VoxelVolume::trim(TVec3& outOffset, int* outCorner)
{
    if (outCorner)
        outCorner[0] = outCorner[1] = outCorner[2] = 0;
    if (isEmpty())
        return false;
    const int64_t row = sizeX, slice = int64_t(sizeX) * sizeY;
    // Slices lie in one piece of memory, so z is narrowed first with whole-slice tests. The
    // searches along y and x then look only inside the range already found.
    int z0 = sizeZ, z1 = -1;
    for (int z = 0; z < sizeZ; z++) {
        if (!isAllZero(voxels + slice * z, uint64_t(slice))) {
            z0 = z < z0 ? z : z0;
            z1 = z;
        }
    }
    if (z1 < 0) {
        release();
        return false;
    }
    int y0 = sizeY, y1 = -1;
    for (int y = 0; y < sizeY; y++) {
        for (int z = z0; z <= z1; z++) {
            if (!isAllZero(voxels + row * y + slice * z, uint64_t(row))) {
                y0 = y < y0 ? y : y0;
                y1 = y;
                break;
            }
        }
    }
    // Each row is looked at from its ends only, and the look stops once the range spans the whole row:
    // a grid whose first rows are full costs a few rows, not every cell.
    int x0 = sizeX, x1 = -1;
    for (int z = z0; z <= z1 && !(x0 == 0 && x1 == sizeX - 1); z++) {
        for (int y = y0; y <= y1; y++) {
            const uint8_t* cells = voxels + row * y + slice * z;
            const int first = int(firstNonZeroByte(cells, size_t(sizeX)));
            if (first >= sizeX)
                continue;
            x0 = first < x0 ? first : x0;
            int last = sizeX - 1;
            // Cells at or before x1 cannot widen the range, so the search from the end stops
            // there: with ten cells in a row and x1 at 7, only cells 9 and 8 are looked at.
            while (last > x1 && cells[last] == 0)
                last--;
            x1 = last > x1 ? last : x1;
            if (x0 == 0 && x1 == sizeX - 1)
                break;
        }
    }
    if (x0 == 0 && y0 == 0 && z0 == 0 && x1 == sizeX - 1 && y1 == sizeY - 1 && z1 == sizeZ - 1)
        return false;

    const int nx = x1 - x0 + 1, ny = y1 - y0 + 1, nz = z1 - z0 + 1;
    // If memory runs out the volume keeps its full grid, which is still valid, merely larger than
    // needed.
    uint8_t* box = static_cast<uint8_t*>(memAlloc(uint64_t(cellCountOf(nx, ny, nz))));
    if (!box) {
        printText("Out of memory for a trimmed voxel grid\n");
        return false;
    }
    for (int z = 0; z < nz; z++)
        for (int y = 0; y < ny; y++)
            std::memcpy(box + int64_t(nx) * (y + int64_t(ny) * z), voxels + x0 + row * (y0 + y) + slice * (z0 + z),
                        size_t(nx));
    memFree(voxels);
    voxels = box;
    sizeX = nx;
    sizeY = ny;
    sizeZ = nz;
    // Three empty layers cut off at low x with cells of 0.1 m give an offset of 0.3 m along x.
    outOffset = TVec3(float(x0), float(y0), float(z0)) * voxelSize;
    if (outCorner) {
        outCorner[0] = x0;
        outCorner[1] = y0;
        outCorner[2] = z0;
    }
    return true;
}

void VoxelVolume::massProperties(const Palette& palette, const TTransform& frame, float density,
                                 TVec3& outCenterOfMass, float* outMass, TMat3& outInertia) const
{
    // Mass and own moment (a solid sphere of half the cell's edge) per index.
    float mass[256], moment[256];
    const float cellMass = voxelSize * voxelSize * voxelSize * density;
    const float half = voxelSize * 0.5f;
    mass[0] = moment[0] = 0.0f;
    for (int i = 1; i < 256; i++) {
        const int kind = palette.materials[i].kind;
        TASSERT(kind >= 0 && kind < g_materialKindCount);
        mass[i] = cellMass * g_materialDensity[kind];
        // Two fifths of mass times radius squared, the moment of a solid sphere. It accounts for
        // the extent of the cell itself, which the sums over cell centres leave out.
        moment[i] = 0.4f * mass[i] * half * half;
    }

    // Sums over the local cell centres in cell units; the frame is applied to the totals, which is exact
    // for these linear and quadratic sums.
    double total = 0.0, ownMoment = 0.0;
    double first[3] = {}, second[6] = {}; // xx, yy, zz, xy, xz, yz
    for (int z = 0; z < sizeZ; z++) {
        for (int y = 0; y < sizeY; y++) {
            const uint8_t* cells = voxels + int64_t(sizeX) * (y + int64_t(sizeY) * z);
            const double cy = y + 0.5, cz = z + 0.5;
            // Within a row y and z are constant, so only the sums in x are taken cell by cell and
            // the others are multiplied in once per row.
            double rowMass = 0.0, rowX = 0.0, rowXX = 0.0, rowMoment = 0.0;
            for (int x = 0; x < sizeX; x++) {
                const uint8_t v = cells[x];
                if (v == 0)
                    continue;
                const double m = mass[v], cx = x + 0.5;
                rowMass += m;
                rowX += m * cx;
                rowXX += m * cx * cx;
                rowMoment += moment[v];
            }
            total += rowMass;
            ownMoment += rowMoment;
            first[0] += rowX;
            first[1] += rowMass * cy;
            first[2] += rowMass * cz;
            second[0] += rowXX;
            second[1] += rowMass * cy * cy;
            second[2] += rowMass * cz * cz;
            second[3] += rowX * cy;
            second[4] += rowX * cz;
            second[5] += rowMass * cy * cz;
        }
    }

    outInertia = TMat3();
    // Without mass there is no centre to divide for. The results are then all zero, and the centre
    // of mass is the origin, not the position of frame.
    if (total == 0.0) {
        outCenterOfMass = TVec3();
        if (outMass)
            *outMass = 0.0f;
        for (float& element : outInertia.m)
            element = 0.0f;
        return;
    }
    const double s = voxelSize;
    // The sums were taken about the grid's corner; removing total times c squared moves them to
    // the centre of mass. Two cells of mass 1 at x = 0.5 and 2.5 have c = 1.5 and 6.5 - 2 * 2.25 =
    // 2, which is 1 + 1 for their distances of one cell.
    const double c[3] = {first[0] / total, first[1] / total, first[2] / total};
    // Second moments about the centre of mass, in metres: sum m (p - c)(p - c)^T.
    const double xx = (second[0] - total * c[0] * c[0]) * s * s, yy = (second[1] - total * c[1] * c[1]) * s * s,
                 zz = (second[2] - total * c[2] * c[2]) * s * s, xy = (second[3] - total * c[0] * c[1]) * s * s,
                 xz = (second[4] - total * c[0] * c[2]) * s * s, yz = (second[5] - total * c[1] * c[2]) * s * s;
    TMat3 local;
    // The inertia about an axis comes from the distances along the other two, so each diagonal
    // entry adds two of the second moments and the entries beside it are negated products.
    local(0, 0) = float(yy + zz);
    local(1, 1) = float(xx + zz);
    local(2, 2) = float(xx + yy);
    local(0, 1) = local(1, 0) = float(-xy);
    local(0, 2) = local(2, 0) = float(-xz);
    local(1, 2) = local(2, 1) = float(-yz);

    // Turn the tensor into the frame: R I R^T.
    TMat3 rotation, rotationT, turned;
    mat3FromQuat(rotation, frame.rotation);
    rotation.transposed(rotationT);
    rotation.multiply(turned, local);
    turned.multiply(outInertia, rotationT);
    // The cells' own moments are equal about every axis, so turning does not change them and they
    // can be added after it. The lower limit keeps the diagonal positive even for a tiny mass.
    for (int i = 0; i < 3; i++) {
        float& diagonal = outInertia(i, i);
        diagonal += float(ownMoment);
        diagonal = diagonal > 1.1920929e-7f ? diagonal : 1.1920929e-7f;
    }

    TVec3 centre;
    // The centre is scaled from cells to metres before the turn, because the frame's position
    // added below is in metres.
    frame.rotation.rotate(centre, TVec3(float(c[0] * s), float(c[1] * s), float(c[2] * s)));
    outCenterOfMass = frame.position + centre;
    if (outMass)
        *outMass = float(total) > 1.1920929e-7f ? float(total) : 1.1920929e-7f;
}

namespace {

// When stopped it returns the count so far, which is too low, so the caller has to ask the stop
// object before using it.
int64_t countNonZero(const uint8_t* cells, int64_t count, TWorkStop::Looks& looks)
{
    int64_t nonZero = 0;
    for (int64_t start = 0; start < count; start += TWorkStop::cellsPerLook) {
        if (looks.walked(TWorkStop::cellsPerLook))
            break;
        const int64_t end = std::min(count, start + TWorkStop::cellsPerLook);
        for (int64_t i = start; i < end; i++)
            nonZero += cells[i] != 0;
    }
    return nonZero;
}

// One part in 32 of the filled cells, at most 64: 1000 cells give 31 and 2048 or more give 64.
// Fewer than 32 cells give 0, and nothing is cleared.
int islandThreshold(int64_t nonZero)
{
    return int(nonZero / 32 < 64 ? nonZero / 32 : 64);
}

// Clears the 6-connected groups of fewer than threshold cells that lie within region. A group that
// reaches a face of region inside the grid may go on beyond it, so it counts as large and stays. The fill
// walks rows: each step takes a whole run of cells along x and seeds the runs of the four rows beside it,
// so its cost follows the cells of region, not a stack entry per cell. Returns the cells cleared.
int64_t clearSmallIslandsIn(VoxelVolume& volume, const VoxelBox& region, int threshold, TWorkStop::Looks& looks)
{
    if (threshold <= 0)
        return 0;
    const int sx = volume.sizeX, sy = volume.sizeY, sz = volume.sizeZ;
    const int lo[3] = {region.lo[0], region.lo[1], region.lo[2]};
    const int hi[3] = {region.hi[0], region.hi[1], region.hi[2]};
    if (lo[0] >= hi[0] || lo[1] >= hi[1] || lo[2] >= hi[2])
        return 0;
    const int64_t rx = hi[0] - lo[0], ry = hi[1] - lo[1], rz = hi[2] - lo[2];
    TArray<uint64_t> visited;  // one bit a cell of region
    // Rounded up to whole words of 64 bits: a region of 100 cells takes (100 + 63) / 64 = 2.
    const int words = int((rx * ry * rz + 63) / 64);
    if (!visited.tryReserve(words)) {
        printText("Out of memory for the island search of a voxel grid\n");
        return 0;
    }
    visited.resize(words);
    for (uint64_t& word : visited)
        word = 0;
    const auto visitedBit = [&](int x, int y, int z) {
        // Bits are numbered inside the region, while cellOf counts in the whole grid; the two
        // numbers agree only when the region is the grid.
        return (x - lo[0]) + rx * ((y - lo[1]) + ry * int64_t(z - lo[2]));
    };
    const auto isVisited = [&](int64_t bit) { return (visited[int(bit >> 6)] >> (bit & 63)) & 1; };
    const auto cellOf = [&](int x, int y, int z) { return x + int64_t(sx) * (y + int64_t(sy) * z); };
    uint8_t* const cells = volume.voxels;

    // Sixteen bits a coordinate keep the stack small. The callers assert that no side exceeds
    // 65535.
    struct Seed
    {
        uint16_t x, y, z;
    };
    struct Run
    {
        int64_t first;
        int length;
    };
    TArray<Seed> seeds;
    // Sixty-four entries are enough because the threshold is at most 64, each run holds at least
    // one cell, and runs are recorded only while fewer than threshold cells have been reached.
    // Raising the limit in islandThreshold means enlarging this array.
    Run runs[64];
    int64_t cleared = 0;
    for (int z = lo[2]; z < hi[2]; z++) {
        for (int y = lo[1]; y < hi[1]; y++) {
            if (looks.walked(rx))
                return cleared;
            for (int x = lo[0]; x < hi[0]; x++) {
                if (cells[cellOf(x, y, z)] == 0 || isVisited(visitedBit(x, y, z)))
                    continue;
                int reached = 0, runCount = 0;
                bool large = false;
                seeds.append({uint16_t(x), uint16_t(y), uint16_t(z)});
                while (!seeds.empty()) {
                    const Seed s = seeds.removeAt(seeds.count() - 1, false);
                    if (isVisited(visitedBit(s.x, s.y, s.z)))
                        continue;  // seeded twice, from both of its neighbouring rows
                    const int64_t rowStart = cellOf(0, s.y, s.z);
                    int x0 = s.x, x1 = s.x;
                    // Runs are always marked whole, so an unvisited cell has an unvisited run and
                    // only filled cells need testing here. The region's limits stop the run, even
                    // where cells go on beyond them.
                    while (x0 > lo[0] && cells[rowStart + x0 - 1] != 0)
                        x0--;
                    while (x1 + 1 < hi[0] && cells[rowStart + x1 + 1] != 0)
                        x1++;
                    const int64_t firstBit = visitedBit(x0, s.y, s.z);
                    for (int64_t bit = firstBit; bit <= firstBit + (x1 - x0); bit++)
                        visited[int(bit >> 6)] |= uint64_t(1) << (bit & 63);
                    // A fill may cover the whole region: it looks too, and a stopped one clears nothing.
                    // A run costs its cells six times: found, marked, and read in each row beside it.
                    if (looks.walked(6 * int64_t(x1 - x0 + 1)))
                        return cleared;
                    // Once the threshold is reached the group will stay, so its further runs need
                    // no record. The fill still goes on, so that the whole group is marked and not
                    // started again from another cell.
                    if (reached < threshold)
                        runs[runCount++] = {rowStart + x0, x1 - x0 + 1};
                    reached += x1 - x0 + 1;
                    // A face that is also the edge of the grid does not count, since nothing can
                    // lie beyond it.
                    large = large || (x0 == lo[0] && lo[0] > 0) || (x1 == hi[0] - 1 && hi[0] < sx) ||
                            (s.y == lo[1] && lo[1] > 0) || (s.y == hi[1] - 1 && hi[1] < sy) ||
                            (s.z == lo[2] && lo[2] > 0) || (s.z == hi[2] - 1 && hi[2] < sz);
                    const int beside[4][2] = {{s.y - 1, s.z}, {s.y + 1, s.z}, {s.y, s.z - 1}, {s.y, s.z + 1}};
                    for (const auto& row : beside) {
                        if (row[0] < lo[1] || row[0] >= hi[1] || row[1] < lo[2] || row[1] >= hi[2])
                            continue;
                        const uint8_t* line = cells + cellOf(0, row[0], row[1]);
                        // With a region that starts beyond x = 0 this number can be negative by
                        // itself; it is used only with nx added, which is never below the region's
                        // start.
                        const int64_t lineBit = visitedBit(0, row[0], row[1]);  // + x: the bit of cell x
                        bool inRun = false;
                        for (int nx = x0; nx <= x1; nx++) {
                            const bool open = line[nx] != 0 && !isVisited(lineBit + nx);
                            // One seed for each unbroken stretch is enough, because the fill
                            // widens it to the full run. Only cells directly beside x0 to x1 are
                            // considered, so diagonal contact does not join two groups.
                            if (open && !inRun)
                                seeds.append({uint16_t(nx), uint16_t(row[0]), uint16_t(row[1])});
                            inRun = open;
                        }
                    }
                }
                if (large || reached >= threshold)
                    continue;
                // Fewer than threshold cells were reached, so every run of the group was recorded
                // and the group goes as a whole.
                for (int k = 0; k < runCount; k++)
                    std::memset(cells + runs[k].first, 0, size_t(runs[k].length));
                cleared += reached;
            }
        }
    }
    return cleared;
}

} // namespace

void VoxelVolume::removeSmallIslands()
{
    // The fill keeps cell coordinates in 16 bits.
    TASSERT(sizeX <= 65535 && sizeY <= 65535 && sizeZ <= 65535);
    // Without a stop object the search has nothing to be stopped by and covers the whole grid.
    TWorkStop::Looks looks(nullptr);
    const int64_t nonZero = countNonZero(voxels, cellCountOf(sizeX, sizeY, sizeZ), looks);
    clearSmallIslandsIn(*this, VoxelBox{{0, 0, 0}, {sizeX, sizeY, sizeZ}}, islandThreshold(nonZero), looks);
}

// Clears islands after cells have been removed, with search carrying the number of filled cells
// from call to call. Between calls cells may only be removed, and each removal must be reported
// through cleared and clearedCount; added cells would upset both the count and the reasoning for
// the smaller region.
void VoxelVolume::removeSmallIslandsAfterClear(IslandSearch& search, const VoxelBox& cleared, int64_t clearedCount,
                                               TWorkStop* stop)
{
    TWorkStop::Looks looks(stop);
    TASSERT(sizeX <= 65535 && sizeY <= 65535 && sizeZ <= 65535);
    if (!search.searched) {
        search.searched = true;
        // The first call counts the grid as it now is, with the removed cells already gone, so
        // clearedCount is not subtracted here.
        search.nonZero = countNonZero(voxels, cellCountOf(sizeX, sizeY, sizeZ), looks);
        // A stopped count is only partial, and a threshold taken from it would be wrong, so
        // nothing is cleared.
        if (stop && stop->stopped())
            return;
        search.nonZero -= clearSmallIslandsIn(*this, VoxelBox{{0, 0, 0}, {sizeX, sizeY, sizeZ}},
                                              islandThreshold(search.nonZero), looks);
        return;
    }
    // After the last search no island was below its threshold, and the threshold only falls as cells go,
    // so an island below it now holds a neighbour of a cleared cell. Having fewer than threshold cells, it
    // lies within threshold cells of the cleared box, so a search one cell wider than that finds it whole.
    search.nonZero -= clearedCount;
    const int threshold = islandThreshold(search.nonZero);
    VoxelBox region;
    const int sizes[3] = {sizeX, sizeY, sizeZ};
    for (int axis = 0; axis < 3; axis++) {
        // With a threshold of 31 and cleared cells from 40 up to 45 (exclusive), the region runs
        // from 8 up to 77, cut to the grid.
        region.lo[axis] = std::max(cleared.lo[axis] - threshold - 1, 0);
        region.hi[axis] = std::min(cleared.hi[axis] + threshold + 1, sizes[axis]);
    }
    search.nonZero -= clearSmallIslandsIn(*this, region, threshold, looks);
}

bool isAllZero(const uint8_t* bytes, uint64_t n)
{
    if (n == 0)
        return true;
    // Compares the block with itself shifted by one byte. If the first byte is zero and each byte
    // equals the next, all are zero. For a single byte the comparison has length 0 and the first
    // test decides.
    return bytes[0] == 0 && std::memcmp(bytes, bytes + 1, size_t(n - 1)) == 0;
}

void hookVolumeFinished(VoxelVolume*)
{
}

// Samples all parts into one new grid of 0.1 m cells aligned with target. The caller owns the
// result, which is empty, with a zero outOffset, when there are no parts or the grid would be too
// large. outOffset leads from target's position to the grid's corner and is already turned by
// target's rotation. Where parts overlap, the later one wins.
VoxelVolume* mergeVoxelVolumes(PaletteStore& store, const TArray<VoxelVolume*>& parts,
                               const TArray<TTransform>& transforms, const TTransform& target, TVec3& outOffset)
{
    TASSERT(parts.count() == transforms.count());
    VoxelVolume* merged = new VoxelVolume();
    outOffset = TVec3();
    if (parts.empty())
        return merged;

    // Each part's pose and box in target's frame; B is their union.
    TArray<TTransform> relative;
    TAabb bounds;
    for (int i = 0; i < parts.count(); i++) {
        TTransform& pose = relative.add();
        target.relativeTo(pose, transforms[i]);
        TAabb local, placed;
        parts[i]->localBounds(local);
        local.transformed(placed, pose);
        bounds.includeBox(placed);
    }
    // Float arithmetic, so that a box edge on a cell boundary (0.3f × 10) lands on that boundary.
    const float lower[3] = {std::floor(bounds.min.x * 10.0f), std::floor(bounds.min.y * 10.0f),
                            std::floor(bounds.min.z * 10.0f)};
    // The box is widened outwards to whole cells: an extent from 0.25 to 0.61 m runs from cell 2
    // to 7, which makes five cells.
    const float upper[3] = {std::ceil(bounds.max.x * 10.0f), std::ceil(bounds.max.y * 10.0f),
                            std::ceil(bounds.max.z * 10.0f)};
    for (int a = 0; a < 3; a++) {
        // Written as a negated test so that NaN is refused too. The limit on the magnitude keeps
        // the conversions to int below within range.
        if (!(std::fabs(lower[a]) < 1e9f && std::fabs(upper[a]) < 1e9f && upper[a] - lower[a] <= float(VoxelVolume::maxAxis))) {
            printText("A merged voxel grid would be too large; it stays empty\n");
            return merged;
        }
    }
    const int L[3] = {int(lower[0]), int(lower[1]), int(lower[2])};
    if (!merged->allocate(int(upper[0]) - L[0], int(upper[1]) - L[1], int(upper[2]) - L[2]))
        return merged;
    const TVec3 corner = TVec3(float(L[0]), float(L[1]), float(L[2])) * 0.1f;
    TVec3 turnedCorner;
    target.rotation.rotate(turnedCorner, corner);
    // Where the corner of the merged grid lies in the space of the transforms; the part positions
    // are taken relative to it.
    const TVec3 origin = target.position + turnedCorner;

    Block paletteBlock(sizeof(Palette));
    Palette* palette = new (paletteBlock.bytes) Palette();
    const int size[3] = {merged->sizeX, merged->sizeY, merged->sizeZ};
    for (int p = 0; p < parts.count(); p++) {
        const VoxelVolume& part = *parts[p];
        uint8_t remap[256];
        // Comes before the test for an empty part, so the palette of such a part goes through the
        // mapping as well.
        remapPaletteMaterials(*palette, *store.getPalette(part.paletteIndex), remap);
        if (part.isEmpty())
            continue;
        const TQuat turn = target.rotation.conjugate();
        TQuat partRotation;
        turn.multiply(partRotation, transforms[p].rotation);
        TVec3 partOrigin;
        // The part's position seen from the merged grid's corner and along target's axes, so that
        // it can be subtracted from a cell centre directly.
        target.rotation.inverseRotate(partOrigin, transforms[p].position - origin);
        // From merged-grid metres to the part's cells: p = R^T (q - o) / size.
        TMat3 toPart, rotation;
        mat3FromQuat(rotation, partRotation);
        rotation.transposed(toPart);
        const float scale = 1.0f / part.voxelSize;

        TAabb local, placed;
        part.localBounds(local);
        local.transformed(placed, relative[p]);
        const float mins[3] = {placed.min.x, placed.min.y, placed.min.z};
        const float maxs[3] = {placed.max.x, placed.max.y, placed.max.z};
        int from[3], to[3];
        for (int a = 0; a < 3; a++) {
            // trunc rounds towards zero, so the extra cell on each side is needed: -0.25 m gives
            // -2, and minus one -3, the cell that holds it. The range may be slightly too wide, as
            // the test on each cell below drops what lies outside the part.
            const int lo = int(std::trunc(10.0f * mins[a])) - 1 - L[a];
            const int hi = int(std::trunc(10.0f * maxs[a])) + 1 - L[a];
            from[a] = lo < 0 ? 0 : lo;
            to[a] = hi > size[a] - 1 ? size[a] - 1 : hi;
        }
        for (int z = from[2]; z <= to[2]; z++) {
            for (int y = from[1]; y <= to[1]; y++) {
                for (int x = from[0]; x <= to[0]; x++) {
                    // Each merged cell takes the part's cell found at its centre. Going from
                    // target to source leaves no gaps in a turned part, which copying the part's
                    // cells forward could do.
                    const TVec3 centre = TVec3((x + 0.5f) * 0.1f, (y + 0.5f) * 0.1f, (z + 0.5f) * 0.1f) - partOrigin;
                    const TVec3 cell = (toPart * centre) * scale;
                    const float fx = std::floor(cell.x), fy = std::floor(cell.y), fz = std::floor(cell.z);
                    // floor turns -0.3 into -1, which is refused, where a plain conversion to int
                    // would give cell 0. The negated form also skips NaN.
                    if (!(fx >= 0.0f && fy >= 0.0f && fz >= 0.0f && fx < float(part.sizeX) &&
                          fy < float(part.sizeY) && fz < float(part.sizeZ)))
                        continue;
                    const uint8_t v = part.getVoxel(int(fx), int(fy), int(fz));
                    // Empty cells are not written, so a part never erases what an earlier one put
                    // in the same place.
                    if (v != 0)
                        merged->voxels[x + int64_t(size[0]) * (y + int64_t(size[1]) * z)] = remap[v];
                }
            }
        }
    }
    // Stored only now, after every part has had its materials mapped into the palette.
    merged->paletteIndex = store.addPalette(*palette);
    outOffset = turnedCorner;
    return merged;
}
