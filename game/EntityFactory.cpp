// The entity factory of the scene-file reader: one default entity of a kind.
#include "game/Entity.h"
#include "gameplay/Light.h"
#include "gameplay/Screen.h"
#include "gameplay/Vehicle.h"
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
    case EntityJoint:
        return new Joint(parent);
    case EntityVehicle:
        return new Vehicle(parent);
    case EntityScreen:
        return new Screen(parent);
    case EntityScript:
        return new Script(parent);
    default:
        // Kinds whose class is not part of the game yet, and numbers that name no kind.
        return nullptr;
    }
}
