// The entity factory of the scene-file reader: one default entity of a kind.
#include "entity/Entity.h"
#include "game/Scene.h"
#include "gameplay/Enemy.h"
#include "gameplay/Light.h"
#include "gameplay/Location.h"
#include "gameplay/Screen.h"
#include "gameplay/Trigger.h"
#include "gameplay/Vehicle.h"
#include "gameplay/Water.h"
#include "gameplay/Wheel.h"
#include "physics/Joint.h"
#include "physics/Rope.h"
#include "script/Script.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"

namespace {

// The reader's entities join the Scene, the one world of the game; the vehicles, water and enemies keep
// it as the world of their gameplay.
Scene& sceneOf(const EntityPlace& place)
{
    return static_cast<Scene&>(place.parent ? place.parent->world() : *place.world);
}

} // namespace

Entity* createEntity(int type, EntityPlace place)
{
    switch (type) {
    case EntityBody:
        return new Body(place);
    case EntityShape:
        return new Shape(place);
    case EntityLight:
        return new Light(place);
    case EntityLocation:
        return new Location(place);
    case EntityWater:
        return new Water(sceneOf(place), place.parent);
    case EntityEnemy:
        return new Enemy(sceneOf(place), place.parent);
    case EntityJoint:
        return new Joint(place);
    case EntityVehicle:
        return new Vehicle(sceneOf(place), place.parent);
    case EntityWheel:
        return new Wheel(place);
    case EntityScreen:
        return new Screen(place);
    case EntityTrigger:
        return new Trigger(place);
    case EntityScript:
        return new Script(place);
    default:
        // Kinds whose class is not part of the game yet, and numbers that name no kind.
        return nullptr;
    }
}

int64_t entityHeldBytes(int type)
{
    // Past its object, every entity holds its allocation's header, its places in the world's lists (by
    // kind, among the roots, grown by doubling) and in the renderer's and the physics world's; counted
    // as one figure, measured on the first level.
    constexpr int64_t listed = 96;
    switch (type) {
    case EntityBody:
        return int64_t(sizeof(Body)) + listed;
    case EntityShape:
        // Its two entries in the physics world's trees of boxes.
        return int64_t(sizeof(Shape)) + listed + 2 * int64_t(sizeof(TAabbTreeNode));
    case EntityLight:
        return int64_t(sizeof(Light)) + listed;
    case EntityLocation:
        return int64_t(sizeof(Location)) + listed;
    case EntityWater:
        return int64_t(sizeof(Water)) + listed;
    case EntityEnemy:
        return int64_t(sizeof(Enemy)) + listed;
    case EntityJoint:
        // Any joint may become a rope (a level's ropes are made once the bodies are built): its record
        // is counted with it.
        return int64_t(sizeof(Joint)) + int64_t(sizeof(Rope)) + listed;
    case EntityVehicle:
        return int64_t(sizeof(Vehicle)) + listed;
    case EntityWheel:
        return int64_t(sizeof(Wheel)) + listed;
    case EntityScreen:
        return int64_t(sizeof(Screen)) + listed;
    case EntityTrigger:
        return int64_t(sizeof(Trigger)) + listed;
    case EntityScript:
        return int64_t(sizeof(Script)) + listed;
    default:
        return listed;
    }
}
