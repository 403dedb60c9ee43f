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

Entity* createEntity(int type, Entity* parent)
{
    switch (type) {
    case EntityBody:
        return new Body(parent);
    case EntityShape:
        return new Shape(parent);
    case EntityLight:
        return new Light(parent);
    case EntityLocation:
        return new Location(parent);
    case EntityWater:
        return new Water(parent);
    case EntityEnemy:
        return new Enemy(parent);
    case EntityJoint:
        return new Joint(parent);
    case EntityVehicle:
        return new Vehicle(parent);
    case EntityWheel:
        return new Wheel(parent);
    case EntityScreen:
        return new Screen(parent);
    case EntityTrigger:
        return new Trigger(parent);
    case EntityScript:
        return new Script(parent);
    default:
        // Kinds whose class is not part of the game yet, and numbers that name no kind.
        return nullptr;
    }
}
