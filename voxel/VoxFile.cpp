#include "voxel/VoxFile.h"

#include "core/data/LevelAccount.h"
#include "core/files/LevelFile.h"
#include "core/streams/TMemoryStream.h"
#include "core/system/Print.h"
#include "voxel/Palette.h"
#include "voxel/PaletteStore.h"
#include "voxel/VoxFileCache.h"
#include "voxel/VoxelVolume.h"

#include <cmath>
#include <cstring>

namespace {

// The read error of a memory stream (its writing side has one too).
bool failed(const TMemoryStream& s)
{
    return s.TInputStream::error();
}

struct VoxPair
{
    TString key, value;
};

// Reads count-prefixed pairs in file order; false when they run past the content.
bool readVoxPairs(TMemoryStream& in, TArray<VoxPair>& out)
{
    const int32_t count = in.readInt32();
    if (failed(in) || count < 0)
        return false;
    // Each pair takes at least 8 bytes, so the count can never exceed what is left.
    if (uint64_t(count) > (in.size() - in.readPosition()) / 8)
        return false;
    for (int32_t i = 0; i < count; i++) {
        VoxPair& pair = out.add();
        pair.key = readVoxString(in);
        pair.value = readVoxString(in);
        if (failed(in))
            return false;
    }
    return true;
}

const TString* findValue(const TArray<VoxPair>& pairs, const char* key)
{
    const TString* found = nullptr;
    for (const VoxPair& pair : pairs)
        if (pair.key == key)
            found = &pair.value;
    return found;
}

bool sameId(const uint8_t* id, const char* name)
{
    return std::memcmp(id, name, 4) == 0;
}

int32_t readInt32At(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// What reading a voxel chunk came to: read, cut short (the file ends inside it), or refused with its own
// line (the account or memory).
enum class ChunkRead
{
    Read,
    Cut,
    Refused
};

// One chunk: its id, content (null for a chunk handed over unread) and declared size.
struct VoxChunk
{
    uint8_t id[4];
    const uint8_t* content;
    uint32_t size;
};

// Opens the file and checks the magic. Prints and returns false when it cannot.
bool openVox(const TString& path, LevelFile& file)
{
    if (!file.open(LevelFileKind::VoxModel, path)) {
        if (!file.refused())
            printText("File not found " + path + "\n");
        return false;
    }
    uint8_t magic[4];
    if (!file.read(magic, 4) || std::memcmp(magic, "VOX ", 4) != 0) {
        printText("FourCC not VOX\n");
        return false;
    }
    return true;
}

bool isContentRead(const uint8_t* id)
{
    static const char* const read[] = {"SIZE", "RGBA", "IMAP", "MATL", "nTRN", "nGRP", "nSHP"};
    for (const char* name : read)
        if (sameId(id, name))
            return true;
    return false;
}

// Walks the chunks after the magic. Chunks whose content the reader uses are read into memory and handed
// to visit; "XYZI" goes to readVoxels with the stream at its content, which must consume exactly its size
// (so that a big model is read straight into place) and says what came of it (ChunkRead); the rest are
// skipped. visit returns false to refuse the file. False, with a line, when a chunk or the outer chunk's
// children run past the end of the file.
template <class Visit, class ReadVoxels>
bool walkVoxChunks(LevelFile& file, const TString& path, Visit&& visit, ReadVoxels&& readVoxels)
{
    const uint64_t size = uint64_t(file.size());
    uint8_t version[4];
    bool cut = size < 8 || !file.read(version, 4);
    uint64_t mainEnd = 0;
    TArray<uint8_t> content;
    for (uint64_t pos = 8; !cut && pos < size;) {
        uint8_t header[12];
        if (size - pos < 12 || !file.read(header, 12)) {
            cut = true;
            break;
        }
        VoxChunk chunk = {{header[0], header[1], header[2], header[3]}, nullptr, uint32_t(readInt32At(header + 4))};
        const uint32_t childBytes = uint32_t(readInt32At(header + 8));
        if (chunk.size > size - pos - 12) {
            cut = true;
            break;
        }
        // The outer chunk's children are the rest of the file: a file ending before them is cut short.
        if (sameId(chunk.id, "MAIN"))
            mainEnd = pos + 12 + chunk.size + childBytes;
        // A chunk read into memory is judged from its declared size before a byte of it is read.
        const bool voxels = sameId(chunk.id, "XYZI");
        const uint32_t bound = voxels ? VoxFile::maxVoxelChunkBytes : VoxFile::maxChunkBytes;
        if ((voxels || isContentRead(chunk.id)) && chunk.size > bound) {
            const TString name(reinterpret_cast<const char*>(chunk.id), 4);
            printText("Error: Refused " + path + ": its " + name + " chunk holds " +
                      TString::fromMegabytes(chunk.size, TString::Rounding::Up) + ", more than such a chunk may (" +
                      TString::fromMegabytes(bound, TString::Rounding::Down) + ")\n");
            return false;
        }
        if (voxels) {
            const ChunkRead read = readVoxels(file, chunk.size);
            if (read == ChunkRead::Refused)
                return false;
            if (read == ChunkRead::Cut) {
                cut = true;
                break;
            }
        } else if (isContentRead(chunk.id)) {
            content.resize(int(chunk.size));
            if (chunk.size > 0 && !file.read(content.data(), chunk.size)) {
                cut = true;
                break;
            }
            chunk.content = content.data();
            if (!visit(chunk))
                return false;
        } else if (!file.skipBytes(chunk.size)) {
            cut = true;
            break;
        }
        pos += 12 + uint64_t(chunk.size);
    }
    if (cut || mainEnd > size) {
        printText(path + ": the file is cut short\n");
        return false;
    }
    return true;
}

// The content of a chunk into a new stream of its own (its read error is sticky), bounded by the
// declared size.
void contentOf(const VoxChunk& chunk, TMemoryStream& out)
{
    out.write(chunk.content, chunk.size);
}

// The rotation byte: row i has its ±1 in column (r & 3), ((r >> 2) & 3) and the remaining one; bits 4..6
// negate rows 0..2. Rows that do not name a permutation of the columns are ignored.
void applyRotation(int r, int32_t matrix[16])
{
    const int a = r & 3, b = (r >> 2) & 3;
    if (a == 3 || b == 3 || a == b)
        return;
    const int columns[3] = {a, b, 3 - a - b};
    for (int col = 0; col < 3; col++)
        for (int row = 0; row < 3; row++)
            matrix[col * 4 + row] = 0;
    for (int row = 0; row < 3; row++)
        matrix[columns[row] * 4 + row] = (r >> (4 + row)) & 1 ? -1 : 1;
}

// A scene-graph node from its chunk; false when the content is damaged.
bool readNode(const VoxChunk& chunk, int32_t& outId, VoxNode& node)
{
    TMemoryStream content;
    contentOf(chunk, content);
    outId = content.readInt32();
    TArray<VoxPair> attributes;
    if (failed(content) || !readVoxPairs(content, attributes))
        return false;
    if (sameId(chunk.id, "nTRN")) {
        if (const TString* name = findValue(attributes, "_name"))
            node.name = *name;
        node.children.append(content.readInt32());
        content.readInt32();
        node.layer = content.readInt32();
        const int32_t frames = content.readInt32();
        if (failed(content) || frames < 0)
            return false;
        // Every frame takes at least its 4-byte count.
        for (int32_t f = 0; f < frames; f++) {
            TArray<VoxPair> frame;
            if (!readVoxPairs(content, frame))
                return false;
            if (const TString* r = findValue(frame, "_r"))
                applyRotation(r->toInt(), node.matrix);
            if (const TString* t = findValue(frame, "_t")) {
                node.matrix[12] = t->token(0).toInt();
                node.matrix[13] = t->token(1).toInt();
                node.matrix[14] = t->token(2).toInt();
            }
        }
    } else if (sameId(chunk.id, "nGRP")) {
        const int32_t count = content.readInt32();
        if (failed(content) || count < 0 || uint64_t(count) > (content.size() - content.readPosition()) / 4)
            return false;
        for (int32_t i = 0; i < count; i++)
            node.children.append(content.readInt32());
    } else {
        const int32_t count = content.readInt32();
        if (failed(content) || count < 0)
            return false;
        for (int32_t i = 0; i < count; i++) {
            node.model = content.readInt32();
            TArray<VoxPair> modelAttributes;
            if (failed(content) || !readVoxPairs(content, modelAttributes))
                return false;
        }
    }
    return !failed(content);
}

bool isNodeChunk(const VoxChunk& chunk)
{
    return sameId(chunk.id, "nTRN") || sameId(chunk.id, "nGRP") || sameId(chunk.id, "nSHP");
}

// The material kind of a palette index, by ranges of the palette's layout.
int32_t kindOfIndex(int i)
{
    struct Range
    {
        int last;
        int32_t kind;
    };
    static constexpr Range ranges[] = {{0, MaterialNone},          {8, MaterialGlass},        {24, MaterialFoliage},
                                       {40, MaterialDirt},         {56, MaterialRock},        {72, MaterialWood},
                                       {104, MaterialMasonry},     {120, MaterialPlaster},    {136, MaterialMetal},
                                       {152, MaterialHeavyMetal},  {168, MaterialPlastic},    {176, MaterialHardMetal},
                                       {184, MaterialHardMasonry}, {224, MaterialNone},       {240, MaterialUnphysical},
                                       {255, MaterialNone}};
    for (const Range& r : ranges)
        if (i <= r.last)
            return r.kind;
    return MaterialNone;
}

// Widens lo and hi to the x, y and z of count voxels given as their bytes. A byte-wide minimum and maximum
// per coordinate, which the compiler turns into vector byte compares over sixteen voxels at a time. It
// takes bytes and stays out of line because given voxels, or inlined into a larger function, the compiler
// gathers the bytes one by one instead (three times slower).
[[gnu::noinline]] void widenBounds(const uint8_t* bytes, int count, uint8_t lo[3], uint8_t hi[3])
{
    uint8_t loX = lo[0], loY = lo[1], loZ = lo[2], hiX = hi[0], hiY = hi[1], hiZ = hi[2];
    for (int i = 0; i < count; i++) {
        const uint8_t* v = bytes + int64_t(i) * 4;
        loX = v[0] < loX ? v[0] : loX;
        hiX = v[0] > hiX ? v[0] : hiX;
        loY = v[1] < loY ? v[1] : loY;
        hiY = v[1] > hiY ? v[1] : hiY;
        loZ = v[2] < loZ ? v[2] : loZ;
        hiZ = v[2] > hiZ ? v[2] : hiZ;
    }
    lo[0] = loX;
    lo[1] = loY;
    lo[2] = loZ;
    hi[0] = hiX;
    hi[1] = hiY;
    hi[2] = hiZ;
}

// The heap a text takes beyond the object (none while it fits inside).
int64_t heapBytes(const TString& text)
{
    return size_t(text.capacity()) > sizeof(TString) ? text.capacity() : 0;
}

// The heap a copy of a text of length characters takes: a text past the inside room gets a buffer of
// twice its length and one (TString), so that a copy is charged before it is made.
int64_t copyHeapBytes(int length)
{
    return size_t(length) < sizeof(TString) ? 0 : 2 * int64_t(length) + 1;
}

// What a scene node keeps.
int64_t nodeBytes(const VoxNode& node)
{
    return int64_t(sizeof(VoxNode)) + int64_t(node.children.capacity()) * int64_t(sizeof(int32_t)) +
           heapBytes(node.name);
}

// The line of a file whose memory ran out: it is refused, nothing of it kept.
void printOutOfMemory(const TString& path, int64_t bytes)
{
    printText("Error: Refused " + path + ": out of memory for its " + TString::fromMegabytes(bytes) + " of voxels\n");
}

constexpr int64_t identityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The -90° turn about x that takes the file's z-up to the world's y-up: (x, y, z) → (x, z, -y).
TQuat fileToWorld()
{
    TQuat q;
    quatFromAxisAngle(q, TVec3(1.0f, 0.0f, 0.0f), -1.5707964f);
    return q;
}

} // namespace

TString readVoxString(TMemoryStream& in)
{
    const uint32_t length = in.readUint32();
    if (failed(in))
        return TString();
    if (length > in.size() - in.readPosition()) {
        // Sets the error flag: the string runs past the content.
        in.setReadPosition(in.size());
        in.readUint8();
        return TString();
    }
    TString text(reinterpret_cast<const char*>(in.data() + in.readPosition()), int(length));
    in.setReadPosition(in.readPosition() + length);
    return text;
}

THashMap<TString, TString> readVoxDictionary(TMemoryStream& in)
{
    TArray<VoxPair> pairs;
    readVoxPairs(in, pairs);
    THashMap<TString, TString> map;
    for (const VoxPair& pair : pairs)
        map.set({pair.key, pair.value});
    return map;
}

VoxFile::VoxFile()
{
    for (TColor& c : colors)
        c = TColor(1.0f, 1.0f, 1.0f, 1.0f);
}

VoxFile::~VoxFile()
{
    for (VoxModel* m : models)
        delete m;
    for (VoxModel* m : instances)
        delete m;
    for (auto& pair : nodes)
        delete pair.value;
    letGo(mHeldBytes);
}

bool VoxFile::hold(int64_t bytes)
{
    if (mAccount && !mAccount->charge(LevelAccount::Held::Files, bytes, "A .vox model"))
        return false;
    mHeldBytes += bytes;
    return true;
}

void VoxFile::letGo(int64_t bytes)
{
    // A charge of an earlier level is not the running level's to give back: its account began anew.
    if (mAccount)
        mAccount->releaseFrom(mAccountSerial, LevelAccount::Held::Files, bytes);
    mHeldBytes -= bytes;
}

void VoxFile::setDefaultPalette()
{
    static constexpr uint8_t levels[6] = {0xFF, 0xCC, 0x99, 0x66, 0x33, 0x00};
    static constexpr uint8_t ramp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
    uint32_t packed[256] = {};
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 6; j++)
            for (int k = 0; k < 6; k++)
                if (i != 5 || j != 5 || k != 5)
                    packed[1 + 36 * i + 6 * j + k] = 0xFF000000u | uint32_t(levels[k]) << 16 | uint32_t(levels[j]) << 8 | levels[i];
    for (int n = 0; n < 10; n++) {
        packed[216 + n] = 0xFF000000u | ramp[n];
        packed[226 + n] = 0xFF000000u | uint32_t(ramp[n]) << 8;
        packed[236 + n] = 0xFF000000u | uint32_t(ramp[n]) << 16;
        packed[246 + n] = 0xFF000000u | uint32_t(ramp[n]) << 16 | uint32_t(ramp[n]) << 8 | ramp[n];
    }
    for (int i = 0; i < 255; i++)
        colors[i] = TColor::fromPacked(packed[i]);
    std::memset(materialValues, 0, sizeof(materialValues));
}

void VoxFile::instance(int32_t i, VoxModel*& model, TTransform& transform) const
{
    model = instances[i];
    transform = instanceTransforms[i];
}

void VoxFile::readMaterials(TMemoryStream& content)
{
    while (content.size() - content.readPosition() >= 4) {
        const int32_t slot = content.readInt32();
        TArray<VoxPair> pairs;
        if (!readVoxPairs(content, pairs))
            return;
        if (slot < 0 || slot > 255)
            continue;
        TString type;
        float w = 0.0f, a = 0.0f, sp = 0.0f, f = 0.0f, e = 0.0f, m = 0.0f, rough = 0.0f;
        bool g = false, hasRough = false;
        for (const VoxPair& p : pairs) {
            if (p.key == "_type")
                type = p.value;
            else if (p.key == "_weight")
                w = p.value.toFloat();
            else if (p.key == "_alpha")
                a = p.value.toFloat();
            else if (p.key == "_spec" || p.key == "_spec_p")
                sp = p.value.toFloat();
            else if (p.key == "_flux")
                f = p.value.toFloat();
            else if (p.key == "_emit")
                e = p.value.toFloat();
            else if (p.key == "_metal")
                m = p.value.toFloat();
            else if (p.key == "_g")
                g = true;
            else if (p.key == "_rough") {
                rough = p.value.toFloat();
                hasRough = true;
            }
        }
        const float sh = hasRough ? 1.0f - rough : g ? 1.0f : 0.0f;
        float* v = materialValues[slot];
        if (type == "_metal") {
            v[1] = sh;
            v[0] = g ? m : sp * w;
            v[2] = g ? m : w;
        } else if (type == "_plastic") {
            v[0] = sp * w;
            v[1] = sh;
            v[2] = 0.0f;
        } else if (type == "_emit") {
            v[3] = std::pow(10.0f, f) * (g ? e : w) * 0.1f;
            v[0] = 0.1f;
            v[1] = 1.0f;
        } else if (type == "_glass") {
            if (w > 0.0f || !(a >= 1.0f))
                colors[slot].a = 0.5f;
            v[0] = 0.1f;
            v[1] = sh;
        }
    }
}

bool VoxFile::load(const TString& path, float scale, LevelAccount* account)
{
    mAccount = account;
    mAccountSerial = account ? account->levelSerial() : -1;
    voxelSize = 0.1f * scale;
    setDefaultPalette();
    uint8_t map[256];
    for (int k = 0; k < 256; k++)
        map[k] = uint8_t(k);
    bool mapped = false;

    LevelFile file;
    if (!openVox(path, file))
        return false;
    int64_t root = -1;
    int64_t dropped = 0;
    // The voxels go straight from the file into the last model, then those outside it are dropped.
    auto readVoxels = [&](LevelFile& in, uint32_t size) {
        if (size < 4 || models.count() == 0)
            return in.skipBytes(size) ? ChunkRead::Read : ChunkRead::Cut;
        int32_t declared = 0;
        if (!in.read(&declared, 4))
            return ChunkRead::Cut;
        const int64_t room = (size - 4) / 4;
        const int64_t count = declared < 0 || declared > room ? room : declared;
        VoxModel& model = *models[models.count() - 1];
        // The model's buffer is charged for what it grows by (a second chunk for a model reuses it).
        const int64_t more = count > model.voxels.capacity() ? (count - model.voxels.capacity()) * 4 : 0;
        if (!hold(more))
            return ChunkRead::Refused;
        if (!model.voxels.tryReserve(int(count))) {
            printOutOfMemory(path, more);
            return ChunkRead::Refused;
        }
        model.voxels.resize(int(count));
        modelBounds.resize(models.count());
        Bounds& bounds = modelBounds[models.count() - 1];
        bounds = Bounds();
        // Read in pieces that fit the cache, so that each piece's bounds are taken while it is still there.
        constexpr int64_t piece = 1 << 16;
        for (int64_t first = 0; first < count; first += piece) {
            const int64_t n = count - first < piece ? count - first : piece;
            if (!in.read(model.voxels.data() + first, uint64_t(n) * 4))
                return ChunkRead::Cut;
            widenBounds(reinterpret_cast<const uint8_t*>(model.voxels.data() + first), int(n), bounds.lo, bounds.hi);
        }
        // When the highest coordinates lie inside the model, so do all; otherwise voxels move down only
        // after the first one outside, and the bounds are those of the voxels kept.
        if (count > 0 && !(bounds.hi[0] < model.sizeX && bounds.hi[1] < model.sizeY && bounds.hi[2] < model.sizeZ)) {
            auto inside = [&](const VoxVoxel& v) { return v.x < model.sizeX && v.y < model.sizeY && v.z < model.sizeZ; };
            int kept = 0;
            const int total = model.voxels.count();
            while (kept < total && inside(model.voxels[kept]))
                kept++;
            for (int i = kept; i < total; i++)
                if (inside(model.voxels[i]))
                    model.voxels[kept++] = model.voxels[i];
            dropped += count - kept;
            model.voxels.resize(kept);
            bounds = Bounds();
            widenBounds(reinterpret_cast<const uint8_t*>(model.voxels.data()), kept, bounds.lo, bounds.hi);
        }
        return in.skipBytes(size - 4 - uint64_t(count) * 4) ? ChunkRead::Read : ChunkRead::Cut;
    };
    const bool walked = walkVoxChunks(file, path, [&](const VoxChunk& chunk) {
        if (sameId(chunk.id, "SIZE") && chunk.size >= 12) {
            if (!hold(int64_t(sizeof(VoxModel))))
                return false;
            VoxModel* model = new VoxModel;
            model->sizeX = readInt32At(chunk.content);
            model->sizeY = readInt32At(chunk.content + 4);
            model->sizeZ = readInt32At(chunk.content + 8);
            models.append(model);
        } else if (sameId(chunk.id, "RGBA") && chunk.size >= 1024) {
            for (int k = 0; k < 255; k++) {
                const uint8_t* c = chunk.content + 4 * k;
                colors[k + 1] = TColor::fromPacked(0xFF000000u | uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | c[0]);
            }
        } else if (sameId(chunk.id, "IMAP") && chunk.size >= 256) {
            std::memcpy(map + 1, chunk.content, 255);
            mapped = true;
        } else if (sameId(chunk.id, "MATL")) {
            TMemoryStream content;
            contentOf(chunk, content);
            readMaterials(content);
        } else if (isNodeChunk(chunk)) {
            int32_t id = 0;
            VoxNode* node = new VoxNode;
            if (!readNode(chunk, id, *node)) {
                printText(path + ": a damaged scene node is left out\n");
                delete node;
                return true;
            }
            if (!hold(nodeBytes(*node))) {
                delete node;
                return false;
            }
            if (root < 0)
                root = id;
            if (auto* existing = nodes.find(id)) {
                letGo(nodeBytes(*existing->value));
                delete existing->value;
                existing->value = node;
            } else {
                nodes.set({id, node});
            }
        }
        return true;
    }, readVoxels);
    if (!walked)
        return false;
    if (dropped > 0)
        printText(path + ": " + (long long)dropped + " voxels outside their model are left out\n");

    if (mapped) {
        TColor oldColors[256];
        float oldValues[256][4];
        std::memcpy(oldColors, colors, sizeof(colors));
        std::memcpy(oldValues, materialValues, sizeof(materialValues));
        // Indices the map does not list keep their place.
        uint8_t inverse[256];
        for (int k = 0; k < 256; k++)
            inverse[k] = uint8_t(k);
        for (int k = 0; k < 256; k++) {
            colors[k] = oldColors[map[k]];
            std::memcpy(materialValues[k], oldValues[map[k]], sizeof(materialValues[k]));
            inverse[map[k]] = uint8_t(k);
        }
        for (VoxModel* model : models)
            for (VoxVoxel& v : model->voxels)
                v.color = inverse[v.color];
    }

    if (models.count() == 0)
        return true;
    if (root < 0) {
        VoxNode* node = new VoxNode;
        node->model = 0;
        nodes.set({0, node});
        root = 0;
    }
    // The copies are counted, charged and their lists allocated before one is made: a file whose copies
    // would pass the account costs nothing but the walk.
    Walk count;
    if (!collectInstances(int32_t(root), identityMatrix, TString(), count, path))
        return false;
    const int64_t listBytes = int64_t(count.placedCount) * int64_t(sizeof(VoxModel*) + sizeof(TTransform));
    if (!hold(count.placedBytes + listBytes))
        return false;
    if (!instances.tryReserve(count.placedCount) || !instanceTransforms.tryReserve(count.placedCount)) {
        printOutOfMemory(path, count.placedBytes + listBytes);
        return false;
    }
    Walk place;
    place.place = true;
    return collectInstances(int32_t(root), identityMatrix, TString(), place, path);
}

bool VoxFile::collectInstances(int32_t id, const int64_t parentMatrix[16], const TString& parentName, Walk& walk,
                               const TString& path)
{
    const auto* found = nodes.find(id);
    if (!found)
        return true;
    const VoxNode& node = *found->value;
    for (int32_t onPath : walk.path)
        if (onPath == id) {
            printText(path + ": the scene graph has a cycle\n");
            return false;
        }
    if (walk.path.count() >= maxDepth) {
        printText(path + ": the scene graph is deeper than " + maxDepth + " levels\n");
        return false;
    }
    if (++walk.visits > maxVisits) {
        printText(path + ": the scene graph places more than " + maxVisits + " nodes\n");
        return false;
    }
    const TString& name = node.name.length() > 0 ? node.name : parentName;
    int64_t m[16];
    for (int col = 0; col < 4; col++)
        for (int row = 0; row < 4; row++) {
            int64_t sum = 0;
            for (int k = 0; k < 4; k++)
                sum += parentMatrix[k * 4 + row] * node.matrix[col * 4 + k];
            m[col * 4 + row] = sum;
        }

    if (node.model >= 0) {
        if (node.model >= models.count())
            return true;
        const VoxModel& model = *models[node.model];
        if (model.voxels.count() == 0)
            return true;
        walk.placedVoxels += model.voxels.count();
        if (walk.placedVoxels > maxInstanceVoxels) {
            printText(path + ": the scene graph places more than " + (long long)maxInstanceVoxels + " voxels\n");
            return false;
        }
        if (!walk.place) {
            if (walk.lastName != &name) {
                walk.lastName = &name;
                walk.lastNameLength = name.length();
            }
            walk.placedCount++;
            walk.placedBytes += int64_t(sizeof(VoxModel)) + int64_t(model.voxels.count()) * int64_t(sizeof(VoxVoxel)) +
                                copyHeapBytes(walk.lastNameLength);
            return true;
        }
        // Composed rotations stay signed permutations: row r of m takes axis[r] of the voxel, times sign[r].
        // A placed coordinate is sign * (v - h) + translation, so the instance's lowest corner comes from
        // the model's voxel bounds, and each voxel is placed once, relative to that corner, in 8 bits.
        int axis[3] = {0, 1, 2};
        int sign[3] = {1, 1, 1};
        for (int r = 0; r < 3; r++)
            for (int k = 0; k < 3; k++)
                if (m[k * 4 + r] != 0) {
                    axis[r] = k;
                    sign[r] = int(m[k * 4 + r]);
                }
        // Every model with voxels got its bounds when they were read.
        TASSERT(node.model < modelBounds.count());
        const Bounds& bounds = modelBounds[node.model];
        const int boundsLo[3] = {bounds.lo[0], bounds.lo[1], bounds.lo[2]};
        const int boundsHi[3] = {bounds.hi[0], bounds.hi[1], bounds.hi[2]};
        const int64_t h[3] = {model.sizeX / 2, model.sizeY / 2, model.sizeZ / 2};
        int64_t lo[3];
        int base[3];
        int32_t size[3];
        for (int r = 0; r < 3; r++) {
            const int k = axis[r];
            TASSERT(sign[r] == 1 || sign[r] == -1);
            // The lowest placed value is that of the voxel bound the sign turns to the bottom.
            const int low = sign[r] > 0 ? boundsLo[k] : boundsHi[k];
            lo[r] = int64_t(sign[r]) * (low - h[k]) + m[12 + r];
            base[r] = -sign[r] * low;
            size[r] = boundsHi[k] - boundsLo[k] + 1;
        }
        VoxModel* placed = new VoxModel;
        if (!placed->voxels.tryReserve(model.voxels.count())) {
            delete placed;
            printOutOfMemory(path, int64_t(model.voxels.count()) * int64_t(sizeof(VoxVoxel)));
            return false;
        }
        placed->name = name;
        placed->sizeX = size[0];
        placed->sizeY = size[1];
        placed->sizeZ = size[2];
        placed->voxels.resize(model.voxels.count());
        VoxVoxel* out = placed->voxels.data();
        const VoxVoxel* in = model.voxels.data();
        const int count = model.voxels.count();
        if (axis[0] == 0 && axis[1] == 1 && axis[2] == 2 && sign[0] > 0 && sign[1] > 0 && sign[2] > 0) {
            // Unrotated: every byte moves down by its bound, which is never above it, so the four bytes
            // of a voxel subtract as one word without a borrow between them.
            const uint32_t offset = uint32_t(boundsLo[0]) | uint32_t(boundsLo[1]) << 8 | uint32_t(boundsLo[2]) << 16;
            // A model whose voxels reach its corner (the usual case) is copied as it stands.
            if (offset == 0)
                std::memcpy(out, in, sizeof(VoxVoxel) * size_t(count));
            else
                for (int i = 0; i < count; i++) {
                    uint32_t word;
                    std::memcpy(&word, in + i, 4);
                    word -= offset;
                    std::memcpy(out + i, &word, 4);
                }
        } else {
            // Rotated: placed byte r is base[r] + sign[r] * (byte axis[r] of the voxel), taken from the voxel
            // as one word by fixed shifts and masks (a negation as (c ^ ~0) + 1), so that the loop runs on
            // vectors instead of a lookup of axis per voxel.
            uint32_t shift[3], negate[3], offset[3];
            for (int r = 0; r < 3; r++) {
                shift[r] = uint32_t(8 * axis[r]);
                negate[r] = sign[r] < 0 ? ~0u : 0u;
                offset[r] = uint32_t(base[r]);
            }
            for (int i = 0; i < count; i++) {
                uint32_t word;
                std::memcpy(&word, in + i, 4);
                const uint32_t x = (offset[0] + ((((word >> shift[0]) & 255u) ^ negate[0]) - negate[0])) & 255u;
                const uint32_t y = (offset[1] + ((((word >> shift[1]) & 255u) ^ negate[1]) - negate[1])) & 255u;
                const uint32_t z = (offset[2] + ((((word >> shift[2]) & 255u) ^ negate[2]) - negate[2])) & 255u;
                const uint32_t placedWord = x | y << 8 | z << 16 | (word & 0xFF000000u);
                std::memcpy(out + i, &placedWord, 4);
            }
        }
        instances.append(placed);
        const float s = voxelSize;
        TVec3 corner;
        for (int r = 0; r < 3; r++)
            (r == 0 ? corner.x : r == 1 ? corner.y : corner.z) = float(lo[r]) * s + s * 0.5f * float(sign[r]);
        TTransform t;
        t.rotation = fileToWorld();
        t.rotation.rotate(t.position, corner);
        t.position -= TVec3(s * 0.5f, s * 0.5f, s * 0.5f);
        instanceTransforms.append(t);
        return true;
    }

    walk.path.append(id);
    for (int32_t child : node.children)
        if (!collectInstances(child, m, name, walk, path))
            return false;
    walk.path.removeAt(walk.path.count() - 1, true);
    return true;
}

void splitVoxSpec(const TString& spec, TString& path, TString& object)
{
    const int colon = spec.find(":", 0, true);
    path = colon >= 1 ? spec.substr(0, colon) : spec;
    object = colon >= 1 ? spec.substr(colon + 1) : TString();
}

bool loadVox(VoxFileCache& cache, PaletteStore& store, const TString& spec, TArray<VoxelVolume*>& outVolumes,
             TArray<TTransform>& outTransforms, TArray<TString>* outNames, float scale)
{
    TString path, object;
    splitVoxSpec(spec, path, object);
    VoxFile* file = cache.get(path, scale);
    if (!file)
        return false;

    // The grids are counted before any is made: their cells, not the voxels placed, take the memory.
    int64_t cells = 0;
    for (const VoxModel* model : file->instances) {
        if (object.length() == 0 || model->name == object.c_str())
            cells += int64_t(model->sizeX) * model->sizeY * model->sizeZ;
    }
    if (cells > VoxFile::maxLoadCells) {
        printText(path + ": the models placed hold " + (long long)cells + " cells, more than " +
                  (long long)VoxFile::maxLoadCells + "\n");
        return false;
    }

    bool used[256] = {};
    const int first = outVolumes.count();
    const int firstTransform = outTransforms.count();
    const int firstName = outNames ? outNames->count() : 0;
    const float s = file->voxelSize;
    for (int i = 0; i < file->instances.count(); i++) {
        const VoxModel& model = *file->instances[i];
        if (object.length() > 0 && !(model.name == object.c_str()))
            continue;
        VoxelVolume* volume = new VoxelVolume;
        if (!volume->allocate(model.sizeX, model.sizeY, model.sizeZ)) {
            // Its line is printed; what this call made goes with it.
            delete volume;
            for (int j = first; j < outVolumes.count(); j++)
                delete outVolumes[j];
            outVolumes.resize(first);
            outTransforms.resize(firstTransform);
            if (outNames)
                outNames->resize(firstName);
            return false;
        }
        volume->voxelSize = s;
        for (const VoxVoxel& v : model.voxels) {
            volume->voxels[v.x + model.sizeX * (v.y + model.sizeY * v.z)] = v.color;
            used[v.color] = true;
        }
        outVolumes.append(volume);
        if (object.length() > 0)
            outTransforms.append(TTransform(TVec3(-float(model.sizeX / 2) * s, 0.0f, float(model.sizeY / 2) * s), fileToWorld()));
        else
            outTransforms.append(file->instanceTransforms[i]);
        if (outNames)
            outNames->append(model.name);
    }
    if (outVolumes.count() == first)
        return true;

    // Index 0 is the empty cell, never a material.
    used[0] = false;
    Palette palette;
    for (int i = 1; i < 256; i++) {
        if (!used[i])
            continue;
        Material& m = palette.materials[i];
        m.kind = kindOfIndex(i);
        m.color = file->colors[i];
        m.reflectivity = file->materialValues[i][0];
        m.shinyness = file->materialValues[i][1];
        m.metalness = file->materialValues[i][2];
        m.emissive = file->materialValues[i][3];
    }
    const int index = store.addPalette(palette);
    for (int i = first; i < outVolumes.count(); i++)
        outVolumes[i]->paletteIndex = index;
    return true;
}

VoxelVolume* loadVoxSingle(VoxFileCache& cache, PaletteStore& store, const TString& spec, float scale)
{
    TArray<VoxelVolume*> volumes;
    TArray<TTransform> transforms;
    if (!loadVox(cache, store, spec, volumes, transforms, nullptr, scale) || volumes.count() == 0)
        return nullptr;
    for (int i = 1; i < volumes.count(); i++)
        delete volumes[i];
    return volumes[0];
}

bool listVoxObjects(const TString& path, TArray<TString>& outNames)
{
    LevelFile file;
    if (!openVox(path, file))
        return false;
    return walkVoxChunks(
        file, path,
        [&](const VoxChunk& chunk) {
            if (sameId(chunk.id, "nTRN")) {
                int32_t id = 0;
                VoxNode node;
                if (readNode(chunk, id, node) && node.name.length() > 0)
                    outNames.append(node.name);
            }
            return true;
        },
        [](LevelFile& in, uint32_t size) { return in.skipBytes(size) ? ChunkRead::Read : ChunkRead::Cut; });
}
