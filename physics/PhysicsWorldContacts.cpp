// The broad phase, the near phase and contact generation: voxel against voxel, voxel against convex and
// convex against convex, with the breaking caps of voxel contacts and waking from contact jobs.
#include "physics/PhysicsWorld.h"

void BroadPhaseJob::run() {}

void NearPhaseJob::run()
{
    for (const ShapePair& pair : pairs)
        world->collidePair(workerIndex, pair.a, pair.b);
}

const uint8_t g_voxelFaceClass[64] = {};

void printVoxelFaceClasses() {}

bool PhysicsWorld::acceptPair(const Shape*, const Shape*) const { return false; }
void PhysicsWorld::collidePair(int, Shape*, Shape*) {}
void PhysicsWorld::collideVoxels(int, Shape*, Shape*) {}
void PhysicsWorld::collideVoxelsOneWay(int, Shape*, Shape*, bool) {}
void PhysicsWorld::collideVoxelConvex(int, Shape*, Shape*) {}
void PhysicsWorld::collideConvexPair(int, Shape*, Shape*) {}
bool PhysicsWorld::voxelConvexProbe(int, Shape*, Shape*, bool) { return false; }
int PhysicsWorld::addContact(int, Shape*, Shape*, int, int, const TVec3&, const TVec3&, float, uint32_t, bool)
{
    return 0;
}
void PhysicsWorld::wakeBody(Body*) {}
