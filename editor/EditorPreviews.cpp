// The edit session's part of the document's previews: the nodes' rebuilds find the game's document,
// palettes and brushes here, and the preview textures are uploaded through the game's renderer.
#include "editor/Editor.h"

#include "document/EntityKinds.h"
#include "document/VoxelShapeList.h"
#include "game/Game.h"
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
