// game/LevelBuildContext.h
// What one build of a level's XML into the Scene carries from element to element (Scene::buildFromXml):
// the reader with its cursor on the element being built, the voxel parts of the open compound, the level
// scripts enclosing the current element, one JointInit per "joint" and "rope" element, which level
// loading turns into working joints once the bodies are complete, and what the level has spent of its
// budget (Scene::buildFromXml): once refused, nothing more is built and level loading fails.
// Threads: main thread; one context per build.
#pragma once
#include "core/containers/TArray.h"
#include "core/data/TXmlReader.h"
#include "core/math/TColor.h"
#include "core/math/TTransform.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"
#include "core/text/TString.h"
#include "game/LevelMissing.h"

#include <cstdint>
#include <functional>

class Joint;
class Scene;
class Script;
class VoxelVolume;

// How to set up one joint: the values the builder read from its element.
struct JointInit
{
    Joint* joint = nullptr;
    int32_t kind = 1;            // JointKind: 1 ball, 2 hinge, 3 prismatic, 4 rope
    TTransform transform;        // the element's world transform
    bool collide = false;        // the jointed shapes may still collide
    float size = 0.1f;           // search radius of the shapes to join, metres
    float rotStrength = 0.0f;
    float rotSpring = 0.0f;
    TVec3 endA;                  // rope ends, world
    TVec3 endB;
    TColor color{1.0f, 1.0f, 1.0f, 1.0f};  // rope colour
    float slack = 0.0f;
    float strength = 1.0f;
    float maxStretch = 0.2f;
    TVec2 limits{0.0f, 0.0f};    // hinge radians, prismatic metres; (0, 0) none
    bool sound = false;
    TString tags;                // as written, to name a joint that joins nothing
    TString writtenPos;          // "pos" as written, for the level's notice
};

struct LevelBuildContext
{
    LevelBuildContext() = default;
    // Frees parts of a compound that was never closed (a build cut short).
    ~LevelBuildContext();
    LevelBuildContext(const LevelBuildContext&) = delete;
    LevelBuildContext& operator=(const LevelBuildContext&) = delete;

    Scene* scene = nullptr;
    TXmlReader reader;
    TArray<VoxelVolume*> pendingVolumes;    // parts of the open compound, owned until merged
    TArray<TTransform> pendingTransforms;   // their transforms in the enclosing body's frame
    TArray<Script*> openScripts;            // the scripts on the path from the root to the element
    TArray<JointInit> jointInits;           // in document order
    int depth = 0;                          // nesting of the element being built
    int64_t voxelCells = 0;                 // cells of the grids made so far, against Scene::maxLevelVoxelCells
    int64_t accountRefusals = 0;            // the level account's refusals when the build began
    // Lets the level that ran before the load go, when one is kept to be put back should the load fail and
    // giving its bytes back to the account brings it back by the bytes asked for; true when it did.
    // Empty when nothing is kept.
    std::function<bool(int64_t)> letRunningLevelGo;
    int elementsBuilt = 0;                  // for the memory net's checkpoint every few hundred elements
    TString refusal;                        // why the level is refused; empty while the build goes on
    // What the level names but plays without (a file that does not load, a grid past its side bound, an
    // element that makes nothing where it stands), for the one notice the load shows. Each finder prints
    // its own line.
    LevelMissing missing;
    bool nestingCut = false;                // elements past the nesting bound were left out and named
    TString skyAsWritten;                   // the environment's "skybox", for the notice of a missing sky
    // Waters whose outline the triangles cover in part: the first, as the load's line names it, and how many.
    TString firstPartlyCoveredWater;
    int partlyCoveredWaters = 0;
    void noteMissing(const TString& what) { missing.note(what); }
};
