// voxel/VoxScriptContext.h
// One run of a voxel script: a Lua file below the data folder's "voxscript/" directory that makes voxel
// shapes procedurally (materials, brushes, boxes, spheres, growth, terrain from a PNG height image). The
// context owns a sandboxed Lua state of its own with eighteen functions and nothing of the game's script
// interface. Script coordinates are integer voxels (0.1 m) with y up; a brush's third axis is up.
// Scripts come with downloaded levels: every call is checked, so a script that breaks the rules (more
// than 255 materials, a wrong brush number, drawing before Vox, a rectangle outside the image, a shape
// beyond the largest grid, or past its budgets) has that call rejected with a printed line. A script's
// budgets bound the cells its shapes and brushes hold together and the cells its drawing calls visit, so
// that a short script can neither exhaust the memory nor keep the level load drawing for minutes.
// Palette index 255 is the hole marker, which merged bodies turn into empty cells: a script's 255th
// material shows in previews but vanishes in play.
// Cost: grids grow with a margin of 8 cells, and a side that must grow by half the grid's length too, so
// adjacent boxes rarely copy the grid and a long row of them copies it a few times in all.
// Threads: main thread; one context per run, used once.
#pragma once
#include "core/containers/TArray.h"
#include "core/containers/THashMap.h"
#include "core/math/TMat4.h"
#include "core/math/TTransform.h"
#include "core/text/TString.h"
#include "core/text/TStringTriple.h"
#include "lua/TLuaState.h"
#include "voxel/Palette.h"
#include "voxel/VoxelVolume.h"

#include <cstdint>

class PaletteStore;
class VoxFileCache;
struct TLuaArgs;
struct TLuaResult;

struct VoxScriptBrush
{
    VoxelVolume* volume = nullptr; // owned by the context; null when loading failed
    uint8_t materialMap[256] = {}; // brush palette index -> script palette index
    bool anchored = false;
    TMat4 transform;
};

class VoxScriptContext
{
public:
    // An empty context whose brushes, images and palettes come through cache and store, with paths of the
    // level levelId. The three must outlive the context.
    VoxScriptContext(VoxFileCache& cache, PaletteStore& store, const TString& levelId);
    // Deletes the brush grids and the image; the grids in volumes belong to the caller.
    ~VoxScriptContext();
    VoxScriptContext(const VoxScriptContext&) = delete;
    VoxScriptContext& operator=(const VoxScriptContext&) = delete;

    // Registers the script functions and runs "voxscript/common.lua", then scriptPath (even when the
    // first failed). outParameters, when given, receives (name, default, hint) of every parameter the
    // top-level code asks for. False when either file failed (the Lua state has printed why).
    bool load(const TString& scriptPath, TArray<TStringTriple>* outParameters);
    // Calls the script's "init" and finishes the last shape. Does nothing when load failed.
    void runInit();

    // The default budgets: the cells of the largest single grid held at once over all shapes and brushes,
    // and twice that drawn.
    static constexpr int64_t defaultCellBudget = VoxelVolume::maxCells;
    static constexpr int64_t defaultDrawBudget = 2 * VoxelVolume::maxCells;

    // Both script files ran without error.
    bool loaded = false;
    // The budgets of this run (set before load) and what the script has used of them.
    int64_t cellBudget = defaultCellBudget;
    int64_t drawBudget = defaultDrawBudget;
    int64_t cellsHeld = 0;
    int64_t cellsDrawn = 0;
    // Each budget's refusal is printed once per run, not once per refused call.
    bool cellBudgetSaid = false;
    bool drawBudgetSaid = false;
    TLuaState lua;
    // The shapes made, in the order of Vox calls, with their poses; taken over by the caller.
    TArray<VoxelVolume*> volumes;
    TArray<TTransform> transforms;
    // The shape being drawn (the last of volumes); null before the first Vox and after finishing.
    VoxelVolume* current = nullptr;
    uint8_t material = 1;
    int position[3] = {};
    // The cell of current that script voxel (0, 0, 0) falls in.
    int origin[3] = {};
    // Set only while load runs.
    TArray<TStringTriple>* parameterList = nullptr;
    // Filled by the caller before load.
    THashMap<TString, TString> parameterValues;
    // Brush number n is index n - 256.
    TArray<VoxScriptBrush> brushes;
    int brush = -1;
    Palette palette;
    int nextMaterial = 0;
    int imageWidth = 0, imageHeight = 0;
    // RGBA, rows top to bottom; null without an image.
    uint8_t* image = nullptr;

private:
    // Gives the last shape its final pose, trims it and lets it go.
    void finishCurrent();
    // Grows current so that script cells lo <= c < hi fit. False, with a printed line, when the grid would
    // pass the largest volume or memory runs out (the call is then rejected).
    bool makeRoom(const int64_t lo[3], const int64_t hi[3]);
    // Replaces current (and the last of volumes) by grown.
    void replaceCurrent(VoxelVolume* grown);
    // True when the script may hold cells more (while dropping the released ones); false, with a printed
    // line, past the cell budget.
    bool mayHold(int64_t cells, int64_t released);
    // True when the script may visit cells more, which are counted; false, with a printed line, past the
    // drawing budget.
    bool mayDraw(int64_t cells);
    void drawCell(int64_t x, int64_t y, int64_t z, const int64_t anchor[3]);
    // The index of the parameter name, recording it; the default when the name holds a space.
    TString parameter(const TString& name, const TString& defaultText, const TString& hint);
    // The brush of number n, or null.
    VoxScriptBrush* brushByNumber(int n);
    void loadImage(const TString& path);
    void heightmap(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t maxHeight);
    void dropImage();

    // GetFloat and GetInt: n default numbers in, n numbers of the answer out.
    static void numberParameter(void* owner, TLuaArgs& args, TLuaResult& results, bool integers);
    static void getFloat(void* owner, TLuaArgs& args, TLuaResult& results);
    static void getInt(void* owner, TLuaArgs& args, TLuaResult& results);
    static void getString(void* owner, TLuaArgs& args, TLuaResult& results);
    static void createMaterial(void* owner, TLuaArgs& args, TLuaResult& results);
    static void createBrush(void* owner, TLuaArgs& args, TLuaResult& results);
    static void flipBrush(void* owner, TLuaArgs& args, TLuaResult& results);
    static void translateBrush(void* owner, TLuaArgs& args, TLuaResult& results);
    static void getBrushSize(void* owner, TLuaArgs& args, TLuaResult& results);
    static void setMaterial(void* owner, TLuaArgs& args, TLuaResult& results);
    static void setPos(void* owner, TLuaArgs& args, TLuaResult& results);
    static void startVox(void* owner, TLuaArgs& args, TLuaResult& results);
    static void drawBox(void* owner, TLuaArgs& args, TLuaResult& results);
    static void drawSphere(void* owner, TLuaArgs& args, TLuaResult& results);
    static void expand(void* owner, TLuaArgs& args, TLuaResult& results);
    static void loadImageCall(void* owner, TLuaArgs& args, TLuaResult& results);
    static void getImageSize(void* owner, TLuaArgs& args, TLuaResult& results);
    static void getImagePixel(void* owner, TLuaArgs& args, TLuaResult& results);
    static void heightmapCall(void* owner, TLuaArgs& args, TLuaResult& results);

    VoxFileCache& mCache;
    PaletteStore& mStore;
    TString mLevelId;
};
