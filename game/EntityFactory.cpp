// The entity factory of the scene-file reader: one default entity of a kind.
#include "entity/Entity.h"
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
        return new Water(place);
    case EntityEnemy:
        return new Enemy(place);
    case EntityJoint:
        return new Joint(place);
    case EntityVehicle:
        return new Vehicle(place);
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
