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
