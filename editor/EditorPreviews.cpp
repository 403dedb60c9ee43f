// The edit session's part of the document's previews: the nodes' rebuilds find the game's document,
// palettes and brushes here, the preview textures are uploaded through the game's renderer, and the
// water surfaces the nodes build are uploaded into meshes the session owns.
#include "editor/Editor.h"

#include "core/files/DataPath.h"
#include "core/files/LevelFile.h"
#include "document/EditorEntityType.h"
#include "document/EntityKinds.h"
#include "document/VoxelShapeList.h"
#include "game/Game.h"
#include "game/LevelBuildContext.h"
#include "game/LevelElement.h"
#include "graphics/TMesh.h"
#include "gameplay/Water.h"
#include "render/Renderer.h"
#include "voxel/VoxelVolume.h"

// The preview draws no more of a water's outline than the game accepts of it.
static_assert(DocWater::maxOutlinePoints == Water::maxOutlinePoints);

PreviewSources Editor::previewSources() const
{
    PreviewSources sources;
    if (!g_game)
        return sources;
    sources.document = g_game->editorDocument();
    sources.palettes = g_game->paletteStore();
    sources.brushes = g_game->brushLibrary();
    sources.drawn = g_game->renderer() != nullptr;
    return sources;
}

void Editor::uploadPreview(VoxelShapeList& list) const
{
    if (!g_game || !g_game->renderer())
        return;
    for (VoxelVolume* volume : list.volumes)
        volume->uploadTexture(*g_game->renderer(), previewFeatures, previewFeatures.bindlessTextures);
}

void Editor::uploadWaterPreview(const DocWater& water)
{
    if (!g_game || !g_game->renderer())
        return;
    if (water.previewIndices.empty()) {
        forgetWaterPreview(&water);
        return;
    }
    TMesh* mesh = waterPreviewMesh(&water);
    if (!mesh) {
        mWaterPreviews.push_back({&water, std::make_unique<TMesh>()});
        mesh = mWaterPreviews.back().mesh.get();
    }
    mesh->format.clear();
    mesh->format.add("aPosition", TVertexType::Float, 3);
    mesh->format.add("aNormal", TVertexType::Float, 3);
    mesh->format.add("aColor", TVertexType::UnsignedByte, 4);
    mesh->vertices.init(mesh->format, water.previewVertices.count());
    mesh->indices.init(water.previewIndices.count(), water.previewVertices.count());
    for (const DocWater::PreviewVertex& v : water.previewVertices) {
        mesh->vertices.beginVertex();
        mesh->vertices.put(v.position);
        mesh->vertices.put(v.normal);
        mesh->vertices.putPacked(v.color);
    }
    for (int i = 0; i + 2 < water.previewIndices.count(); i += 3)
        mesh->indices.addTriangle(water.previewIndices[i], water.previewIndices[i + 1], water.previewIndices[i + 2]);
    mesh->vertices.upload(true);
    mesh->indices.upload(true);
}

TMesh* Editor::waterPreviewMesh(const DocEntity* water) const
{
    for (const WaterPreview& kept : mWaterPreviews)
        if (kept.water == water)
            return kept.mesh.get();
    return nullptr;
}

void Editor::forgetWaterPreview(const DocEntity* water)
{
    for (size_t i = 0; i < mWaterPreviews.size(); i++) {
        if (mWaterPreviews[i].water == water) {
            mWaterPreviews.erase(mWaterPreviews.begin() + std::ptrdiff_t(i));
            return;
        }
    }
}

void Editor::noteMissingFiles(LevelBuildContext& ctx)
{
    // In document order, as the game's build meets them, named as the author wrote them and where the game
    // looks for them. A node is broken when its rebuild made none of what it names.
    TArray<DocEntity*> stack;
    if (root)
        stack.append(root);
    while (!stack.empty()) {
        DocEntity* e = stack.removeAt(stack.count() - 1, true);
        for (int i = e->children.count() - 1; i >= 0; i--)
            stack.append(e->children[i]);
        if (!e->broken)
            continue;
        const TString object = e->properties.get("object");
        const auto withObject = [&object](const TString& file) {
            return object.length() > 0 ? file + ":" + object : file;
        };
        if (e->type == EditorVox) {
            // A scale the game refuses makes nothing of a file that may well be there: no file is named.
            const TString file = e->properties.get("file");
            const float scale = e->properties.get("scale").toFloat();
            if (file.length() == 0 || !(scale >= levelBuild::MinVoxelScale && scale <= levelBuild::MaxVoxelScale))
                continue;
            const TString path = file.startsWith("vox/", true) ? file : "vox/" + file;
            levelBuild::noteMissingFile(ctx, "model", withObject(file), dataPath(levelId, path));
        } else if (e->type == EditorVoxBox) {
            // A box of a legal size that made nothing: its brush did not load.
            const TString brush = e->properties.get("brush");
            const TString size = e->properties.get("size");
            bool sized = true;
            for (int axis = 0; axis < 3; axis++) {
                const int side = size.token(axis).toInt();
                sized = sized && side >= 1 && side <= levelBuild::MaxVoxelSide;
            }
            if (brush.length() > 0 && sized)
                levelBuild::noteMissingFile(ctx, "brush", withObject(brush), dataPath(levelId, "brush/" + brush));
        } else if (e->type == EditorPrismel) {
            // A prismel also makes nothing of an outline that covers no cell: only a brush not there is named.
            const TString brush = e->properties.get("brush");
            const TString path = levelBuild::fileOfSpec(dataPath(levelId, "brush/" + brush));
            if (brush.contains(".vox", true) && !LevelFile::exists(LevelFileKind::VoxModel, path))
                levelBuild::noteMissingFile(ctx, "brush", withObject(brush), path);
        } else if (e->type == EditorVoxScript) {
            const TString file = e->properties.get("file");
            if (file.length() > 0)
                levelBuild::noteMissingFile(ctx, "voxel script", file, dataPath(levelId, "voxscript/" + file),
                                            "did not load");
        }
    }
}
