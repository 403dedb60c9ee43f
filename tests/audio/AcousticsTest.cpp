// The acoustic probes in a real scene: a closed metal box around the camera, and the cabin filter while
// driving.
#include "../voxel/BodyTestScene.h"

#include "audio/SoundManager.h"
#include "core/math/Random.h"
#include "game/Camera.h"
#include "gameplay/Vehicle.h"
#include "physics/PhysicsWorld.h"
#include "support/GameTestAccess.h"
#include "support/SoundManagerTestAccess.h"

#include <gtest/gtest.h>

namespace {

class AcousticsTest : public BodyTestScene
{
protected:
    AcousticsTest()
    {
        seedRandom(1);
        insideOf(game.game).camera = &camera;
        camera.pose = TTransform();  // at the centre of the boxes
        insideOf(game.game).playState = true;
    }
    // The scene deletes the box's body with the game, taking its shape out of the tree.
    ~AcousticsTest() override { scene().driveVehicle(nullptr); }

    // A hollow cube of metal, cells cells a side of 0.1 m with a one-cell wall, centred on the origin.
    void metalBox(int cells)
    {
        Body* box = new Body(scene());
        const float half = float(cells) * 0.05f;
        box->transform.position = TVec3(-half, -half, -half);
        const int last = cells - 1;
        Shape* shape = voxelShape(box, cells, cells, cells, indexOfKind(MaterialMetal), TTransform(), 0.1f,
                                  [last](int x, int y, int z) {
                                      return x == 0 || y == 0 || z == 0 || x == last || y == last || z == last;
                                  });
        shape->updateBounds(false);
        shape->sleepingProxy = scene().physics()->sleepingTree.insert(shape->worldBounds.min, shape->worldBounds.max, shape);
    }

    SoundManager& sounds() { return game.soundManager; }
    SoundManagerTestAccess inside() { return insideOf(game.soundManager); }
    Camera camera;
};

TEST_F(AcousticsTest, aClosedMetalBoxEnclosesTheListenerAndDarkensTheAmbience)
{
    metalBox(30);
    for (int frame = 0; frame < 300; frame++)
        game.updateSounds();
    for (int i = 0; i < 2; i++) {
        EXPECT_GT(inside().probeEnclosed[i], 0.99f) << i;
        EXPECT_GT(inside().probeReflectivity[i], 0.99f) << i;
        // Every bounce hits metal (reflectivity 1): ten segments of about 1.5 to 4 m.
        EXPECT_GT(inside().probeDistance[i], 1.0f) << i;
        EXPECT_LT(inside().probeDistance[i], 6.0f) << i;
    }
    EXPECT_GT(sounds().enclosure(), 0.99f);
    EXPECT_GT(float(inside().enclosureLowPass->amount), 0.99f);
    EXPECT_GT(inside().reverb->left.config.wet, 0.3f);
    EXPECT_LT(inside().reverb->left.config.decayTime, 1.0f);
    // On foot the cabin filter stays open.
    EXPECT_EQ(0.0f, float(inside().cabinLowPass->amount));
}

TEST_F(AcousticsTest, theCabinFilterClosesOnlyInTheInsideViewOfADrivenVehicle)
{
    metalBox(12);  // probe distances well under 1 m from the centre
    Vehicle vehicle(scene());
    scene().driveVehicle(&vehicle);
    for (int frame = 0; frame < 300; frame++)
        game.updateSounds();
    ASSERT_LT(std::max(inside().probeDistance[0], inside().probeDistance[1]), 1.0f);

    const std::pair<CameraMode, float> cases[] = {{CameraMode::VehicleFirstPerson, 1.0f},
                                                  {CameraMode::VehicleChase, 0.0f},
                                                  {CameraMode::FirstPerson, 0.0f}};
    for (const auto& [mode, amount] : cases) {
        camera.mode = mode;
        game.updateSounds();
        EXPECT_EQ(amount, float(inside().cabinLowPass->amount)) << int(mode);
    }
    scene().driveVehicle(nullptr);
    camera.mode = CameraMode::VehicleFirstPerson;
    game.updateSounds();
    EXPECT_EQ(0.0f, float(inside().cabinLowPass->amount));
}

} // namespace
