// editor/EntityKinds.h
// The kinds of level document node: each declares its property table under its schema name (the class
// name without "Editor::"), after the tables of its bases, and some keep members of their own (outline
// polygons, voxel previews, a water mesh, voxel script parameters). createEditorEntity makes a node from
// its XML element name.
// Threads: main thread only.
#pragma once
#include "core/containers/THashMap.h"
#include "core/text/TStringTriple.h"
#include "editor/EditorEntityType.h"
#include "editor/Entity.h"
#include "editor/VoxelShapeList.h"
#include "graphics/TMesh.h"

// A new, unattached node of the kind named by elementName, not rebuilt yet; null for names that are no
// kind the document holds ("invalid", "entity", "shape", "count", unknown names, any other case).
Editor::Entity* createEditorEntity(const TString& elementName);
// The same made in blocks (null: on the heap), as a document read makes its nodes.
Editor::Entity* createEditorEntity(const TString& elementName, EntityBlocks* blocks);

// The base of the kinds made of voxels: declares the "Shape" table.
class Editor::Shape : public Editor::Entity
{
public:
    explicit Shape(int type);
    bool isShape() const override { return true; }
};

// The root of every level document.
class Editor::Scene : public Editor::Entity
{
public:
    Scene();
};

class Editor::Environment : public Editor::Entity
{
public:
    Environment();
};

// Its "prop0".."prop3" ("name=value") override the properties of every node below it; "layer" names the
// layers it is shown in.
class Editor::Group : public Editor::Entity
{
public:
    Group();
    // The base step, then the group overrides of the subtree unless the editor is reading a document.
    void rebuild() override;
};

class Editor::Compound : public Editor::Shape
{
public:
    Compound();
};

// A prefab placed in the level.
class Editor::Instance : public Editor::Entity
{
public:
    Instance();
};

class Editor::Body : public Editor::Entity
{
public:
    Body();
};

class Editor::Vox : public Editor::Shape
{
public:
    Vox();
    // broken when a file is named and its preview holds no volume.
    void rebuild() override;
    // The editor's cached list for "file", "object" and "scale".
    VoxelShapeList* voxelShapes() override;
};

class Editor::Light : public Editor::Entity
{
public:
    Light();
};

class Editor::SpawnPoint : public Editor::Entity
{
public:
    SpawnPoint();
};

class Editor::Location : public Editor::Entity
{
public:
    Location();
};

class Editor::Enemy : public Editor::Entity
{
public:
    Enemy();
};

// Voxels made by a script; the script's own parameters are not properties.
class Editor::VoxScript : public Editor::Shape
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

class Editor::Joint : public Editor::Entity
{
public:
    Joint();
};

class Editor::Water : public Editor::Entity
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

class Editor::VoxBox : public Editor::Shape
{
public:
    VoxBox();
    // A box of "size" voxels filled with the brush; without an own size the brush's size is taken and stored.
    void rebuild() override;
    VoxelShapeList* voxelShapes() override { return &shapes; }

    VoxelShapeList shapes;
};

// An extruded polygon of voxels.
class Editor::Prismel : public Editor::Shape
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

class Editor::Rope : public Editor::Entity
{
public:
    Rope();
};

// The outline the player may not leave.
class Editor::Boundary : public Editor::Entity
{
public:
    // Starts as the square (-100, -100) .. (100, 100) in metres.
    Boundary();
    TArray<TVec2, 16>* polygonVertices() override { return &vertices; }

    TArray<TVec2, 16> vertices;
};

class Editor::Vehicle : public Editor::Entity
{
public:
    Vehicle();
};

class Editor::Wheel : public Editor::Entity
{
public:
    Wheel();
};

class Editor::Screen : public Editor::Entity
{
public:
    Screen();
};

class Editor::Trigger : public Editor::Entity
{
public:
    Trigger();
    // Gives "size" the shape its "type" needs ("10", "10 10 10") and a polygon the ±5 m square.
    void rebuild() override;
    // vertices while "type" is "polygon", else null.
    TArray<TVec2, 16>* polygonVertices() override;

    TArray<TVec2, 16> vertices;
};

class Editor::Script : public Editor::Entity
{
public:
    Script();
};
