// document/EntityKinds.h
// The kinds of level document node: each declares its property table under its schema name (the class
// name without "Doc"), after the tables of its bases, and some keep members of their own
// (outline polygons, voxel previews, a water surface, voxel script parameters). createEditorEntity makes a
// node from its XML element name.
// Threads: main thread only.
#pragma once
#include "core/containers/THashMap.h"
#include "core/text/TStringTriple.h"
#include "document/DocEntity.h"
#include "document/EditorEntityType.h"
#include "document/VoxelShapeList.h"
#include "core/math/TVec3.h"

// A new, unattached node of the kind named by elementName, not rebuilt yet; null for names that are no
// kind the document holds ("invalid", "entity", "shape", "count", unknown names, any other case).
DocEntity* createEditorEntity(const TString& elementName);
// The same made in blocks (null: on the heap), as a document read makes its nodes.
DocEntity* createEditorEntity(const TString& elementName, EntityBlocks* blocks);

// The base of the kinds made of voxels: declares the "Shape" table.
class DocShape : public DocEntity
{
public:
    explicit DocShape(int type);
    bool isShape() const override { return true; }
};

// The root of every level document.
class DocScene : public DocEntity
{
public:
    DocScene();
};

class DocEnvironment : public DocEntity
{
public:
    DocEnvironment();
};

// Its "prop0".."prop3" ("name=value") override the properties of every node below it; "layer" names the
// layers it is shown in.
class DocGroup : public DocEntity
{
public:
    DocGroup();
    // The base step, then the group overrides of the subtree unless the editor is reading a document.
    void rebuild(const PreviewSources& sources) override;
};

class DocCompound : public DocShape
{
public:
    DocCompound();
};

// A prefab placed in the level.
class DocInstance : public DocEntity
{
public:
    DocInstance();
};

class DocBody : public DocEntity
{
public:
    DocBody();
};

class DocVox : public DocShape
{
public:
    DocVox();
    // broken when a file is named and its preview holds no volume.
    void rebuild(const PreviewSources& sources) override;
    // The editor's cached list for "file", "object" and "scale".
    VoxelShapeList* voxelShapes(const PreviewSources& sources) override;
};

class DocLight : public DocEntity
{
public:
    DocLight();
};

class DocSpawnPoint : public DocEntity
{
public:
    DocSpawnPoint();
};

class DocLocation : public DocEntity
{
public:
    DocLocation();
};

class DocEnemy : public DocEntity
{
public:
    DocEnemy();
};

// Voxels made by a script; the script's own parameters are not properties.
class DocVoxScript : public DocShape
{
public:
    DocVoxScript();
    // Deletes result with its volumes.
    ~DocVoxScript() override;
    // Takes the editor's stashed result when the signature still matches; else runs the script again.
    void rebuild(const PreviewSources& sources) override;
    // result: null before the script first ran.
    VoxelShapeList* voxelShapes(const PreviewSources&) override { return result; }
    // The value of a declared parameter: its own value, else its declared default; "" when the script
    // declares no parameter of that name.
    TString getParameter(const TString& name) const;

    // What the script asked for while it loaded: name, default text, hint.
    TArray<TStringTriple, 0> parameters;
    // Parameter name to value text.
    THashMap<TString, TString> parameterValues;
    // The voxels of the script's last run; owned.
    VoxelShapeList* result = nullptr;
};

class DocJoint : public DocEntity
{
public:
    DocJoint();
};

class DocWater : public DocEntity
{
public:
    // The most outline points the preview triangulates: the game's own limit for a water's outline
    // (gameplay/Water.h; editor/EditorPreviews.cpp checks they agree), as clipping grows with their cube.
    static constexpr int maxOutlinePoints = 4096;

    DocWater();
    // The outline (a polygon type gets the ±50 m square when it has under 3 points) and the flat surface.
    void rebuild(const PreviewSources& sources) override;
    // vertices while "type" is "polygon", else null.
    TArray<TVec2, 16>* polygonVertices() override;

    // The water surface the edit view draws, made by rebuild; empty until built. The edit session uploads
    // it into a mesh of its own (EditorDocument::uploadWaterPreview): the document holds no GL object.
    struct PreviewVertex
    {
        TVec3 position;
        TVec3 normal;
        uint32_t color;  // packed RGBA, TColor::toPacked
    };
    TArray<PreviewVertex> previewVertices;
    // Three indices into previewVertices a triangle.
    TArray<uint32_t> previewIndices;
    // The outline of a polygon water (x and z in the node's frame).
    TArray<TVec2, 16> vertices;
};

class DocVoxBox : public DocShape
{
public:
    DocVoxBox();
    // A box of "size" voxels filled with the brush; without an own size the brush's size is taken and stored.
    void rebuild(const PreviewSources& sources) override;
    VoxelShapeList* voxelShapes(const PreviewSources&) override { return &shapes; }

    VoxelShapeList shapes;
};

// An extruded polygon of voxels.
class DocPrismel : public DocShape
{
public:
    // Starts as the square (-1, -1) .. (1, 1).
    DocPrismel();
    // The outline extruded along "axis" and filled with the brush; without an own "extrude" the brush's
    // size along the axis is taken and stored.
    void rebuild(const PreviewSources& sources) override;
    TArray<TVec2, 16>* polygonVertices() override { return &vertices; }
    VoxelShapeList* voxelShapes(const PreviewSources&) override { return &shapes; }

    TArray<TVec2, 16> vertices;
    VoxelShapeList shapes;
};

class DocRope : public DocEntity
{
public:
    DocRope();
};

// The outline the player may not leave.
class DocBoundary : public DocEntity
{
public:
    // Starts as the square (-100, -100) .. (100, 100) in metres.
    DocBoundary();
    TArray<TVec2, 16>* polygonVertices() override { return &vertices; }

    TArray<TVec2, 16> vertices;
};

class DocVehicle : public DocEntity
{
public:
    DocVehicle();
};

class DocWheel : public DocEntity
{
public:
    DocWheel();
};

class DocScreen : public DocEntity
{
public:
    DocScreen();
};

class DocTrigger : public DocEntity
{
public:
    DocTrigger();
    // Gives "size" the shape its "type" needs ("10", "10 10 10") and a polygon the ±5 m square.
    void rebuild(const PreviewSources& sources) override;
    // vertices while "type" is "polygon", else null.
    TArray<TVec2, 16>* polygonVertices() override;

    TArray<TVec2, 16> vertices;
};

class DocScript : public DocEntity
{
public:
    DocScript();
};
