// game/LevelElement.h
// The level builder's shared parts: the element being built, the attribute readers and the level's
// limits. game/SceneBuilder.cpp runs the steps of each element (Scene::buildFromXml); game/LevelElements.cpp
// holds what each element kind builds, looked up by name (builderFor).
// Threads: main thread; one build at a time.
#pragma once
#include "core/containers/TArray.h"
#include "core/data/TXmlReader.h"
#include "core/math/TTransform.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"
#include "core/text/TString.h"
#include "voxel/VoxelVolume.h"

#include <cstdint>

class Body;
class Entity;
class Game;
class Scene;
class Shape;
class Vehicle;
class Wheel;
struct LevelBuildContext;

namespace levelBuild {

inline constexpr float DegreesToRadians = 3.14159265358979f / 180.0f;
inline constexpr float KmhToMs = 0.2777778f;
// Elements nested deeper than this are not built: each level costs a call frame.
inline constexpr int MaxBuildDepth = 256;
// Largest side, in voxels, of a "voxbox" and largest "prismel" extrusion a level may ask for.
inline constexpr int MaxVoxelSide = 1024;
// Largest level side in metres: the occupancy volume has five texels per metre on each axis.
inline constexpr float MaxLevelSide = 1000.0f;
// Scales of a "vox" model a level may give (voxels of 1 mm to 10 m); a scene file takes any positive one,
// but smaller or larger voxels break the physics' tolerances and grids.
inline constexpr float MinVoxelScale = 0.01f;
inline constexpr float MaxVoxelScale = 100.0f;
// Largest density factor of a shape (the material densities times this).
inline constexpr float MaxDensity = 1000.0f;

// The voxel volumes one element produced, with their transforms (in the element's frame); owned until
// they are handed to shapes, to the compound's pending list, or freed.
struct ElementVolumes
{
    TArray<VoxelVolume*> volumes;
    TArray<TTransform> transforms;

    ~ElementVolumes()
    {
        for (VoxelVolume* v : volumes)
            delete v;
    }
    void add(VoxelVolume* v, const TTransform& t)
    {
        volumes.append(v);
        transforms.append(t);
    }
};

// One element being built: where it sits in the level's tree, its pose, and what its builder made.
// The enclosing body, vehicle and wheel decide what an element may become (voxels need a body, a wheel
// needs a vehicle); they come from the parent chain, so a prop or a "body" element replaces them.
struct LevelElement
{
    LevelElement(Scene& scene, LevelBuildContext& ctx, Entity* parent, const TTransform& parentWorld, Shape* compound);

    Scene& scene;
    LevelBuildContext& ctx;
    TXmlReader& reader;
    Game* game;
    const TString levelId;
    const TString name;
    Entity* parent;            // of the element's entity; a prop takes this place
    Shape* compound;           // the open compound this element's voxels become parts of, if any
    Body* body = nullptr;      // the enclosing body, which its shapes belong to
    Vehicle* vehicle = nullptr;
    Wheel* wheel = nullptr;
    Entity* shapeParent = nullptr;  // the wheel when inside one, else the body
    TTransform transform;      // world
    TTransform bodyRelative;   // the element's pose in the enclosing body's frame
    TString desc;              // the "desc" text, "//" turned into line breaks

    // What the element's builder made.
    Entity* entity = nullptr;
    Shape* newCompound = nullptr;  // opened by this element; its children's voxels are merged into it
    ElementVolumes made;           // voxel grids that become shapes or compound parts
};

TString textAttribute(const TXmlReader& reader, const char* name, const char* fallback = "");
float floatAttribute(const TXmlReader& reader, const char* name, float fallback);
bool boolAttribute(const TXmlReader& reader, const char* name, bool fallback);
TVec3 vec3Attribute(const TXmlReader& reader, const char* name, const TVec3& fallback);
TVec2 vec2Attribute(const TXmlReader& reader, const char* name, const TVec2& fallback);
// "path [volume]": token 0, and token 1 or 1.
void pathAndVolume(const TString& text, TString& path, float& volume);
// The "pos" (2 floats) of every child "vertex", in order; a point that is not finite is left out with a
// line. False, with the outline cut at limit points, when there are more: a scene file holds no more than
// that, so such a level is refused.
bool readOutline(TXmlReader& reader, TArray<TVec2>& out, int limit);
// Stops the build: the first reason is the one level loading prints, and nothing more is built.
void refuse(LevelBuildContext& ctx, const TString& why);
// A number from the level kept within lo..hi: NaN and infinities become fallback, the rest is clamped;
// a changed value is reported.
float sane(float value, float lo, float hi, float fallback, const char* what);
// Counts the cells of a new grid against the level's voxel budget; false (the build refused) past it.
bool spendVoxels(LevelBuildContext& ctx, int64_t cells);
// The memory net's checkpoint (Game::levelMemoryRefusal): false, with the build refused, when what the
// game holds for the level, with moreBytes about to be taken, passes the ceiling. The builder looks
// every LevelWatchdog::loadCheckEntities elements and at each large grid (a byte a cell), before it is
// filled or once it is made. The load net's time (Game::levelLoadTimeRefusal) is looked at there too, first.
bool withinLevelMemory(LevelBuildContext& ctx, int64_t moreBytes);
// The load net's checkpoint alone (Game::levelLoadTimeRefusal): false, with the build refused, once the
// load has taken more processor time than a load may. A reading costs about a microsecond: the builder
// looks every loadTimeCheckElements elements and after each element that made grids.
bool withinLoadTime(LevelBuildContext& ctx);
constexpr int loadTimeCheckElements = 16;
int64_t cellsOf(const VoxelVolume& v);
// The file part of "file" joined with "object" as "file:object"; file names are checked first.
TString objectSpec(const TXmlReader& reader, const char* fileAttribute);
// The "file" attribute as the author wrote it, with ":" and "object" when the element names one.
TString writtenObjectSpec(const TXmlReader& reader, const char* fileAttribute);
// Where a path that dataPath made from a "file:object" spec is read: the path without ":object".
TString fileOfSpec(const TString& path);
// A file the level names and plays without, for the level's notice: named as the author wrote it and
// where the game looked ("model LEVEL/x.vox could not be read from data/level/abc/x.vox"), and printed in
// those words once.
void noteMissingFile(LevelBuildContext& ctx, const char* what, const TString& written, const TString& lookedFor,
                     const char* failed = "could not be read");
// A sound the level names, which the game reads only once it is heard (an ambience, a light's or a
// trigger's sound): noted for the level's notice and printed, as the author wrote it and where the game
// will look, when no file is there. Nothing is read.
void noteAbsentSound(LevelBuildContext& ctx, const char* what, const TString& written, const TString& lookedFor);
// Voxel content outside every body makes nothing ("vox", "voxbox", "prismel" and "compound" need an
// enclosing body, unless they are a prop of their own, and "voxscript" a body or a wheel): the element is
// printed and noted for the level's notice, named as the author wrote it. False for such an element.
bool checkVoxelsHaveABody(LevelElement& e);
// An element that makes nothing where it stands, as the author finds it in the level: its name, its
// "name" in quotes or else its "file", and its "pos" ("voxbox \"shelf\" at 1 0 2").
TString elementAsWritten(const LevelElement& e);
// A size read from the level, which must lie in 1..MaxVoxelSide; one outside is printed and noted as not made.
bool checkedSide(LevelBuildContext& ctx, int value, const char* what);
// "texture": a tile and an optional weight.
void textureAttribute(const TXmlReader& reader, int& tile, float& weight);
// parent × local for a voxel part placed in a body's frame.
TTransform place(const TTransform& frame, const TTransform& local);
bool isPropKind(const TString& name);
// The editor selects bodies by the id it wrote into the document.
void rememberEditorId(LevelElement& e, Body* body);

using ElementBuilder = void (*)(LevelElement&);
// The builder of the element kind name; null for names that make nothing of their own (their children
// are still built).
ElementBuilder builderFor(const TString& name);

} // namespace levelBuild
