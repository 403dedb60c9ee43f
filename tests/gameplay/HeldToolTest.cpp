// The held tools of the first level as a player sees them: each of the ten, taken by its number key, rises
// into view as a model of voxels in the lower right of a 16:9 frame of the default field of view, and the
// in-game interface names the tool in the hand with what it has left to shoot, throw or burn.
#include "PlayedGame.h"

#include "core/math/TViewProjection.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int Primary = 1;

struct HeldTool
{
    int key;
    PlayerToolId tool;
};

const HeldTool heldTools[] = {
    {'1', PlayerToolSledge}, {'2', PlayerToolSpraycan}, {'3', PlayerToolExtinguisher}, {'4', PlayerToolBlowtorch},
    {'5', PlayerToolShotgun}, {'6', PlayerToolPlank},   {'7', PlayerToolPipebomb},     {'8', PlayerToolGun},
    {'9', PlayerToolBomb},   {'0', PlayerToolRocket},
};

struct InView
{
    int voxels = 0;  // filled cells of the held model
    int seen = 0;    // of them, those whose centre lies in the frame, beyond the near plane
};

// Where the held model's cells fall in a 16:9 frame seen from the camera with the game's field of view.
InView heldModelInView(const PlayedGame& play, const Player& player)
{
    InView out;
    const Game& game = play.world.game;
    TViewProjection camera;
    mat4Perspective(camera.projection, 16.0f / 9.0f, float(game.options().fov), 0.2f, 500.0f);
    camera.setViewFromPose(game.camera()->pose.position, game.camera()->pose.rotation);
    TMat4 viewProjection;
    camera.projection.multiply(viewProjection, camera.view);

    TArray<Shape*, 4> shapes;
    player.tool.toolBody->getShapes(shapes);
    for (const Shape* shape : shapes) {
        const VoxelVolume& v = *shape->volume;
        TTransform place;
        player.tool.toolBody->transform.rotation.rotate(place.position, shape->localTransform.position);
        place.position += player.tool.toolBody->transform.position;
        place.rotation = quatProduct(player.tool.toolBody->transform.rotation, shape->localTransform.rotation);
        for (int z = 0; z < v.sizeZ; z++)
            for (int y = 0; y < v.sizeY; y++)
                for (int x = 0; x < v.sizeX; x++) {
                    if (v.getVoxel(x, y, z) == 0)
                        continue;
                    out.voxels++;
                    TVec3 cell;
                    place.rotation.rotate(cell, TVec3(float(x) + 0.5f, float(y) + 0.5f, float(z) + 0.5f) * v.voxelSize);
                    const TVec3 p = place.position + cell;
                    const TVec4 clip = viewProjection * TVec4(p.x, p.y, p.z, 1.0f);
                    if (clip.w > 0.0f && std::fabs(clip.x) < clip.w && std::fabs(clip.y) < clip.w &&
                        std::fabs(clip.z) < clip.w)
                        out.seen++;
                }
    }
    return out;
}

class HeldTools : public testing::Test
{
protected:
    HeldTools() { play.frames(10); }
    PlayedGame play{BROKVALE_SOURCE_DIR, "data/level/first.xml"};
};

TEST_F(HeldTools, eachOfTheTenRisesIntoViewByItsKey)
{
    for (const HeldTool& held : heldTools) {
        const char* id = playerToolId(held.tool);
        play.tap(held.key);
        // A new model rises from a metre below, most of the way within ten frames.
        play.frames(20);
        ASSERT_EQ(play.player().getCurrentTool(), held.tool) << id;
        ASSERT_NE(play.player().tool.toolBody, nullptr) << id;
        const InView in = heldModelInView(play, play.player());
        EXPECT_GT(in.voxels, 0) << id;
        // Most of it in view, not a corner at the frame's edge (the sledgehammer's handle reaches below).
        EXPECT_GE(in.seen * 5, in.voxels * 2) << id << ": " << in.seen << " of " << in.voxels << " cells in view";
    }
}

TEST_F(HeldTools, theInterfaceNamesTheToolInTheHandAndWhatItHasLeft)
{
    HudTexts hud(play.world.hud);
    const Registry& registry = play.registry();
    // The level's script gives the counted tools whole numbers and the blowtorch 60 s of fuel.
    const struct
    {
        int key;
        const char* shown;
    } cases[] = {
        {'1', "Sledge\n"},
        {'2', "Spraycan\n"},
        {'3', "Extinguisher\n"},
        {'4', "60 s\nBlowtorch\n"},
        {'5', "20\nShotgun\n"},
        {'6', "10\nPlank\n"},
        {'7', "5\nPipe bomb\n"},
        {'8', "40\nGun\n"},
        {'9', "5\nBomb\n"},
        {'0', "10\nRocket\n"},
    };
    for (const auto& c : cases) {
        play.tap(c.key);
        const std::string id = registry.getString("game.player.tool").c_str();
        EXPECT_EQ(hud.drawn(), c.shown) << id;
        // The name is the game's own, as the player's table publishes it.
        EXPECT_NE(hud.drawn().find(registry.getString(("game.tool." + id + ".name").c_str()).c_str()),
                  std::string::npos)
            << id;
    }

    // A shot of the gun takes one round off what is shown.
    play.tap('8');
    play.frame({}, {Primary});
    play.frame();
    EXPECT_EQ(hud.drawn(), "39\nGun\n");

    // The blowtorch held on for a little over a second burns that much fuel: the whole seconds left
    // are rounded up.
    play.tap('4');
    play.frames(70, {}, {Primary});
    play.frame();
    EXPECT_EQ(hud.drawn(), "59 s\nBlowtorch\n");
}

} // namespace
