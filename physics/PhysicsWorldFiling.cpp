// Filing shapes in the two trees, the touch test and the joint-graph walks.
#include "physics/PhysicsWorld.h"

#include "physics/Joint.h"
#include "physics/PhysicsScene.h"
#include "core/math/TTransform.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <algorithm>
#include <cmath>

namespace {

// Voxels closer than half a voxel each plus this gap touch.
constexpr float TouchGap = 0.04f;

// Bounds flat on an axis (min equal to max) still count as a box; bounds inverted on even one axis
// do not.
bool hasBox(const TAabb& box)
{
    return box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z;
}

// Takes the shape out of the tree; the proxy is cleared.
void dropProxy(TAabbTree& tree, TAabbTreeProxy& proxy)
{
    // A null node means the shape is not in this tree, so callers may drop without first checking
    // where the shape is filed.
    if (proxy.node) {
        tree.remove(proxy);
        proxy = TAabbTreeProxy();
    }
}

// The group bits of the shape's leaf: the awake tree's pair query leaves debris against debris out.
uint32_t treeGroups(const Shape& shape)
{
    return (shape.flags & ShapeDebris) ? PhysicsWorld::debrisTreeGroup : 0u;
}

// Files the shape in tree with its world bounds and its debris group (which a body's mass update may have
// changed since); a shape without bounds stays out of both trees.
void fileProxy(TAabbTree& tree, TAabbTreeProxy& proxy, Shape* shape)
{
    if (!hasBox(shape->worldBounds)) {
        dropProxy(tree, proxy);
        return;
    }
    const uint32_t groups = treeGroups(*shape);
    if (proxy.node) {
        // An existing leaf is moved rather than inserted again, so the shape keeps its one entry
        // in the tree.
        tree.update(proxy, shape->worldBounds.min, shape->worldBounds.max);
        if (proxy.node->groups != groups)
            tree.setGroups(proxy, groups);
    } else {
        proxy = tree.insert(shape->worldBounds.min, shape->worldBounds.max, shape, groups);
    }
}

// The search box of a grid: half a voxel and the gap below, one and a half voxels and the gap above.
TAabb touchBox(const VoxelVolume& v)
{
    // With a voxel size of 0.1 and 10 voxels along x, the box runs from -0.05 - 0.04 = -0.09 to
    // 11.5 * 0.1 + 0.04 = 1.19.
    const float s = v.voxelSize;
    const float low = -s * 0.5f - TouchGap;
    return TAabb(TVec3(low, low, low), TVec3((float(v.sizeX) + 1.5f) * s + TouchGap,
                                             (float(v.sizeY) + 1.5f) * s + TouchGap,
                                             (float(v.sizeZ) + 1.5f) * s + TouchGap));
}

float component(const TVec3& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// Floors before the cast because a plain cast would round -0.3 to 0 instead of -1. The result is
// then held inside the grid, which needs size to be at least 1.
int clampCell(float value, int size)
{
    return std::clamp(int(std::floor(value)), 0, size - 1);
}

// Walks the solid voxels of a that lie near b, moves each centre into b's space and measures it
// against the solid voxels in the 3x3x3 cells around it. The first pair close enough ends the
// search.
bool voxelsTouching(const Shape& a, const Shape& b)
{
    const VoxelVolume& va = *a.volume;
    const VoxelVolume& vb = *b.volume;
    if (va.isEmpty() || vb.isEmpty())
        return false;
    const float sa = va.voxelSize;
    const float sb = vb.voxelSize;
    // Two grids of voxel size 0.1 give 0.05 + 0.05 + 0.04 = 0.14 between centres. The test below
    // compares squares, so no root is taken.
    const float gap = sa * 0.5f + sb * 0.5f + TouchGap;
    TTransform poseA, poseB, bInA, aInB;
    a.worldTransform(poseA);
    b.worldTransform(poseB);
    // Both directions are needed: bInA brings b's box into a's grid to limit the loops, aInB
    // carries a's voxel centres into b's grid.
    poseA.relativeTo(bInA, poseB);
    poseB.relativeTo(aInB, poseA);

    TAabb region;
    aabbOverlapBounds(touchBox(va), region, touchBox(vb), bInA);
    if (!hasBox(region))
        return false;
    const int size[3] = {va.sizeX, va.sizeY, va.sizeZ};
    int lo[3], hi[3];
    for (int axis = 0; axis < 3; axis++) {
        // Two cells are added on either side after clamping, then the range is cut to the grid
        // again. In a row of 10, a region from cell 4.3 to cell 8.6 becomes lo = 2 and hi = 9.
        lo[axis] = std::max(clampCell(component(region.min, axis) / sa, size[axis]) - 2, 0);
        hi[axis] = std::min(clampCell(component(region.max, axis) / sa, size[axis]) + 2, size[axis] - 1);
    }
    for (int z = lo[2]; z <= hi[2]; z++) {
        for (int y = lo[1]; y <= hi[1]; y++) {
            for (int x = lo[0]; x <= hi[0]; x++) {
                if (va.voxels[x + va.sizeX * (y + va.sizeY * z)] == 0)
                    continue;
                const TVec3 p = transformPoint(aInB, TVec3(float(x) + 0.5f, float(y) + 0.5f, float(z) + 0.5f) * sa);
                // A centre just outside b is pulled to the border cell, so it is still measured
                // against the border voxels: -0.4 floors to -1, clamps to 0, and cells 0 and 1 are
                // searched.
                const int cx = clampCell(p.x / sb, vb.sizeX);
                const int cy = clampCell(p.y / sb, vb.sizeY);
                const int cz = clampCell(p.z / sb, vb.sizeZ);
                for (int k = std::max(cz - 1, 0); k <= std::min(cz + 1, vb.sizeZ - 1); k++) {
                    for (int j = std::max(cy - 1, 0); j <= std::min(cy + 1, vb.sizeY - 1); j++) {
                        for (int i = std::max(cx - 1, 0); i <= std::min(cx + 1, vb.sizeX - 1); i++) {
                            if (vb.voxels[i + vb.sizeX * (j + vb.sizeY * k)] == 0)
                                continue;
                            const TVec3 d = TVec3(float(i) + 0.5f, float(j) + 0.5f, float(k) + 0.5f) * sb - p;
                            if (dot(d, d) < gap * gap)
                                return true;
                        }
                    }
                }
            }
        }
    }
    return false;
}

// The next joint after joint in the chain of shape.
Joint* nextInChain(const Joint* joint, const Shape* shape)
{
    // A joint sits in two chains at once, one for each side. The shape must be on this joint,
    // since whatever is not shapeA is taken for side B.
    return joint->shapeA == shape ? joint->nextOfA : joint->nextOfB;
}

bool links(const Joint* joint, const Shape* a, const Shape* b)
{
    return (joint->shapeA == a && joint->shapeB == b) || (joint->shapeA == b && joint->shapeB == a);
}

} // namespace

// Files the bounds the shapes already hold; when the body has moved, bodyMoved refreshes them
// first.
void PhysicsWorld::updateBodyProxies(Body* body)
{
    TArray<Shape*, 16> shapes;
    body->getShapes(shapes);
    for (Shape* shape : shapes)
        updateShapeProxy(shape);
}

// Dropping from one tree before filing in the other keeps a shape in at most one of them. A shape
// without a body goes with the sleeping ones.
void PhysicsWorld::updateShapeProxy(Shape* shape)
{
    const Body* body = shape->body();
    if (!body || !body->isAwake()) {
        dropProxy(awakeTree, shape->awakeProxy);
        fileProxy(sleepingTree, shape->sleepingProxy, shape);
    } else {
        dropProxy(sleepingTree, shape->sleepingProxy);
        fileProxy(awakeTree, shape->awakeProxy, shape);
    }
}

// Accepts only a body whose update comes down to moving one existing awake leaf, and copies what
// fileLeaf needs for that without touching the tree. On false, out is left unwritten and the body
// needs updateBodyProxies instead.
bool PhysicsWorld::takeLeafFiling(const Body& body, LeafFiling& out)
{
    const Shape* shape = nullptr;
    for (const Entity* e = body.firstChild; e; e = e->nextSibling) {
        if (e->type != EntityShape)
            continue;
        // A filing describes a single leaf, so a second shape rules the body out.
        if (shape)
            return false;
        shape = static_cast<const Shape*>(e);
    }
    // updateShapeProxy would drop a sleeping proxy, insert a missing leaf or take one without a box out.
    if (!shape || !body.isAwake() || shape->sleepingProxy.node || !shape->awakeProxy.node ||
        !hasBox(shape->worldBounds))
        return false;
    out.proxy = shape->awakeProxy;
    out.box = shape->worldBounds;
    out.groups = treeGroups(*shape);
    return true;
}

// The leaf must still be in the awake tree when this runs: the node is read without a null check,
// relying on the test in takeLeafFiling.
void PhysicsWorld::fileLeaf(const LeafFiling& filing)
{
    // As fileProxy for a shape on a leaf.
    awakeTree.update(filing.proxy, filing.box.min, filing.box.max);
    if (filing.proxy.node->groups != filing.groups)
        awakeTree.setGroups(filing.proxy, filing.groups);
}

void PhysicsWorld::bodyMoved(Body* body)
{
    // Bounds come first because the proxies are filed from them; the other way round the trees
    // would keep the old place.
    body->updateBounds(body->dynamic);
    updateBodyProxies(body);
}

void PhysicsWorld::updateAllBodies()
{
    if (!scene)
        return;
    for (Entity* e : scene->bodyEntities())
        bodyMoved(static_cast<Body*>(e));
}

void PhysicsWorld::removeShape(Shape* shape)
{
    dropProxy(awakeTree, shape->awakeProxy);
    dropProxy(sleepingTree, shape->sleepingProxy);
    // A hole past the debris cap deletes the small pieces it splits off: the sound pass after the holes
    // must not read them.
    if (mCuttingHoles) {
        // Runs backwards so that a removal only disturbs entries that have already been checked.
        for (int i = contactSounds.count() - 1; i >= 0; i--) {
            if (contactSounds[i].a == shape || contactSounds[i].b == shape)
                contactSounds.removeAt(i, true);
        }
    }
}

// The sleeping tree supplies candidates by box, and shapesTouching then decides exactly. That tree
// also holds shapes without a body and those of static bodies, which are skipped along with the
// body itself.
void PhysicsWorld::wakeTouchingBodies(Body* body)
{
    TArray<Shape*, 16> shapes;
    body->getShapes(shapes);
    TArray<void*> found;
    for (Shape* s : shapes) {
        if (!hasBox(s->worldBounds))
            continue;
        found.clear();
        // Hits are gathered before any body is woken, so the query is finished by the time wake()
        // runs.
        sleepingTree.queryBox(s->worldBounds.min, s->worldBounds.max, found);
        for (void* user : found) {
            Shape* t = static_cast<Shape*>(user);
            Body* other = t->body();
            // A body can turn up once for each of its shapes; after one has woken it, the isAwake
            // test spares the rest the exact check.
            if (!other || other == body || !other->dynamic || other->isAwake())
                continue;
            if (shapesTouching(t, s))
                other->wake();
        }
    }
}

// Volumes are preferred when a shape has both forms. The probe takes the convex shape first, hence
// the swapped arguments, and two shapes that have only convex forms are reported as not touching.
bool PhysicsWorld::shapesTouching(Shape* a, Shape* b)
{
    if (a->volume && b->volume)
        return voxelsTouching(*a, *b);
    if (a->volume && b->convex)
        return voxelConvexProbe(b, a, 0, false) > 0;
    if (a->convex && b->volume)
        return voxelConvexProbe(a, b, 0, false) > 0;
    return false;
}

// Scans every joint of the scene instead of following the shape's chain, and appends without
// clearing, so a caller reusing an array must clear it.
template <int N>
void PhysicsWorld::jointsOfShape(const Shape* shape, TArray<Joint*, N>& out) const
{
    if (!scene)
        return;
    for (Entity* e : scene->jointEntities()) {
        Joint* joint = static_cast<Joint*>(e);
        if (joint->shapeA == shape || joint->shapeB == shape)
            out.append(joint);
    }
}

// The template body lives in this source file, so each array capacity used from elsewhere needs
// its own instantiation here or linking fails.
template void PhysicsWorld::jointsOfShape(const Shape*, TArray<Joint*, 0>&) const;
template void PhysicsWorld::jointsOfShape(const Shape*, TArray<Joint*, 32>&) const;

// Each joint end on cut stays there, moves to a piece or is detached, depending on what lies
// within the joint's size of its anchor point. Anchors are stored in body space, so the owner's
// pose brings them into the world.
void PhysicsWorld::moveJointsToPieces(Shape* cut, const TArray<Shape*>& pieces)
{
    const Body* owner = cut->body();
    TTransform bodyPose;
    if (owner)
        bodyPose = owner->transform;
    TArray<Joint*> joints;
    jointsOfShape(cut, joints);
    for (Joint* joint : joints) {
        // Read before the pieces are tried: once setShapes has replaced cut, the side could no
        // longer be told from the pointers.
        const bool sideA = joint->shapeA == cut;
        const TVec3 point = transformPoint(bodyPose, sideA ? joint->pointA : joint->pointB);
        float best = joint->size;
        bool kept = cut->closestPoint(point, joint->size, &best, nullptr, nullptr, nullptr, nullptr);
        for (Shape* piece : pieces) {
            float d = joint->size;
            // With cut at 0.10 and pieces at 0.05 and 0.08, the joint goes to the first piece and
            // then on to the second, as both are compared with 0.10.
            if (piece->closestPoint(point, joint->size, &d, nullptr, nullptr, nullptr, nullptr) && d < best) {
                // best stays: the last piece nearer than cut holds the joint.
                if (sideA)
                    joint->setShapes(piece, joint->shapeB);
                else
                    joint->setShapes(joint->shapeA, piece);
                kept = true;
            }
        }
        if (!kept)
            joint->detachShape(cut);
    }
}

void PhysicsWorld::detachJoints(Shape* shape)
{
    TArray<Joint*> joints;
    // Joints are collected first so that the scene's joint list is not being iterated while
    // detachShape runs.
    jointsOfShape(shape, joints);
    for (Joint* joint : joints)
        joint->detachShape(shape);
}

// Depth-first walk from body to body over shared joints. With staticTarget it stops at the first
// body that is not dynamic and ignores target; otherwise it stops at target. The start is tested
// too, so a static start succeeds at once.
template <bool staticTarget>
bool PhysicsWorld::walkJoints(Body* start, Body* target) const
{
    TArray<Body*, 32> stack;
    TArray<Body*, 32> visited;
    stack.append(start);
    visited.insertSorted(start);
    TArray<Shape*, 16> shapes;
    TArray<Joint*, 32> joints;
    while (!stack.empty()) {
        Body* x = stack.removeAt(stack.count() - 1, false);
        // When looking for target, static bodies do not end the walk, so two bodies jointed to the
        // same static one count as connected.
        if (staticTarget ? !x->dynamic : x == target)
            return true;
        shapes.clear();
        x->getShapes(shapes);
        for (Shape* shape : shapes) {
            joints.clear();
            jointsOfShape(shape, joints);
            for (Joint* joint : joints) {
                for (Shape* side : {joint->shapeA, joint->shapeB}) {
                    Body* next = side ? side->body() : nullptr;
                    // insertSorted reports whether the body was new. This keeps loops of joints
                    // from running forever and also rejects x itself, which is one side of each
                    // joint found.
                    if (next && visited.insertSorted(next))
                        stack.append(next);
                }
            }
        }
    }
    return false;
}

bool PhysicsWorld::bodiesConnected(Body* a, Body* b) const
{
    return a == b || walkJoints<false>(a, b);
}

bool PhysicsWorld::isJointedToStatic(Body* body) const
{
    return walkJoints<true>(body, nullptr);
}

// The first joint in a's chain that links the pair decides, even if a later one between the same
// two shapes has another collide setting. Without a link nothing is forbidden.
bool PhysicsWorld::jointForbidsCollision(const Shape* a, const Shape* b) const
{
    if (!b->firstJoint)
        return false;
    for (const Joint* joint = a->firstJoint; joint; joint = nextInChain(joint, a)) {
        if (links(joint, a, b))
            return !joint->collide;
    }
    return false;
}

// Unlike jointForbidsCollision, this counts any joint between the two shapes, whatever its collide
// setting.
bool PhysicsWorld::shapesJointed(const Shape* a, const Shape* b) const
{
    for (const Joint* joint = a->firstJoint; joint; joint = nextInChain(joint, a)) {
        if (links(joint, a, b))
            return true;
    }
    return false;
}
