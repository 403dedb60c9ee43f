// physics/PhysicsWorld.h
// The rigid-body simulation of one Scene, which owns it and steps it once per fixed step. A step
// integrates the awake bodies to a predicted pose, pairs shapes whose boxes overlap in the two
// bounding-volume trees (static and sleeping bodies' shapes in one, awake bodies' shapes in the other),
// turns the pairs into solver contacts on the thread pool, lets its step listeners (PhysicsStepListener:
// the player, vehicles, enemies) and the joints add their rows, solves, reads the solved bodies back, cuts
// holes where contacts pushed harder than the material holds, lets the listeners read back, puts resting
// islands to sleep and records contact sounds in events for the game to play after the step.
// A test or a benchmark runs it headless: a Game with a Scene (its PhysicsScene), bodies with shapes, and
// step(dt) in a loop; without a scene pool (or without a scene) the jobs run in turn on the calling
// thread, and without a game's step length fixedStep stands in for it.
// Cost: per step linear in awake bodies, candidate pairs and contacts; lists keep their capacity, so a
// warmed-up step does not allocate.
// Threads: main thread. During the step the broad- and near-phase jobs run on pool workers; the contact
// code they call (collidePair, addContact, wakeBody, recordImpact, updateContactSound) is safe there.
#pragma once
#include "core/containers/TArray.h"
#include "core/geometry/TAabb.h"
#include "core/geometry/TAabbTree.h"
#include "core/math/TTransform.h"
#include "core/threads/TMutex.h"
#include "core/threads/TTask.h"
#include "physics/PhysicsEvents.h"
#include "physics/PhysicsStepListener.h"
#include "physics/TSolver.h"

#include <cstdint>

class Body;
class CollisionContext;
class Entity;
class Joint;
class PhysicsScene;
class PhysicsWorld;
class Shape;
class TThreadPool;

// A candidate pair of the broad phase.
struct ShapePair
{
    Shape* a;
    Shape* b;
};

// Both voxel shapes' current poses, and each one's current and predicted pose in the other's frame: a pair's
// two one-way passes share them.
struct VoxelPairPoses
{
    TTransform currentA;
    TTransform currentB;
    TTransform bInA;
    TTransform predictedBInA;
    TTransform aInB;
    TTransform predictedAInB;
};

// The cells of a pass's probing grid that lie within the two grids' overlap at both poses of the other grid,
// lo to hi on each axis; none when overlaps is false.
struct VoxelPassCells
{
    int lo[3];
    int hi[3];
    bool overlaps;
};

// One breakable contact of the current step; impulse is the solved normal impulse after the solve.
struct PhysicsImpact
{
    int constraintId = 0;
    uint64_t sortKey = 0;  // the contact's: the impacts are planned in this order, whatever job found them
    Shape* a = nullptr;
    Shape* b = nullptr;
    TVec3 point;
    float limitA = 0.0f;
    float limitB = 0.0f;
    float impulse = 0.0f;
};

// The sound record of one one-way voxel pass: material kinds of the last qualifying voxels (0 for a
// static side), the last qualifying point and the largest approach and sliding speeds.
struct ContactSound
{
    Shape* a = nullptr;
    Shape* b = nullptr;
    int kindA = 0;
    int kindB = 0;
    TVec3 point;
    float maxNormalSpeed = 0.0f;
    float maxTangentSpeed = 0.0f;

    // Taken once per pass by takeBodies, as no body moves during the near phase: the two bodies and their
    // mass frames' origins in the world (Body::massFrameOrigin).
    const Body* bodyA = nullptr;
    const Body* bodyB = nullptr;
    TVec3 centreA;
    TVec3 centreB;

    // Takes the bodies of a and b and their origins, unless already taken.
    void takeBodies();
    // The velocity of bodyA less that of bodyB at point (Body::velocityAtPoint about the origins taken).
    TVec3 relativeVelocity(const TVec3& point) const;
};

// One contact for the debug view: never filled by the step, emptied at each reset.
struct DebugContact
{
    TVec3 point;
    TVec3 normal;
    float depth = 0.0f;
};

// A hole the impact pass cuts: into body only, soft and medium radii (hard 0).
struct ImpactHole
{
    Body* body = nullptr;
    TVec3 center;
    float softRadius = 0.0f;
    float mediumRadius = 0.0f;
};

// What the sound pass records for one side of a ContactSound record.
struct ContactSoundPlay
{
    int materialKind = 0; // the side's voxel material kind (its sound set is the audio's choice)
    int sizeClass = 0;    // 0 small, 1 medium, 2 large
    TVec3 point;
    float hitVolume = 0.0f;    // plays when above 0.01
    float slideVolume = 0.0f;  // plays when above 0.01
    float pitch = 1.0f;
};

// Collects the tree pairs of trees A and B (A with itself when they are the same) that acceptPair keeps,
// appending them to out.
class BroadPhaseJob : public TTask
{
public:
    void run() override;

    PhysicsWorld* world = nullptr;
    TArray<ShapePair>* out = nullptr;
    TArray<TAabbTreePair>* treePairs = nullptr;  // scratch of the raw tree pairs
    const TAabbTree* treeA = nullptr;
    const TAabbTree* treeB = nullptr;
    uint32_t skipGroups = 0;  // tree groups whose members are never paired with each other
    bool capped = false;  // the trees held more than the world's maxTreePairs overlapping pairs

    // A part of the query: a run of walks of treeA's splitPairs with treeB, taken instead of the whole
    // query when not null (capped then counts this part's pairs only).
    const TAabbTreeWalk* walks = nullptr;
    int walkCount = 0;
};

// Runs collidePair on its pairs in order, then on those of next (a job run as part of this one), adding
// contacts on solver row `row`. The row belongs to the jobs, not to the worker that runs them: what each
// row holds, and so how far its lists grow, is the same whichever thread runs them.
class NearPhaseJob : public TTask
{
public:
    void run() override;

    PhysicsWorld* world = nullptr;
    int row = 0;
    NearPhaseJob* next = nullptr;
    TArray<ShapePair, 256> pairs;
};

// Voxel class by exposed-face bits (bits 0..5): 0 interior, 1 edge (two axes), 2 face (one axis),
// 3 corner (three axes).
extern const uint8_t g_voxelFaceClass[64];
// Prints the 64 classes, each after a ",", then a line end.
void printVoxelFaceClasses();

class PhysicsWorld
{
public:
    static constexpr int nearPhaseJobCount = 32;
    // The tree group of debris shapes: two debris shapes never collide (acceptPair), so the awake tree's
    // query passes over subtrees that hold only debris instead of pairing their leaves.
    static constexpr uint32_t debrisTreeGroup = 1;

    // Both trees with margin 0.02, the solver, the mutexes and a collision context (null when it cannot
    // be made).
    explicit PhysicsWorld(PhysicsScene* scene);
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // Drops every proxy of both trees at once; the Scene calls it after its entities are gone.
    void clear();
    // Step listeners (PhysicsStepListener.h for the order of the calls). add appends the listener to its
    // group; remove takes it out, the group's last listener taking its place; a listener not registered
    // is left alone. The world never owns or deletes a listener: one must be removed before it goes.
    void addStepListener(PhysicsStepListener* listener, PhysicsStepListener::Group group);
    void removeStepListener(PhysicsStepListener* listener);
    // One physics step of dt seconds over the scene's bodies (see the file comment for the order).
    void step(float dt);
    // The pool the jobs run on: the scene's, or null (jobs run in turn here) without one. A pool of more
    // workers than the solver has thread rows (TSolver::threadListCount) is refused with one printed line,
    // and the jobs run in turn here.
    TThreadPool* threadPool() const;
    // The scene's fixed step length, or fixedStep without a scene.
    float gameStep() const;

    // Filing (main thread, except updateBodyProxies through Body::wake under wakeMutex in contact jobs).
    // Re-files every shape of the body in the tree its countdown calls for.
    void updateBodyProxies(Body* body);
    // The same for one shape, judged by its body's countdown.
    void updateShapeProxy(Shape* shape);
    // Refreshes the body's bounds (with the predicted pose when dynamic) and re-files its shapes.
    void bodyMoved(Body* body);
    // bodyMoved for every body of the scene.
    void updateAllBodies();
    // Takes the shape out of both trees; a shape never filed is left alone. During the step's holes (which
    // may delete the pieces they split off) it also drops the shape's contact sound records.
    void removeShape(Shape* shape);
    // While fileWokenLater is set (a step's near phase and joints), wakeBody leaves the woken bodies'
    // shapes in wokenInStep, and fileWokenBodies files them after the jobs in the order of their handles:
    // filed as the jobs wake them, the awake tree's shape (and so the next step's pairs and contacts)
    // would follow the order the workers happened to run in. fileWokenBodies clears both.
    bool fileWokenLater = false;
    TArray<Body*> wokenInStep;
    void fileWokenBodies();
    // Wakes every sleeping dynamic body with a shape touching one of the body's shapes.
    void wakeTouchingBodies(Body* body);
    // The two shapes touch within a small gap: voxel against voxel or against a convex; two convex
    // shapes, or a shape without geometry, never.
    bool shapesTouching(Shape* a, Shape* b);

    // Joint graph (main thread; jointForbidsCollision also from the broad phase).
    // Appends the scene's joints with the shape on either side, in list order, connected or not.
    // (Instantiated for inline rooms 0 and 32.)
    template <int N>
    void jointsOfShape(const Shape* shape, TArray<Joint*, N>& out) const;
    // b is reachable from a through joints; true when a is b.
    bool bodiesConnected(Body* a, Body* b) const;
    // The shape was cut into pieces (hole cutting): each joint holding it moves to the last piece nearer
    // to its attachment point than the shape itself, or lets go of it when the shape no longer reaches
    // that point.
    void moveJointsToPieces(Shape* cut, const TArray<Shape*>& pieces);
    // Every joint holding the shape lets go of it.
    void detachJoints(Shape* shape);
    // A static body is reachable from the body through joints, the body itself included.
    bool isJointedToStatic(Body* body) const;
    // The first joint in a's chain linking a and b decides: true when it does not let them collide.
    bool jointForbidsCollision(const Shape* a, const Shape* b) const;
    // Some joint in a's chain links the two shapes.
    bool shapesJointed(const Shape* a, const Shape* b) const;

    // Broad and near phase (pool workers).
    // The pair may collide: different bodies, both colliding, one dynamic with mass, debris only
    // against static bodies, no joint forbidding it.
    bool acceptPair(const Shape* a, const Shape* b) const;
    // Deals pairs[0] then pairs[1] to the jobs, pair j to job j mod jobCount, each list from j = 0.
    static void dealPairs(const TArray<ShapePair>* lists, int listCount, NearPhaseJob* jobs, int jobCount);
    // Contacts of the pair on the solver row, by shape kind; returns how many were added.
    int collidePair(const ShapePair& pair, int row);
    int collideVoxels(Shape* a, Shape* b, int row);
    // The poses of a's pass against b, from both bodies' poses of this step.
    static void placeVoxelPair(const Shape* a, const Shape* b, VoxelPairPoses& out);
    // The cells of the pair's two passes: a's against b (forward) and b's against a (back).
    static void findVoxelPassCells(const Shape* a, const Shape* b, const VoxelPairPoses& poses,
                                   VoxelPassCells& forward, VoxelPassCells& back);
    // One pass of a's exposed voxels in cells against b's grid; edge probes only in the first pass. Both
    // grids hold cells and face flags (collideVoxels looks).
    int collideVoxelsOneWay(Shape* a, Shape* b, const VoxelPairPoses& poses, const VoxelPassCells& cells,
                            bool firstPass, int row);
    // One small sphere per voxel of voxelShape against the convex shape; never breaks, never sounds.
    int collideVoxelConvex(Shape* convexShape, Shape* voxelShape, int row);
    // The manifold of two hulls.
    int collideConvexPair(Shape* a, Shape* b, int row);
    // Adds a contact (normal from a into b) with its breaking cap; returns the solver id. With wake both
    // bodies are woken and marked touched.
    int addContact(int row, Shape* a, Shape* b, int voxelA, int voxelB, const TVec3& point, const TVec3& normal,
                   float separation, uint64_t sortKey, bool wake);

    // addContact with the material kinds of the two voxels (voxelKind) and the velocity of a's body less b's
    // at point (ContactSound::relativeVelocity) given, as a voxel pass works them out: the kinds from the
    // palettes it takes once, the velocity once for the contact and its sound record (no body moves during
    // the near phase).
    int addContact(int row, Shape* a, Shape* b, int kindA, int kindB, const TVec3& point, const TVec3& normal,
                   float separation, uint64_t sortKey, bool wake, const TVec3& relativeVelocity);

    // The sort key of the first row that a and b add together (a contact pass, a joint): a's handle
    // (22 bits) above b's (22 bits) above 20 bits that count the pair's rows. Handles are the scene's, so
    // the solving order follows the level, never addresses or the worker that found the contact.
    static uint64_t pairSortKey(const Entity* a, const Entity* b);
    // Wakes a sleeping dynamic body from a contact job and registers it with the solver.
    void wakeBody(Body* body);

    // Impacts, sleeping, sounds.
    void recordImpact(int constraintId, Shape* a, Shape* b, const TVec3& point, float limitA, float limitB,
                      uint64_t sortKey);
    // Folds one voxel contact into the pass's record.
    void updateContactSound(ContactSound& record, int voxelA, int voxelB, const TVec3& point, const TVec3& normal);
    // The same with the record's bodies taken and their relative velocity at point given.
    void updateContactSound(ContactSound& record, int voxelA, int voxelB, const TVec3& point, const TVec3& normal,
                            const TVec3& relativeVelocity);
    // Reads the impacts' solved impulses, puts them in sort-key order, cuts the holes of planHoles;
    // empties impacts.
    void processImpacts();
    // Keeps the impacts whose impulse reached a limit, merges those of one body pair that lie close
    // together and appends one hole per group and breaking side; empties impacts.
    static void planHoles(TArray<PhysicsImpact>& impacts, TArray<ImpactHole>& out);
    // Puts islands whose bodies all came to rest to sleep.
    void sleepTest();
    // The corner motion per step below which a body of an island of islandSize bodies counts as resting.
    static float sleepThreshold(int islandSize, bool inWater);
    // The material kind of a voxel of the shape (none without the scene's palette store).
    int voxelKind(const Shape& shape, int index) const;
    // Records the plays of contactSounds' records in events, in the records' order (hit, then slide, per side).
    void recordContactSounds();
    // The plays of one record (at most two sides, static sides silent); returns their count.
    static int contactSoundPlays(const ContactSound& record, ContactSoundPlay out[2]);

    PhysicsScene* scene;  // the level stepped; null for a world of no level (no bodies, no jobs)
    CollisionContext* collision = nullptr;
    TAabbTree sleepingTree;
    TAabbTree awakeTree;
    TArray<ShapePair> pairs[2];  // [0] sleeping x awake, [1] awake x awake
    float dt = 0.016667f;
    TSolver solver;
    TMutex wakeMutex;
    TArray<Body*> steppedBodies;
    bool alwaysAwake = false;  // debug "Always awake": the sleep test is skipped
    // Overlapping pairs each broad-phase query takes per step. Bodies piled in one place overlap in pairs
    // that grow with the square of their count (10,000 in one place would make 50 million); past this
    // many the rest are left out of the step, with one printed line per world, so that the step's cost
    // stays linear in the bodies. A real pile touches about ten neighbours per body: this holds more
    // than 10,000 bodies piled as they come to rest.
    int maxTreePairs = 65536;
    // Below this many bodies stepped, the broad phase's queries are walked whole on the calling thread even
    // on a pool: the trees it has just filed are in its own cache, where the workers would fetch every node
    // from it, and the split and the join cost more than the parts save (2,000 debris take about 70 us
    // walked whole). Either way the pairs and their order are the same.
    int minBodiesForBroadParts = 4096;
    TArray<PhysicsImpact> impacts;
    TMutex impactMutex;
    TArray<ContactSound> contactSounds;
    TMutex soundMutex;
    TArray<DebugContact> debugContacts;  // for the debug view; always empty
    // The sounds of the last step (and of the ropes' steps since): emptied as a step starts, played and
    // emptied by the game after it.
    PhysicsEvents events;
    float fixedStep = 0.0166667f;        // the step length read without a game

    // The integration of one body: its predicted pose and solver registration by its kind and state.
    void integrate(Body* body);
    // predictedTransform from the velocities over dt, about the centre of mass.
    static void predictPose(Body& body, float dt);
    // The integration's spin limit of a dynamic body, and the damping of one a contact touched last step.
    static void limitSpin(Body& body, bool touchedLastStep);
    // The per-body half of an awake dynamic body's integration (touched flag, spin, predicted pose,
    // bounds), safe on a pool worker; registerAwakeBody then does the solver and tree half in scene order.
    static void prepareAwakeBody(Body& body, float dt);
    void registerAwakeBody(Body* body);
    // registerAwakeBody's solver half for a body whose solver index and place in steppedBodies were
    // counted ahead (solver.addBodies, steppedBodies and the read-back marks sized): safe on a worker.
    void enterAwakeBody(Body* body, int solverIndex, int steppedIndex);
    // integrate of a static body after its finite test: it stays put, with a solver entry of no mass at
    // solverIndex. Safe on a worker for an index counted ahead.
    void holdStaticBody(Body* body, int solverIndex);
    // integrate of a sleeping dynamic body after its finite test: no velocity, no solver entry.
    static void restSleepingBody(Body& body);

    // The filing of an awake body whose one shape is on a leaf of the awake tree: taken on a worker from
    // the body's new bounds, it lets the calling thread file the body in scene order without reading
    // the body or its shape again.
    struct LeafFiling
    {
        TAabbTreeProxy proxy;
        TAabb box;
        uint32_t groups;
    };
    // False (out unchanged) unless updateBodyProxies would do no more for the awake body than update its
    // one shape's leaf in the awake tree to the shape's bounds and groups.
    static bool takeLeafFiling(const Body& body, LeafFiling& out);
    // What updateBodyProxies does for the body whose filing this is, while its shape is as taken.
    void fileLeaf(const LeafFiling& filing);
    // The joint adds rows this step: both shapes set and a body awake.
    static bool jointTakesPart(const Joint& joint);

    // The voxel-against-convex probe of c and v: with addContacts every close voxel gives a contact on
    // row and the result is their count; without, the result is 1 at the first close voxel (the touch
    // test) and nothing is added or woken.
    int voxelConvexProbe(Shape* c, Shape* v, int row, bool addContacts);

    TArray<TAabbTreePair> treePairs[2];  // the broad-phase jobs' raw pairs, kept for their capacity

private:
    template <bool staticTarget>
    bool walkJoints(Body* start, Body* target) const;

    TArray<void*> mIslandScratch;  // one island's bodies, kept for its capacity
    // The steps of step, in its order.
    void resetStep(float stepDt);
    void integrateBodies(TThreadPool* pool);
    void broadPhase(TThreadPool* pool);
    void nearPhase(TThreadPool* pool);
    void addListenerAndJointRows();
    void solveAndReadBack(TThreadPool* pool);
    // integrateBodies on a pool: the prediction and, with counts per job, the solver registration on jobs;
    // the calling thread keeps the tree filing, in scene order.
    void integrateOnPool(TThreadPool* pool);
    TArray<uint8_t> mPrepared;     // per scene body: how its integration goes (a BodyIntegration)
    TArray<LeafFiling> mLeafFilings;  // per scene body: its LeafFiling where it has one
    mutable bool mPoolRefusalPrinted = false;  // the too-large pool is reported once per world
    bool mPairCapPrinted = false;              // so is the pair cap
    TArray<ImpactHole> mHoles;     // the impact pass's holes, kept for its capacity
    bool mCuttingHoles = false;    // the impact pass's holes are being cut

    // The broad phase on a pool: each query in this many parts, the walks of each query, and each part's
    // raw and accepted pairs, kept for their capacity.
    static constexpr int broadPhasePartCount = 8;
    TArray<TAabbTreeWalk> mBroadWalks[2];
    TArray<TAabbTreePair> mBroadRawPairs[2 * broadPhasePartCount];
    TArray<ShapePair> mBroadPairs[2 * broadPhasePartCount];

    // The read-back of the step's integrated bodies, done by the solver's tasks as their islands finish
    // instead of by jobs of its own after the solve: mReadBack marks the solver indices of steppedBodies
    // (bodies woken by contacts are not read back this step).
    class StepReader : public TSolver::BodyReader
    {
    public:
        void bodySolved(int bodyIndex, void* user) override;
        PhysicsWorld* world = nullptr;
    };
    StepReader mStepReader;
    TArray<uint8_t> mReadBack;
    TArray<PhysicsStepListener*> mStepListeners[PhysicsStepListener::GroupCount];
};
