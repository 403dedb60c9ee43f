// tests/render/RendererTest.cpp
#include "../voxel/BodyTestScene.h"

#include "render/Renderer.h"

namespace {

using RendererRequests = BodyTestScene;

// A shape that goes takes its requests with it: the maps are keyed by address, which a new shape may get.
TEST_F(RendererRequests, aRemovedShapeLeavesNoOutline)
{
    Renderer& renderer = game.renderer;
    Shape* kept = voxelShape(new Body(scene()), 1, 1, 1, indexOfKind(MaterialWood));
    Shape* removed = voxelShape(new Body(scene()), 1, 1, 1, indexOfKind(MaterialWood));
    renderer.outlineShape(kept, TColor(1, 0, 0, 1));
    renderer.outlineShape(removed, TColor(0, 1, 0, 1));
    ASSERT_EQ(renderer.outlines.count(), 2);

    delete removed->parent;
    EXPECT_EQ(renderer.outlines.count(), 1);
    EXPECT_EQ(renderer.outlines.find(removed), nullptr);
    ASSERT_NE(renderer.outlines.find(kept), nullptr);

    // Forgetting a shape without requests changes nothing.
    renderer.forgetShape(removed);
    EXPECT_EQ(renderer.outlines.count(), 1);
}

} // namespace
