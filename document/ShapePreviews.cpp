// The previews the edit view draws: each kind's rebuild re-derives its voxels, outline and water surface
// from its properties (the surface as plain vertices and indices, which the edit session uploads); the
// editor keeps the .vox previews shared by DocVox nodes and, across an undo restore, the voxel script
// results that can be reused.
#include "document/EditorDocument.h"

#include "core/files/DataPath.h"
#include "core/geometry/Triangulator.h"
#include "core/math/TColor.h"
#include "core/system/Print.h"
#include "document/EditorVoxScriptRecord.h"
#include "document/EntityKinds.h"
#include "document/PropertyRef.h"
#include "voxel/BrushLibrary.h"
#include "voxel/MaterialName.h"
#include "voxel/PaletteStore.h"
#include "voxel/VoxFile.h"
#include "voxel/VoxScriptContext.h"
#include "voxel/VoxelVolume.h"

#include <climits>

namespace {

// The integer a property number is read as; texts from level files may hold anything, so out-of-range
// numbers are clamped instead of overflowing.
int intOf(const TString& text)
{
    // Parsed at 64 bits first so the clamp has room to work: "3000000000" becomes 2147483647 where
    // a direct cast would wrap.
    const int64_t value = text.toInt64();
    return value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : int(value);
}

float numberOf(DocEntity* e, const char* name)
{
    return e->properties.get(name).toFloat();
}

// brush, then ":" and the object when the node names one.
TString brushName(DocEntity* e)
{
    // The joined text is what BrushLibrary looks a brush up by: brush "a" with object "b" gives
    // "a:b", and an empty object leaves plain "a".
    TString brush = e->properties.get("brush");
    const TString object = e->properties.get("object");
    if (object.length() > 0)
        brush = brush + ":" + object;
    return brush;
}

// Replaces whatever points there were by a square centred on the origin, its corners in order
// around the edge: a half of 5 gives a 10 by 10 square from (-5, -5) to (5, 5).
void fillSquare(TArray<TVec2, 16>& vertices, float half)
{
    vertices.clear();
    vertices.append(TVec2(-half, -half));
    vertices.append(TVec2(half, -half));
    vertices.append(TVec2(half, half));
    vertices.append(TVec2(-half, half));
}

// Widens x and z of out to every vertex (x, z) and sets its y range.
void widenByOutline(TAabb& out, const TArray<TVec2, 16>& vertices, float minY, float maxY)
{
    // Without points out stays untouched, its y range included, so localBounds can still notice
    // that nothing was measured and use its fallback box.
    if (vertices.empty())
        return;
    // An outline is flat: its second coordinate is the node's z, not its height, which comes from
    // minY and maxY alone.
    for (const TVec2& v : vertices) {
        out.min.x = std::min(out.min.x, v.x);
        out.min.z = std::min(out.min.z, v.y);
        out.max.x = std::max(out.max.x, v.x);
        out.max.z = std::max(out.max.z, v.y);
    }
    out.min.y = minY;
    out.max.y = maxY;
}

// False for a box whose minimum lies above its maximum on some axis. Equal bounds pass, so flat
// boxes such as an area light's, with z from 0 to 0, count as valid.
bool isValid(const TAabb& box)
{
    return box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z;
}

// A volume the preview can show: a fill of a non-positive size gives an empty grid.
VoxelVolume* keepNonEmpty(VoxelVolume* volume)
{
    // Takes over the volume: an empty one is deleted here, so callers may go on only with the
    // returned pointer.
    if (volume && volume->isEmpty()) {
        delete volume;
        return nullptr;
    }
    return volume;
}

// The file below the data folder ("vox/" put in front unless it is there), then ":" and the object.
TString voxPath(const TString& file, const TString& object)
{
    // File "a.vox" with object "b" gives "vox/a.vox:b", and so does "vox/a.vox" with "b", which
    // lets both spellings share one cache entry.
    TString path = file.startsWith("vox/", true) ? file : TString("vox/") + file;
    if (object.length() > 0)
        path = path + ":" + object;
    return path;
}

// Appends volume with its pose and an empty name.
void appendVolume(VoxelShapeList& list, VoxelVolume* volume, const TVec3& position)
{
    TTransform pose;
    pose.position = position;
    // From here the list owns the volume and deletes it in clear. The three appends belong
    // together, as the lists are read by a common index.
    list.volumes.append(volume);
    list.transforms.append(pose);
    list.names.append(TString());
}

} // namespace

// ---- The editor's caches ----

void EditorDocument::clearVoxCaches()
{
    // Lists handed out by loadVoxShapes are deleted here, so no pointer to one may be kept across
    // this call.
    const PreviewSources sources = previewSources();
    if (sources.palettes)
        sources.palettes->clear();
    clearVoxShapeLists();
    if (sources.brushes)
        sources.brushes->clear();
}

// voxShapeLists owns the lists, while voxCache only points at the same ones. Both are emptied
// together, since a leftover cache entry would hand out a deleted list.
void EditorDocument::clearVoxShapeLists()
{
    for (VoxelShapeList* list : voxShapeLists)
        delete list;
    voxShapeLists.clear();
    voxCache.clear();
}

// The scale is part of the key because the volumes are loaded for it: one file used at scales 1
// and 0.5 gets two separate lists.
TString EditorDocument::voxCacheKey(const TString& file, const TString& object, float scale)
{
    return voxPath(file, object) + ":" + scale;
}

// Returns the list shared by the nodes with the same file, object and scale, loading it on first
// use. The editor keeps ownership: callers must not delete it. The result is not null even when
// nothing could be loaded; the list is then empty.
VoxelShapeList* EditorDocument::loadVoxShapes(const TString& file, const TString& object, float scale)
{
    const TString key = voxCacheKey(file, object, scale);
    if (THashMap<TString, VoxelShapeList*>::Pair* cached = voxCache.find(key))
        return cached->value;

    VoxelShapeList* list = new VoxelShapeList;
    voxShapeLists.append(list);
    PaletteStore* store = previewSources().palettes;
    if (file.length() > 0 && voxFileCache && store) {
        const TString voxName = voxPath(file, object);
        TArray<VoxelVolume*> volumes;
        TArray<TTransform> transforms;
        TArray<TString> names;
        // Loads into local arrays, whose type differs from the list's own arrays with their inline
        // room for one element; the loop below then hands the volumes over to the list.
        loadVox(*voxFileCache, *store, dataPath(levelId, voxName), volumes, transforms, &names, scale);
        for (int i = 0; i < volumes.count(); i++) {
            list->volumes.append(volumes[i]);
            list->transforms.append(transforms[i]);
            // A volume without a name gets an empty one, which keeps names as long as volumes.
            list->names.append(i < names.count() ? names[i] : TString());
        }
        uploadPreview(*list);
    }
    // Kept even when empty, so a missing file is not tried again for every node naming it.
    voxCache.set({key, list});
    return list;
}

// ---- Rebuilds ----

void DocGroup::rebuild(const PreviewSources& sources)
{
    DocEntity::rebuild(sources);
    // Overrides are applied only outside the reading of a document; a rebuild during it leaves
    // them to others.
    EditorDocument* document = sources.document;
    if (document && !document->readingDocument)
        document->applyGroupOverrides(this);
}

// Brings the outline and the size into the form the trigger's type needs: one number for a polygon
// or sphere, three for a box. A size with the wrong count is replaced, not converted: a box of "4
// 5 6" turned into a sphere gets "10".
void DocTrigger::rebuild(const PreviewSources& sources)
{
    DocEntity::rebuild(sources);
    const TString type = properties.get("type");
    const int numbers = properties.get("size").tokenCount();
    if (type == "polygon") {
        // Fewer than three points enclose no area, so the polygon starts as a 10 by 10 square.
        if (vertices.count() < 3)
            fillSquare(vertices, 5.0f);
        if (numbers != 1)
            properties.set("size", "10");
    } else if (type == "box") {
        if (numbers != 3)
            properties.set("size", "10 10 10");
    } else if (type == "sphere") {
        if (numbers != 1)
            properties.set("size", "10");
    }
}

// The list is borrowed from the editor's cache and may serve other nodes too, so changing it would
// change their previews. Null only without a document.
VoxelShapeList* DocVox::voxelShapes(const PreviewSources& sources)
{
    EditorDocument* document = sources.document;
    if (!document)
        return nullptr;
    return document->loadVoxShapes(properties.get("file"), properties.get("object"), numberOf(this, "scale"));
}

void DocVox::rebuild(const PreviewSources& sources)
{
    DocEntity::rebuild(sources);
    // A node that names no file has nothing to miss, so it is not marked broken.
    if (properties.get("file").length() == 0) {
        broken = false;
        return;
    }
    VoxelShapeList* list = voxelShapes(sources);
    // A file that could not be loaded shows up as an empty list rather than null, hence the test
    // on volumes.
    broken = !list || list->volumes.empty();
}

// Settles the size, then fills a new volume from the brush and uploads it. Without a document, its
// file cache, brushes or palettes no fill is tried and the node ends up broken.
void DocVoxBox::rebuild(const PreviewSources& sources)
{
    DocEntity::rebuild(sources);
    const TString brush = brushName(this);
    const TString size = properties.get("size");
    int sx = intOf(size.token(0)), sy = intOf(size.token(1)), sz = intOf(size.token(2));

    EditorDocument* document = sources.document;
    BrushLibrary* brushes = sources.brushes;
    PaletteStore* store = sources.palettes;
    const bool canFill = document && document->voxFileCache && brushes && store;
    // Asks for the node's own size only, so one that merely comes from a template does not keep
    // the brush's size from being used.
    if (canFill && properties.getOwn("size").length() == 0) {
        int d0 = 0, d1 = 0, d2 = 0;
        // The brush's third axis is up, the shape's second.
        if (brushes->brushSize(*document->voxFileCache, *store, document->levelId, brush, d0, d1, d2)) {
            // A brush measuring 4, 6 and 8 on its axes therefore sets "4 8 6".
            sx = d0;
            sy = d2;
            sz = d1;
            properties.set("size", TString() + sx + " " + sy + " " + sz);
        }
    }
    const TVec3 offset = PropertyRef{&properties, "offset"}.toVec3();
    MaterialSpec request;
    request.kind = materialIndexFromName(properties.get("material"));
    const TColor tint = PropertyRef{&properties, "color"}.toColor();
    request.color = TVec4(tint.r, tint.g, tint.b, tint.a);
    // The four numbers are taken in this fixed order: "0.2 0.5 0 1" means reflectivity 0.2,
    // shinyness 0.5, metalness 0 and emissive 1.
    const TVec4 pbr = PropertyRef{&properties, "pbr"}.toVec4();
    request.reflectivity = pbr.x;
    request.shinyness = pbr.y;
    request.metalness = pbr.z;
    request.emissive = pbr.w;

    // The old volume goes before the fill is tried, so a failed fill leaves no outdated voxels on
    // view.
    shapes.clear();
    VoxelVolume* volume = nullptr;
    if (canFill) {
        // A size of 0 or less on an axis fills nothing: the node shows as broken.
        volume = keepNonEmpty(
            brushes->fillBox(*document->voxFileCache, *store, document->levelId, sx, sy, sz, brush, offset, request));
    }
    // A volume exists only if canFill held, which is why document needs no further check here.
    if (volume) {
        appendVolume(shapes, volume, TVec3(0.0f, 0.0f, 0.0f));
        document->uploadPreview(shapes);
    }
    broken = !volume;
}

// Works like DocVoxBox::rebuild, but fills the node's outline and extrudes it along one axis. The
// outline is used as it stands: no default square is put in for missing points.
void DocPrismel::rebuild(const PreviewSources& sources)
{
    DocEntity::rebuild(sources);
    const TString brush = brushName(this);
    const TVec3 offset = PropertyRef{&properties, "offset"}.toVec3();
    const TString axisName = properties.get("axis");
    // Any text other than "x" or "y", an empty one included, selects the third axis.
    const int axis = axisName == "x" ? 0 : axisName == "y" ? 1 : 2;
    int extrude = intOf(properties.get("extrude"));

    EditorDocument* document = sources.document;
    BrushLibrary* brushes = sources.brushes;
    PaletteStore* store = sources.palettes;
    const bool canFill = document && document->voxFileCache && brushes && store;
    if (canFill && properties.getOwn("extrude").length() == 0) {
        int d[3] = {};
        if (brushes->brushSize(*document->voxFileCache, *store, document->levelId, brush, d[0], d[1], d[2])) {
            // The index is the brush's own axis, without the swap DocVoxBox makes: a brush of 4, 6
            // and 8 with axis "y" gives an extrude of 6.
            extrude = d[axis];
            properties.set("extrude", TString() + extrude);
        }
    }

    shapes.clear();
    VoxelVolume* volume = nullptr;
    TVec3 origin(0.0f, 0.0f, 0.0f);
    if (canFill) {
        TArray<TVec2> outline;
        for (const TVec2& v : vertices)
            outline.append(v);
        volume = keepNonEmpty(brushes->fillPolygon(*document->voxFileCache, *store, document->levelId, axis, outline,
                                                   brush, offset, extrude, origin));
    }
    if (volume) {
        // The pose is origin as it stands after fillPolygon, whereas a voxbox volume sits at the
        // node's own origin.
        appendVolume(shapes, volume, origin);
        document->uploadPreview(shapes);
    }
    broken = !volume;
}

// Either takes over the result kept across an undo restore or runs the script anew. A node that
// already has a result skips the first way, so a later rebuild does run the script.
void DocVoxScript::rebuild(const PreviewSources& sources)
{
    DocEntity::rebuild(sources);
    EditorDocument* document = sources.document;
    if (document && document->voxScriptRecords.count() > 0 && !result) {
        THashMap<uint32_t, EditorVoxScriptRecord*>::Pair* kept = document->voxScriptRecords.find(id);
        // The id alone is not enough: the restored node may name another file or hold other
        // parameter values, and then the kept voxels would be wrong.
        if (kept && kept->value->signature == EditorDocument::voxScriptSignature(this)) {
            EditorVoxScriptRecord* record = kept->value;
            result = record->shapes;
            // The record's destructor deletes its shapes, so the pointer must be cleared before
            // the record is deleted below.
            record->shapes = nullptr;
            parameters = record->parameters;
            parameterValues = record->values;
            document->voxScriptRecords.remove(id);
            delete record;
        }
        // A record kept from a node without a result brings none back, and the script is then run
        // after all.
        if (result)
            return;
    }

    PaletteStore* store = sources.palettes;
    delete result;
    // Set before the checks that can return early, so result is an empty list rather than null
    // when the script cannot run.
    result = new VoxelShapeList;
    parameters.clear();
    if (!document || !document->voxFileCache || !store) {
        broken = true;
        return;
    }

    VoxScriptContext context(*document->voxFileCache, *store, document->levelId);
    // The node's values go in before load, and the parameters the script asks for come back in
    // asked to replace the node's list.
    for (const auto& pair : parameterValues)
        context.parameterValues.set({pair.key, pair.value});
    TArray<TStringTriple> asked;
    const bool ok =
        context.load(dataPath(document->levelId, TString("voxscript/") + properties.get("file")), &asked);
    for (const TStringTriple& parameter : asked)
        parameters.append(parameter);
    if (ok)
        context.runInit();
    broken = !ok;

    // The list takes every volume the context made, a failed load's partial ones too, so none is lost.
    for (int i = 0; i < context.volumes.count(); i++) {
        result->volumes.append(context.volumes[i]);
        result->transforms.append(i < context.transforms.count() ? context.transforms[i] : TTransform());
        // Scripts name no objects; the empty names keep the three lists index for index.
        result->names.append(TString());
    }
    // The volumes belong to result now, so the context must not hold on to them when it goes out
    // of scope.
    context.volumes.clear();
    context.transforms.clear();
    context.current = nullptr;
    document->uploadPreview(*result);
}

// Rebuilds the surface as a flat sheet at y 0 in the node's frame, from the outline or from a
// rectangle. The depth plays no part here; only localBounds uses it.
void DocWater::rebuild(const PreviewSources& sources)
{
    DocEntity::rebuild(sources);
    const bool polygon = properties.get("type") == "polygon";
    if (polygon && vertices.count() < 3)
        fillSquare(vertices, 50.0f);

    previewVertices.clear();
    previewIndices.clear();
    const TVec3 normal(0.0f, 1.0f, 0.0f);
    const uint32_t color = TColor(0.5f, 0.5f, 1.0f, 0.5f).toPacked();
    const auto addVertex = [&](float x, float z) { previewVertices.append({TVec3(x, 0.0f, z), normal, color}); };
    const auto addTriangle = [&](int a, int b, int c) {
        previewIndices.append(uint32_t(a));
        previewIndices.append(uint32_t(b));
        previewIndices.append(uint32_t(c));
    };
    if (polygon) {
        // Copied because vertices is an array type with inline room for 16 points, unlike the
        // outline handed to the triangulation.
        TArray<TVec2> outline;
        for (const TVec2& v : vertices)
            outline.append(v);
        // An outline that does not triangulate keeps the triangles found before the clipping stalled.
        // Past what the game itself accepts of a water's outline, the preview keeps its points and draws
        // no surface: the clipping's cost grows faster than the points.
        TArray<int> triangles;
        if (outline.count() <= DocWater::maxOutlinePoints)
            polygonTriangulate(outline, triangles);
        else
            printText(TString("Water outline of ") + outline.count() + " points is not drawn: at most " +
                      DocWater::maxOutlinePoints + "\n");
        // Points are added in outline order, so the triangle indices fit them without any mapping.
        for (const TVec2& v : vertices)
            addVertex(v.x, v.y);
        for (int i = 0; i + 2 < triangles.count(); i += 3)
            addTriangle(triangles[i], triangles[i + 1], triangles[i + 2]);
    } else {
        const TVec2 size = PropertyRef{&properties, "size"}.toVec2();
        // The rectangle is centred on the node: a size of "20 10" reaches from -10 to 10 in x and
        // from -5 to 5 in z.
        const float w = size.x * 0.5f, d = size.y * 0.5f;
        addVertex(-w, -d);
        addVertex(w, -d);
        addVertex(w, d);
        addVertex(-w, d);
        // The two triangles share the diagonal between corners 0 and 2.
        addTriangle(0, 1, 2);
        addTriangle(2, 3, 0);
    }
    // Headless editors build the surface without uploading it.
    if (sources.drawn && sources.document)
        sources.document->uploadWaterPreview(*this);
}

// ---- Bounds ----

void DocEntity::localBounds(TAabb& out, const PreviewSources& sources)
{
    out = TAabb();
    if (VoxelShapeList* list = voxelShapes(sources)) {
        // Each volume reports bounds in its own frame, so they are moved by its pose before they
        // are joined.
        for (int i = 0; i < list->volumes.count(); i++) {
            TAabb own, placed;
            list->volumes[i]->localBounds(own);
            own.transformed(placed, list->transforms[i]);
            out.includeBox(placed);
        }
    }

    const TString kind = properties.get("type");
    // Most cases here assign out and so drop any voxel bounds gathered above; types without a case
    // keep them.
    switch (type) {
    case EditorLight:
        if (kind == "area") {
            const TVec2 size = PropertyRef{&properties, "size"}.toVec2();
            out = TAabb(TVec3(-size.x / 2, -size.y / 2, 0.0f), TVec3(size.x / 2, size.y / 2, 0.0f));
        } else {
            // For other lights the size is a half extent: 0.5 gives a cube 1 wide.
            const float r = numberOf(this, "size");
            out = TAabb(TVec3(-r, -r, -r), TVec3(r, r, r));
        }
        break;
    case EditorSpawnPoint:
        out = TAabb(TVec3(-0.3f, -0.3f, -0.3f), TVec3(0.3f, 0.3f, 0.3f));
        break;
    case EditorLocation:
        out = TAabb(TVec3(-0.1f, -0.1f, -0.1f), TVec3(0.1f, 0.1f, 0.1f));
        break;
    case EditorEnemy:
        out = TAabb(TVec3(-1.0f, -1.0f, -1.0f), TVec3(1.0f, 1.0f, 1.0f));
        break;
    case EditorJoint: {
        const float r = numberOf(this, "size");
        out = TAabb(TVec3(-r, -r, -r), TVec3(r, r, r));
        break;
    }
    case EditorWater: {
        // The surface lies at y 0 and the water reaches down: a depth of 3 spans y from -3 to 0.
        const float depth = numberOf(this, "depth");
        if (kind == "polygon") {
            widenByOutline(out, static_cast<DocWater*>(this)->vertices, -depth, 0.0f);
        } else {
            const TVec2 size = PropertyRef{&properties, "size"}.toVec2();
            out = TAabb(TVec3(-size.x / 2, -depth, -size.y / 2), TVec3(size.x / 2, 0.0f, size.y / 2));
        }
        break;
    }
    case EditorTrigger:
        if (kind == "sphere") {
            const float r = numberOf(this, "size");
            out = TAabb(TVec3(-r, -r, -r), TVec3(r, r, r));
        } else if (kind == "box") {
            const TVec3 size = PropertyRef{&properties, "size"}.toVec3();
            // A box trigger is centred in x and z but stands on its origin: "10 4 6" spans x -5 to
            // 5, y 0 to 4 and z -3 to 3.
            out = TAabb(TVec3(-size.x / 2, 0.0f, -size.z / 2), TVec3(size.x / 2, size.y, size.z / 2));
        } else if (kind == "polygon") {
            // For a polygon the single size number is its height above the origin.
            widenByOutline(out, static_cast<DocTrigger*>(this)->vertices, 0.0f, numberOf(this, "size"));
        }
        break;
    case EditorScreen: {
        const TVec2 size = PropertyRef{&properties, "size"}.toVec2();
        out = TAabb(TVec3(-size.x / 2, -size.y / 2, 0.0f), TVec3(size.x / 2, size.y / 2, 0.0f));
        break;
    }
    case EditorBoundary:
        for (const TVec2& v : static_cast<DocBoundary*>(this)->vertices)
            out.includePoint(TVec3(v.x, 0.0f, v.y));
        break;
    default:
        break;
    }

    for (DocEntity* child : children) {
        TAabb own, placed;
        // The child answers in its own frame, its descendants included, and its transform brings
        // the box into this node's frame.
        child->localBounds(own, sources);
        if (!isValid(own))
            continue;
        own.transformed(placed, child->transform);
        out.includeBox(placed);
    }
    // Nodes without any extent, or with a negative size and nothing to widen it, get a cube 0.4
    // wide, so the caller does not receive an inverted box.
    if (!isValid(out))
        out = TAabb(TVec3(-0.2f, -0.2f, -0.2f), TVec3(0.2f, 0.2f, 0.2f));
}
