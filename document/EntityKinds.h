// document/EntityKinds.h
// The kinds of level document node: each declares its property table under its schema name (the class
// name without "EditorDocument::"), after the tables of its bases, and some keep members of their own
// (outline polygons, voxel previews, a water mesh, voxel script parameters). createEditorEntity makes a
// node from its XML element name.
// Threads: main thread only.
#pragma once
#include "core/containers/THashMap.h"
#include "core/text/TStringTriple.h"
#include "document/EditorEntityType.h"
#include "document/DocEntity.h"
#include "document/VoxelShapeList.h"
#include "graphics/TMesh.h"

// A new, unattached node of the kind named by elementName, not rebuilt yet; null for names that are no
// kind the document holds ("invalid", "entity", "shape", "count", unknown names, any other case).
EditorDocument::Entity* createEditorEntity(const TString& elementName);
// The same made in blocks (null: on the heap), as a document read makes its nodes.
EditorDocument::Entity* createEditorEntity(const TString& elementName, EntityBlocks* blocks);

// The base of the kinds made of voxels: declares the "Shape" table.
class EditorDocument::Shape : public EditorDocument::Entity
{
public:
    explicit Shape(int type);
    bool isShape() const override { return true; }
};

// The root of every level document.
class EditorDocument::Scene : public EditorDocument::Entity
{
public:
    Scene();
};

class EditorDocument::Environment : public EditorDocument::Entity
{
public:
    Environment();
};

// Its "prop0".."prop3" ("name=value") override the properties of every node below it; "layer" names the
// layers it is shown in.
class EditorDocument::Group : public EditorDocument::Entity
{
public:
    Group();
    // The base step, then the group overrides of the subtree unless the editor is reading a document.
    void rebuild() override;
};

class EditorDocument::Compound : public EditorDocument::Shape
{
public:
    Compound();
};

// A prefab placed in the level.
class EditorDocument::Instance : public EditorDocument::Entity
{
public:
    Instance();
};

class EditorDocument::Body : public EditorDocument::Entity
{
public:
    Body();
};

class EditorDocument::Vox : public EditorDocument::Shape
{
public:
    Vox();
    // broken when a file is named and its preview holds no volume.
    void rebuild() override;
    // The editor's cached list for "file", "object" and "scale".
    VoxelShapeList* voxelShapes() override;
};

class EditorDocument::Light : public EditorDocument::Entity
{
public:
    Light();
};

class EditorDocument::SpawnPoint : public EditorDocument::Entity
{
public:
    SpawnPoint();
};

class EditorDocument::Location : public EditorDocument::Entity
{
public:
    Location();
};

class EditorDocument::Enemy : public EditorDocument::Entity
{
public:
    Enemy();
};

// Voxels made by a script; the script's own parameters are not properties.
class EditorDocument::VoxScript : public EditorDocument::Shape
{
public:
    VoxScript();
    // Deletes result with its volumes.
    ~VoxScript() override;
    // Takes the editor's stashed result when the signature still matches; else runs the script again.
    void rebuild() override;
    // result: null before the script first ran.
    VoxelShapeList* voxelShapes() override { return result; }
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

class EditorDocument::Joint : public EditorDocument::Entity
{
public:
    Joint();
};

class EditorDocument::Water : public EditorDocument::Entity
{
public:
    Water();
    // The outline (a polygon type gets the ±50 m square when it has under 3 points) and the flat mesh.
    void rebuild() override;
    // vertices while "type" is "polygon", else null.
    TArray<TVec2, 16>* polygonVertices() override;

    // The water surface as drawn; no attributes until built.
    TMesh mesh;
    // The outline of a polygon water (x and z in the node's frame).
    TArray<TVec2, 16> vertices;
};

class EditorDocument::VoxBox : public EditorDocument::Shape
{
public:
    VoxBox();
    // A box of "size" voxels filled with the brush; without an own size the brush's size is taken and stored.
    void rebuild() override;
    VoxelShapeList* voxelShapes() override { return &shapes; }

    VoxelShapeList shapes;
};

// An extruded polygon of voxels.
class EditorDocument::Prismel : public EditorDocument::Shape
{
public:
    // Starts as the square (-1, -1) .. (1, 1).
    Prismel();
    // The outline extruded along "axis" and filled with the brush; without an own "extrude" the brush's
    // size along the axis is taken and stored.
    void rebuild() override;
    TArray<TVec2, 16>* polygonVertices() override { return &vertices; }
    VoxelShapeList* voxelShapes() override { return &shapes; }

    TArray<TVec2, 16> vertices;
    VoxelShapeList shapes;
};

class EditorDocument::Rope : public EditorDocument::Entity
{
public:
    Rope();
};

// The outline the player may not leave.
class EditorDocument::Boundary : public EditorDocument::Entity
{
public:
    // Starts as the square (-100, -100) .. (100, 100) in metres.
    Boundary();
    TArray<TVec2, 16>* polygonVertices() override { return &vertices; }

    TArray<TVec2, 16> vertices;
};

class EditorDocument::Vehicle : public EditorDocument::Entity
{
public:
    Vehicle();
};

class EditorDocument::Wheel : public EditorDocument::Entity
{
public:
    Wheel();
};

class EditorDocument::Screen : public EditorDocument::Entity
{
public:
    Screen();
};

class EditorDocument::Trigger : public EditorDocument::Entity
{
public:
    Trigger();
    // Gives "size" the shape its "type" needs ("10", "10 10 10") and a polygon the ±5 m square.
    void rebuild() override;
    // vertices while "type" is "polygon", else null.
    TArray<TVec2, 16>* polygonVertices() override;

    TArray<TVec2, 16> vertices;
};

class EditorDocument::Script : public EditorDocument::Entity
{
public:
    Script();
};
