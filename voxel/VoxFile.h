// voxel/VoxFile.h
// The ".vox" model files every voxel model of the game comes from: level shapes, brushes, held tools and
// the editor's previews. A VoxFile holds one read file (models, 256 colours and material values, the scene
// graph) and the model instances its scene graph places; loadVox turns instances into voxel volumes with a
// palette added to the palette store. Files are read once per level through the VoxFileCache.
// The file is outside data: chunk sizes, counts, node ids, model indices, rotations and voxel coordinates
// are checked; chunks this reader does not know are skipped by their sizes.
// What a read file keeps (its models, scene nodes and the instances' copies, at their allocated sizes) is
// held on the level's account (core/data/LevelAccount.h) when one is given, as it is made, and given back
// when the file is destroyed, under the level it was charged in only. Everything sized by the file is
// allocated so that running out of memory refuses the file with a line instead of ending the process.
// Cost: reading is linear in the file; each placed instance copies its model's voxels.
// Threads: main thread (the cache takes no lock); a VoxFile of its own may be read on any thread.
#pragma once
#include "core/containers/TArray.h"
#include "core/containers/THashMap.h"
#include "core/math/TColor.h"
#include "core/math/TTransform.h"
#include "core/text/TString.h"

#include <cstdint>

class LevelAccount;
class PaletteStore;
class TMemoryStream;
class VoxFileCache;
class VoxelVolume;

struct VoxVoxel
{
    uint8_t x, y, z, color;
};

// A model of the file (named after nothing) or a placed instance (named after the nearest named transform
// node above it).
struct VoxModel
{
    TString name;
    int32_t sizeX = 0, sizeY = 0, sizeZ = 0;
    TArray<VoxVoxel> voxels;
};

// A node of the scene graph: a transform (one child), a group or a shape (model >= 0).
struct VoxNode
{
    TString name;
    // Column by column: three rotation columns, then the translation.
    int32_t matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    TArray<int32_t> children;
    int32_t layer = 0;
    int32_t model = -1;
};

class VoxFile
{
public:
    // Nodes deeper than this below the root are refused.
    static constexpr int maxDepth = 256;
    // The placed voxels of all instances together may not exceed this (a small file can name one big
    // model thousands of times). Their copies take 4 bytes a voxel: in the game the level's account
    // refuses a file far below it (LevelAccount::maxHeldBytes), so this bounds the readers with no
    // account (tools, the editor's previews of a file alone) and leaves a scene of many big models whole.
    static constexpr int64_t maxInstanceVoxels = int64_t(1) << 27;
    // The cells of the grids one loadVox makes together (a byte each): an instance's grid spans its
    // voxels' bounds, so two voxels at opposite corners of a model of 256 a side make 16.7 million cells,
    // and a small file can place that thousands of times. A level holds fewer cells than this in all.
    static constexpr int64_t maxLoadCells = int64_t(1) << 27;
    // Node visits of one walk (a graph that shares nodes can name a few thousand nodes many times).
    static constexpr int maxVisits = 1 << 20;
    // The largest content of a chunk whose content is read into memory (sizes, colours, materials, scene
    // nodes): far past what an editor writes (a group of 250,000 children takes 1 MB).
    static constexpr uint32_t maxChunkBytes = 1u << 20;
    // The largest voxel chunk: its count and a voxel for every cell of a model of 256 a side, the most
    // its byte coordinates can name.
    static constexpr uint32_t maxVoxelChunkBytes = 4u + 4u * 256u * 256u * 256u;

    // Colours all white, material values 0, voxel size 0.1, nothing read.
    VoxFile();
    ~VoxFile();
    VoxFile(const VoxFile&) = delete;
    VoxFile& operator=(const VoxFile&) = delete;

    // Reads the file at path, within the bound for .vox models (core/files/LevelFile.h) and each chunk's
    // (maxChunkBytes, maxVoxelChunkBytes), once; voxelSize becomes 0.1 × scale. What it keeps is charged
    // to account (held as files) when one is given: the instances' copies all at once, counted from the
    // scene graph before any is made. False, with a printed line, when the file cannot be opened, is
    // longer than its bound, lacks the "VOX " magic, holds a chunk longer than its bound, is cut short or
    // damaged (a chunk running past the end, a node graph with a cycle or deeper than maxDepth, too many
    // node visits or placed voxels), when the account refuses what it would keep (the account's line) or
    // memory for it runs out. The caller then destroys the file, which gives back what it held. Call it
    // once, on a new file.
    bool load(const TString& path, float scale, LevelAccount* account = nullptr);
    // The bytes of what the file keeps (its models, nodes and instances), as charged to its account.
    int64_t heldBytes() const { return mHeldBytes; }
    // The format's default colours in slots 0..254 (255 stays as it is) and all material values 0.
    void setDefaultPalette();

    int32_t instanceCount() const { return instances.count(); }
    void instance(int32_t i, VoxModel*& model, TTransform& transform) const;

    TColor colors[256];
    // Per slot: reflectivity, shinyness, metalness, emissive.
    float materialValues[256][4] = {};
    TArray<VoxModel*> models;
    float voxelSize = 0.1f;
    THashMap<int32_t, VoxNode*> nodes;
    TArray<VoxModel*> instances;
    TArray<TTransform> instanceTransforms;

private:
    // The state of one scene walk: the nodes on the way down (to find cycles) and what has been placed.
    // The first walk only counts (place false), so that the copies are charged and refused before any
    // is made; the second makes them.
    struct Walk
    {
        TArray<int32_t, 32> path;
        int visits = 0;
        int64_t placedVoxels = 0;
        bool place = false;
        int32_t placedCount = 0;  // instances
        int64_t placedBytes = 0;  // the instances' copies with their names
        // The length of the name placed last: many instances share one name, which is measured once.
        const TString* lastName = nullptr;
        int lastNameLength = 0;
    };
    // The lowest and highest voxel coordinates of a model (lo above hi when it has no voxels), found as
    // its voxels are read so that placing an instance needs no pass of its own over them.
    struct Bounds
    {
        uint8_t lo[3] = {255, 255, 255};
        uint8_t hi[3] = {0, 0, 0};
    };
    // Per model, by index.
    TArray<Bounds> modelBounds;
    // Places the models below node with matrices composed from parentMatrix (64-bit, so translations
    // summed down a deep graph cannot overflow). False, with a line, when the walk is refused.
    bool collectInstances(int32_t node, const int64_t parentMatrix[16], const TString& name, Walk& walk,
                          const TString& path);
    void readMaterials(TMemoryStream& content);
    // Charges bytes about to be kept (or kept already) to the account; false when it refuses them (its
    // line printed), with nothing charged.
    bool hold(int64_t bytes);
    // Gives back bytes held before (a node replaced).
    void letGo(int64_t bytes);

    LevelAccount* mAccount = nullptr;
    int64_t mAccountSerial = -1;  // the level the charges were made in
    int64_t mHeldBytes = 0;
};

// A length-prefixed string of a chunk's content; empty, with the stream's error set, when the length runs
// past the content.
TString readVoxString(TMemoryStream& in);
// A count-prefixed dictionary of string pairs; a repeated key keeps its last value. Stops at the first
// string that runs past the content (the stream's error is then set).
THashMap<TString, TString> readVoxDictionary(TMemoryStream& in);

// A model's spec, a path optionally followed by ":" and an object name, split into the two (object empty
// when the spec names none). A colon at the very start belongs to the path.
void splitVoxSpec(const TString& spec, TString& path, TString& object);

// New volumes (owned by the caller), their transforms and (when outNames is given) names for the instances
// of the file spec names: a path, optionally followed by ":" and an object name (exact case) that picks the
// instances of that name, each stood centred on the origin's floor. The file comes from cache; one palette
// of the used indices is added to store. False when the file cannot be read, or, with a line and nothing
// appended, when the grids would hold more than VoxFile::maxLoadCells cells or memory for one runs out;
// true with nothing appended when no instance has the name.
bool loadVox(VoxFileCache& cache, PaletteStore& store, const TString& spec, TArray<VoxelVolume*>& outVolumes,
             TArray<TTransform>& outTransforms, TArray<TString>* outNames, float scale);
// The first volume of loadVox (the others are destroyed), owned by the caller; null when there is none.
VoxelVolume* loadVoxSingle(VoxFileCache& cache, PaletteStore& store, const TString& spec, float scale);
// Appends the non-empty names of the file's transform nodes in file order, repeats included. Reads the
// file directly. False, with a printed line, when the file cannot be opened, lacks the magic or is cut short.
bool listVoxObjects(const TString& path, TArray<TString>& outNames);
