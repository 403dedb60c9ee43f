#include "physics/PhysicsWorld.h"

#include "physics/CollisionContext.h"

namespace {

// The trees' margin: a proxy that moves less than this keeps its place in the tree.
constexpr float TreeMargin = 0.02f;

} // namespace

PhysicsWorld::PhysicsWorld(Scene* scene)
    : scene(scene), collision(CollisionContext::create()), sleepingTree(TreeMargin), awakeTree(TreeMargin)
{
}

PhysicsWorld::~PhysicsWorld()
{
    CollisionContext::destroy(collision);
}

void PhysicsWorld::clear()
{
    sleepingTree.clear();
    awakeTree.clear();
}
