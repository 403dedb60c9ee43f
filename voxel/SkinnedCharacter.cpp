// voxel/SkinnedCharacter.cpp
#include "voxel/SkinnedCharacter.h"

#include "core/files/DataPath.h"
#include "core/math/TVec2.h"
#include "core/files/LevelFile.h"
#include "core/streams/TInflater.h"
#include "core/streams/TMemoryStream.h"
#include "core/system/Print.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float pi = 3.14159265358979f;

// The smallest record of each kind: a vertex with no influence, a triangle, a bone with an empty name.
constexpr uint64_t vertexBytes = 48;
// An int32 bone index and a float weight.
constexpr uint64_t influenceBytes = 8;
constexpr int32_t maxInfluences = 4;
constexpr uint64_t triangleBytes = 12;
// One byte for the zero that ends an empty name, plus the 32 bytes of bonePoseBytes (12 + 16 + 4).
constexpr uint64_t boneBytes = 33;
// A bone's record after its name: position, rotation and parent.
constexpr uint64_t bonePoseBytes = 32;
// Names have no count in the file; without a bound a name could take all the inflated data there is.
constexpr uint64_t maxBoneNameLength = 1024;
// Compressed bytes inflated at a time: what a piece inflates to beyond the need is at most some 500 KiB.
constexpr int64_t inflatePiece = 512;

// Each component is read in its own statement because C++ does not fix the order in which function
// arguments are evaluated; reads placed inside the call could swap the components.
TVec3 readVec3(TInputStream& in)
{
    const float x = in.readFloat32();
    const float y = in.readFloat32();
    const float z = in.readFloat32();
    return TVec3(x, y, z);
}

// clamp(weight, 0, 1) × 255 truncated; NaN reads as 0.
uint8_t weightByte(float weight)
{
    // Asking for weight > 0 first sends NaN to the 0 branch, since every comparison with NaN is
    // false. A weight of 0.5 gives 127.5, stored as 127.
    const float w = weight > 0.0f ? (weight < 1.0f ? weight : 1.0f) : 0.0f;
    return uint8_t(w * 255.0f);
}

} // namespace

// The content readModel reads, either whole in memory or inflated from a compressed file only as far as
// the reader asks: the counts read so far decide how much is inflated, so a small file that inflates to
// far more than its counts need costs no more memory than its model.
class SkinnedCharacter::ContentSource
{
public:
    // Without a compressed stream inflateMore refuses at once, so need and needString answer from
    // the bytes already in content.
    explicit ContentSource(TMemoryStream& content) : mContent(content) {}
    ContentSource(TMemoryStream& content, TInputStream& compressed, int64_t compressedSize, const TString& path)
        : mContent(content), mCompressed(&compressed), mCompressedLeft(compressedSize), mPath(&path)
    {
    }

    TMemoryStream& content() { return mContent; }

    // Makes bytes unread bytes available; false when the data ends (or is damaged) first.
    bool need(uint64_t bytes)
    {
        // One piece may inflate to less than is asked for, or to nothing, so the count of unread
        // bytes is taken again after each.
        while (unread() < bytes) {
            if (!inflateMore())
                return false;
        }
        return true;
    }

    // Makes the next zero-terminated string available and answers its length without the zero; -1 when
    // no zero byte comes within maxLength + 1 bytes (the data may end first).
    int64_t needString(uint64_t maxLength)
    {
        uint64_t searched = 0;
        for (;;) {
            // The window is one byte longer than the longest string, to leave room for its zero:
            // with maxLength 1024, a name of 1024 bytes whose zero is byte 1025 still passes.
            const uint64_t available = std::min(unread(), maxLength + 1);
            // Taken again on each pass, because inflating appends to the content and may move its
            // storage.
            const uint8_t* start = mContent.data() + mContent.readPosition();
            const size_t fresh = available > searched ? size_t(available - searched) : 0;
            if (const void* zero = fresh > 0 ? std::memchr(start + searched, 0, fresh) : nullptr)
                return static_cast<const uint8_t*>(zero) - start;
            // Bytes already searched hold no zero, so the next pass starts behind them and no byte
            // is looked at twice.
            searched = available;
            if (available > maxLength || !inflateMore())
                return -1;
        }
    }

    // True when inflating on would give more bytes than were read: the file holds more than its model.
    // Inflates at most one more piece to find out.
    bool holdsMore()
    {
        // The second unread test matters because a last piece can inflate without giving a byte,
        // for instance when it holds only the end of the compressed data.
        return unread() > 0 || (inflateMore() && unread() > 0);
    }

private:
    uint64_t unread() const
    {
        return mContent.readPosition() < mContent.size() ? mContent.size() - mContent.readPosition() : 0;
    }

    // Inflates the next piece of the file onto the end of the content; false when nothing is left to
    // inflate or the data is damaged, which prints a line once.
    bool inflateMore()
    {
        if (mCompressed == nullptr || mCompressedLeft <= 0 || mDamaged)
            return false;
        const int64_t piece = std::min(mCompressedLeft, inflatePiece);
        // Taken off before inflating, so the last piece is cut to what remains: a file of 1300
        // bytes goes in as 512, 512 and 276.
        mCompressedLeft -= piece;
        if (!mInflater.inflate(*mCompressed, mContent, piece)) {
            // Stays set, so later calls stop at the first test and the line is printed once for
            // each source.
            mDamaged = true;
            printText("Could not decompress character file " + *mPath + "\n");
            return false;
        }
        return true;
    }

    TMemoryStream& mContent;
    TInputStream* mCompressed = nullptr;
    int64_t mCompressedLeft = 0;
    // Borrowed like the two streams, so the caller's string must outlive this object. Null for
    // content held in memory, where inflateMore returns before it would use it.
    const TString* mPath = nullptr;
    TInflater mInflater;
    bool mDamaged = false;
};

// The attributes stand in the order in which readContent puts them: position, normal, tangent,
// texture coordinate, then four pairs of bone index and weight byte. A change here needs the same
// change there.
SkinnedCharacter::SkinnedCharacter()
{
    format.add("aPosition", TVertexType::Float, 3);
    format.add("aNormal", TVertexType::Float, 3);
    format.add("aTangent", TVertexType::Float, 3);
    format.add("aTexCoord", TVertexType::Float, 2);
    format.add("aBone0", TVertexType::UnsignedByte, 2);
    format.add("aBone1", TVertexType::UnsignedByte, 2);
    format.add("aBone2", TVertexType::UnsignedByte, 2);
    format.add("aBone3", TVertexType::UnsignedByte, 2);
}

bool SkinnedCharacter::load(const TString& name, const TString& levelId)
{
    if (!readFile(dataPath(levelId, "characters/" + name + ".chr")))
        return false;
    vertexBuffer.upload(true);
    indexBuffer.upload(true);
    // A texture that fails to load skips its filter setting and does not fail the load; only
    // readFile decides the result.
    TTexture* textures[2] = {&albedoTexture, &normalTexture};
    const char* suffixes[2] = {"c.png", "n.png"};
    for (int i = 0; i < 2; i++) {
        if (textures[i]->load(dataPath(levelId, "characters/" + name + suffixes[i]), true, true, false))
            textures[i]->setFilter(TTextureFilter::Linear, TTextureFilter::Linear);
    }
    return true;
}

bool SkinnedCharacter::readFile(const TString& path)
{
    LevelFile file;
    if (!file.open(LevelFileKind::Character, path)) {
        if (!file.refused())
            printText("Could not open character file " + path + "\n");
        return false;
    }
    return readCompressed(file, file.size(), path);
}

bool SkinnedCharacter::readCompressed(TInputStream& in, int64_t size, const TString& path)
{
    TMemoryStream content;
    ContentSource source(content, in, size, path);
    if (!readContent(source, path))
        return false;
    // Asked only after the model was read whole, when unread bytes can only be surplus. Surplus
    // data is reported but is no error.
    if (source.holdsMore())
        printText("Character file " + path + " holds more than its counts need: the rest is not read\n");
    return true;
}

bool SkinnedCharacter::readModel(TMemoryStream& content, const TString& path)
{
    ContentSource source(content);
    return readContent(source, path);
}

void SkinnedCharacter::clearModel()
{
    bones.clear();
    vertexBuffer.clear();
    indexBuffer.clear();
}

// Reads vertices, triangles and bones in file order, making the bytes available before each part
// is read. The results of the plain need calls are ignored: a read past the end shows in the
// stream's error flag, which is tested after each vertex and again after the bones. The rest poses
// are derived last, once the data has proved complete.
bool SkinnedCharacter::readContent(ContentSource& source, const TString& path)
{
    auto fail = [&](const char* what) {
        printText("Damaged character file " + path + ": " + what + "\n");
        clearModel();
        return false;
    };
    TMemoryStream& content = source.content();
    // A count the bytes left can hold at recordBytes each; those bytes are then all available.
    auto countFits = [&](int32_t count, uint64_t recordBytes) {
        // The sign is tested first, because a negative count would turn into a huge number in the
        // unsigned product. For 1000 vertices this asks for 48000 bytes before any buffer is sized
        // by the count.
        return count >= 0 && source.need(uint64_t(count) * recordBytes);
    };

    source.need(4);
    const int32_t vertexCount = content.readInt32();
    if (!countFits(vertexCount, vertexBytes))
        return fail("bad vertex count");
    vertexBuffer.init(format, vertexCount);
    for (int i = 0; i < vertexCount; i++) {
        vertexBuffer.beginVertex();
        vertexBuffer.put(readVec3(content));
        vertexBuffer.put(readVec3(content));
        vertexBuffer.put(readVec3(content));
        const float u = content.readFloat32();
        const float v = content.readFloat32();
        vertexBuffer.put(TVec2(u, v));
        const int32_t influences = content.readInt32();
        // The rest of this vertex and the smallest form of every vertex after it.
        const int32_t stored = std::clamp(influences, 0, maxInfluences);
        // With 10 vertices, the first having 2 influences, this asks for 2 × 8 + 9 × 48 = 448
        // bytes.
        source.need(uint64_t(stored) * influenceBytes + uint64_t(vertexCount - 1 - i) * vertexBytes);
        for (int k = 0; k < 4; k++) {
            if (k < influences) {
                const int32_t bone = content.readInt32();
                const float weight = content.readFloat32();
                vertexBuffer.putBytes(uint8_t(bone & 0xFF), weightByte(weight));
            } else {
                // Unused slots are filled with bone 0 at weight 0, so each vertex carries four
                // pairs, as the format demands.
                vertexBuffer.putBytes(0, 0);
            }
        }
        // Tested for each vertex, so that data running out ends the loop at once instead of
        // filling the remaining vertices from failed reads.
        if (content.TInputStream::error())
            return fail("the vertices end early");
    }

    source.need(4);
    const int32_t triangleCount = content.readInt32();
    if (!countFits(triangleCount, triangleBytes))
        return fail("bad triangle count");
    // The vertex count as the limit drops any triangle that names a vertex the file does not have.
    indexBuffer.init(3 * triangleCount, vertexCount);
    for (int i = 0; i < triangleCount; i++) {
        const uint32_t a = content.readUint32();
        const uint32_t b = content.readUint32();
        const uint32_t c = content.readUint32();
        indexBuffer.addTriangle(a, b, c);
    }

    source.need(4);
    const int32_t boneCount = content.readInt32();
    if (!countFits(boneCount, boneBytes))
        return fail("bad bone count");
    // Emptied before resizing, so that no record of an earlier model lives on in the new skeleton.
    bones.clear();
    bones.resize(boneCount);
    for (int i = 0; i < boneCount; i++) {
        const int64_t nameLength = source.needString(maxBoneNameLength);
        if (nameLength < 0)
            return fail("a bone name is too long or has no end");
        // This bone's pose and the smallest form of every bone after it.
        source.need(uint64_t(nameLength) + 1 + bonePoseBytes + uint64_t(boneCount - 1 - i) * boneBytes);
        CharacterBone& bone = bones[i];
        bone.name = content.readString();
        bone.bindLocal.position = readVec3(content);
        bone.bindLocal.rotation.x = content.readFloat32();
        bone.bindLocal.rotation.y = content.readFloat32();
        bone.bindLocal.rotation.z = content.readFloat32();
        bone.bindLocal.rotation.w = content.readFloat32();
        const int32_t parent = content.readInt32();
        // Only an earlier bone can be a parent: anything else would be read before it is posed, or
        // outside the skeleton.
        bone.parent = parent >= 0 && parent < i ? parent : -1;
    }
    // Covers the bones and also the counts and triangles, whose reads are not tested on their own.
    if (content.TInputStream::error())
        return fail("the data ends early");

    // One pass in index order is enough: a parent has a lower index than its child, so its
    // bindWorld is ready when the child needs it. Rotations are brought to unit length before and
    // after the product, so length errors do not build up down the chain.
    for (CharacterBone& bone : bones) {
        bone.bindLocal.rotation = bone.bindLocal.rotation.normalizedSafe();
        if (bone.parent < 0) {
            bone.bindWorld = bone.bindLocal;
        } else {
            bones[bone.parent].bindWorld.multiply(bone.bindWorld, bone.bindLocal);
            bone.bindWorld.rotation = bone.bindWorld.rotation.normalizedSafe();
        }
    }
    // The root's rest turn is fixed after the model-space rest poses were taken from the file's.
    if (!bones.empty())
        bones[0].bindLocal.rotation = quatAxisAngle(g_axisX, -0.5f * pi);
    // The pose copies bindLocal with the root's new turn, and the world poses are built from the
    // pose, so this order is needed. bindWorld keeps the file's root turn.
    resetPose();
    computeWorldPoses();
    return true;
}

// A linear search by name; among bones with the same name the lowest index wins.
int SkinnedCharacter::findBone(const char* name) const
{
    for (int i = 0; i < bones.count(); i++)
        if (bones[i].name == name)
            return i;
    return -1;
}

void SkinnedCharacter::setBoneRotation(const char* name, const TQuat& q)
{
    const int index = findBone(name);
    if (index >= 0)
        bones[index].bindLocal.rotation.multiply(bones[index].pose.rotation, q);
}

// Copies positions as well as rotations. The world poses stay as they were until computeWorldPoses
// runs.
void SkinnedCharacter::resetPose()
{
    for (CharacterBone& bone : bones)
        bone.pose = bone.bindLocal;
}

// Works in one pass because parents come before their children. The index is tested again here,
// and a bone whose parent does not come earlier is posed as a root.
void SkinnedCharacter::computeWorldPoses()
{
    for (int i = 0; i < bones.count(); i++) {
        CharacterBone& bone = bones[i];
        if (bone.parent >= 0 && bone.parent < i)
            bones[bone.parent].world.multiply(bone.world, bone.pose);
        else
            bone.world = bone.pose;
    }
}

void SkinnedCharacter::headPosition(TVec3& out) const
{
    const int head = findBone("head");
    if (head < 0) {
        out = TVec3();
        return;
    }
    const TTransform& world = bones[head].world;
    TVec3 moved;
    // The offset is fixed to the head: it turns with the head's world rotation before it is added.
    world.rotation.rotate(moved, TVec3(0.15f, -0.15f, 0.0f));
    out = world.position + moved;
}

void SkinnedCharacter::headRotation(TQuat& out) const
{
    const int head = findBone("head");
    // The quarter turn is the right-hand factor, so it acts about the head's own X axis and not
    // the model's.
    out = head < 0 ? TQuat() : quatProduct(bones[head].world.rotation, quatAxisAngle(g_axisX, 0.5f * pi));
}

void SkinnedCharacter::handPosition(TVec3& out, bool right) const
{
    const int hand = findBone(right ? "hand_r" : "hand_l");
    out = hand < 0 ? TVec3() : bones[hand].world.position;
}

void SkinnedCharacter::handRotation(TQuat& out, bool right) const
{
    const int hand = findBone(right ? "hand_r" : "hand_l");
    out = hand < 0 ? TQuat() : bones[hand].world.rotation;
}

// Builds the frame in layers: all rotations relax toward rest, the walk cycle sets the limbs and
// spine, then the head and hands are corrected on top. The corrections read world rotations and
// positions, so the world poses must be current whenever one starts; each step that changes a pose
// recomputes them.
void SkinnedCharacter::update(float dt)
{
    for (CharacterBone& bone : bones) {
        bone.weight = 0.0f;
        TQuat relaxed;
        // Goes a tenth of the way back to rest per call, whatever dt is: a turn of 1 radian
        // becomes 0.9, then 0.81. The walk cycle overwrites the bones it drives, so this lasts for
        // the others, such as the head.
        quatSlerp(relaxed, bone.pose.rotation, bone.bindLocal.rotation, 0.1f, true);
        bone.pose.rotation = relaxed.normalizedSafe();
    }
    // The corrections can climb as far as the root and turn it, so its fixed turn is put back
    // whole instead of a tenth at a time.
    if (!bones.empty())
        bones[0].pose.rotation = quatAxisAngle(g_axisX, -0.5f * pi);
    walkCycle(dt);

    // This axis is the lean turned by 90 degrees in the XY plane, so its length is the tilt in
    // radians: a lean of (0.3, 0, 0) tilts by 0.3 about Y. Without a lean the identity is used,
    // which avoids dividing by zero.
    const TVec3 axis(-lean.y, lean.x, 0.0f);
    const float tilt = length(axis);
    const TQuat leanRotation = tilt > 0.0f ? quatAxisAngle(axis * (1.0f / tilt), tilt) : TQuat();
    const TQuat headTarget =
        quatProduct(quatProduct(leanRotation, quatAxisAngle(g_axisY, -0.5f * pi)), quatAxisAngle(g_axisZ, 0.5f * pi));
    const char* hands[2] = {"hand_l", "hand_r"};
    // Head and hands may share ancestors, so each correction can disturb the others and the rounds
    // are repeated. Hands are oriented after both reaches, because reaching turns the bones above
    // them. In the first round all weights are still 0, so spread only resets the pelvis and the
    // world poses.
    for (int round = 0; round < 4; round++) {
        spread();
        turnToward("head", headTarget, 1.0f);
        for (int h = 0; h < 2; h++)
            if (reachWeight[h] > 0.0f)
                reach(hands[h], handTarget[h], reachWeight[h]);
        for (int h = 0; h < 2; h++)
            if (orientWeight[h] > 0.0f)
                turnToward(hands[h], handTargetRotation[h], orientWeight[h]);
    }
    for (CharacterBone& bone : bones)
        bone.pose.rotation = bone.pose.rotation.normalizedSafe();
}

void SkinnedCharacter::walkCycle(float dt)
{
    time += dt;
    // The stronger crouch input wins: crouchA at 1 gives 0.6, crouchB at 1 gives 1.
    const float c = std::max(0.6f * crouchA, crouchB);
    // The gait's rate and swing both come from f: a speed of 4 gives 1.4 cycles per second. At
    // speed 0 the swing terms vanish, and the fixed offsets, the crouch and the sway remain.
    const float f = 0.7f * std::sqrt(std::max(walkSpeed, 0.0f));
    walkPhase += f * dt;
    // Only the fraction of the phase counts, so g stays within one turn however far walkPhase has
    // grown.
    const float g = 2.0f * pi * std::fmod(walkPhase, 1.0f);
    const float h = g + pi;
    const float u = 1.8f * c;
    const float v = 0.5f * c;
    const float d = 0.2f * f;

    // Left uses the phase g, right the opposite phase h.
    const char* thighs[2] = {"thigh_l", "thigh_r"};
    const char* upperArms[2] = {"upperarm_l", "upperarm_r"};
    const char* lowerArms[2] = {"lowerarm_l", "lowerarm_r"};
    const char* calves[2] = {"calf_l", "calf_r"};
    const char* feet[2] = {"foot_l", "foot_r"};
    for (int side = 0; side < 2; side++) {
        const float p = side == 0 ? g : h;
        setBoneRotation(thighs[side],
                        quatProduct(quatProduct(quatAxisAngle(g_axisX, v), quatAxisAngle(g_axisZ, (0.5f * std::sin(p) + 0.3f) * f + u)),
                                quatAxisAngle(g_axisY, 0.1f * f * std::sin(p - 0.25f * pi) + 0.1f)));
        setBoneRotation(upperArms[side], quatProduct(quatAxisAngle(g_axisZ, 0.5f * f * (0.7f * std::sin(p) + 0.3f) - d),
                                                 quatAxisAngle(g_axisY, 0.5f)));
        setBoneRotation(lowerArms[side], quatAxisAngle(g_axisZ, 0.5f * f * (0.7f * std::sin(p) + 0.3f) - 0.4f * f));
        // The crouch terms about Z along the leg are 1.8c, -2.5c and 0.8c. They sum to 0.1c, so
        // the bends nearly cancel by the foot.
        setBoneRotation(calves[side], quatAxisAngle(g_axisZ, 1.1f * f * (0.5f * std::sin(p - 0.6f * pi) - 0.5f) - 2.5f * c));
        setBoneRotation(feet[side], quatAxisAngle(g_axisZ, 0.8f * c));
    }
    // Driven by time and not by speed, so the spine keeps moving slightly while the character
    // stands.
    const TQuat sway = quatProduct(quatAxisAngle(g_axisY, 0.01f * std::sin(0.7f * time)), quatAxisAngle(g_axisZ, 0.01f * std::sin(2.0f * time)));
    setBoneRotation("spine_01", quatProduct(sway, quatAxisAngle(g_axisZ, 0.03f * f * std::sin(2.0f * h) - d - 0.9f * c)));
    setBoneRotation("spine_02", quatProduct(sway, quatAxisAngle(g_axisZ, 0.02f * f * std::sin(2.0f * h) - d - 0.2f * c)));
    setBoneRotation("spine_03", quatProduct(sway, quatAxisAngle(g_axisZ, 0.01f * f * std::sin(2.0f * h) - d - 0.2f * c)));
    const int pelvis = findBone("pelvis");
    // The doubled phase gives two rises per cycle, one for each step. The crouch drop grows with
    // the square of c: 0.175 at 0.5 and 0.7 at 1. Setting it from the rest position keeps it from
    // adding up over frames.
    if (pelvis >= 0)
        bones[pelvis].pose.position =
            bones[pelvis].bindLocal.position + g_axisZ * (0.04f * f * std::sin(2.0f * h - 0.3f) - 0.7f * c * c);
    computeWorldPoses();
}

// Hands part of a held bone's departure from rest to its parent, so that a correction bends the
// chain and not one joint. Parents are visited before their children, so a weight passed up here
// moves on to the next ancestor only in a later call.
void SkinnedCharacter::spread()
{
    for (int i = 0; i < bones.count(); i++) {
        CharacterBone& bone = bones[i];
        if (bone.weight == 0.0f || bone.parent < 0 || bone.parent >= i)
            continue;
        CharacterBone& parent = bones[bone.parent];
        TQuat back;
        bone.pose.rotation.rotationTo(back, bone.bindLocal.rotation);
        TVec3 axis;
        float angle = 0.0f;
        back.toAxisAngle(axis, angle);
        const float k = bone.name.contains("arm", true) ? 0.1f : 0.2f;
        // The parent rises to the average of both weights when the child's is larger, and
        // otherwise keeps its own.
        parent.weight = std::max(parent.weight, 0.5f * (parent.weight + bone.weight));
        if (angle > 0.001f && parent.parent >= 0) {
            // A bone 0.5 radian from rest with weight 1 and k 0.2 turns back by 0.1. A parent that
            // had weight 0 now has 0.5 and turns 0.05 the other way. Bones directly under a root
            // are skipped, so the root is not turned here.
            bone.pose.rotation = quatProduct(quatAxisAngle(axis, angle * k * bone.weight), bone.pose.rotation);
            if (parent.weight > 0.0f) {
                TVec3 parentAxis;
                parent.pose.rotation.rotate(parentAxis, axis);
                parent.pose.rotation = quatProduct(quatAxisAngle(parentAxis, -angle * k * parent.weight), parent.pose.rotation);
            }
        }
    }
    const int pelvis = findBone("pelvis");
    if (pelvis >= 0)
        bones[pelvis].pose.rotation = bones[pelvis].bindLocal.rotation;
    computeWorldPoses();
}

// Turns the bone and up to two ancestors, each by a share of its own angle to the target, each
// share 0.3 of the one before. At strength 1, a bone 1 radian off turns by 0.7, and a parent 1
// radian off by 0.21.
void SkinnedCharacter::turnToward(const char* name, const TQuat& target, float strength)
{
    const float factors[3] = {0.7f, 0.21f, 0.063f};
    int index = findBone(name);
    for (int step = 0; step < 3 && index >= 0; step++) {
        CharacterBone& bone = bones[index];
        bone.weight = std::max(bone.weight, strength);
        TQuat turn;
        bone.world.rotation.rotationTo(turn, target);
        TVec3 axis;
        float angle = 0.0f;
        turn.toAxisAngle(axis, angle);
        if (angle > 0.002f) {
            TVec3 local;
            // The axis is in model space, but the turn is multiplied on the right of the pose, so
            // it has to be given in the bone's own frame.
            bone.world.rotation.inverseRotate(local, axis);
            bone.pose.rotation = quatProduct(bone.pose.rotation, quatAxisAngle(local, angle * factors[step] * strength));
            computeWorldPoses();
        }
        index = bone.parent;
    }
}

// Walks up from the hand's parent through at most six joints, turning each so that its direction
// to the hand nears its direction to the target. The hand itself is left out, as turning it would
// not move its own origin.
void SkinnedCharacter::reach(const char* name, const TVec3& target, float strength)
{
    const int effector = findBone(name);
    if (effector < 0)
        return;
    int index = bones[effector].parent;
    float w = strength;
    for (int joint = 0; joint < 6 && index >= 0; joint++) {
        CharacterBone& bone = bones[index];
        const TVec3 toEffector = normalize(bones[effector].world.position - bone.world.position);
        const TVec3 toTarget = normalize(target - bone.world.position);
        const TVec3 n = cross(toEffector, toTarget);
        const float sine = length(n);
        // The cross product vanishes when both directions are parallel or opposite. It then gives
        // no axis, and the joint is left as it is.
        if (sine > 0.001f) {
            TVec3 local;
            bone.world.rotation.inverseRotate(local, n * (1.0f / sine));
            // The sine stands in for the angle, so one step turns by at most 0.9 × w radians: a
            // joint 90 degrees off at full strength turns by 0.9.
            bone.pose.rotation = quatProduct(bone.pose.rotation, quatAxisAngle(local, sine * w * 0.9f));
            // The next joint measures from the hand's new position, so the world poses must be
            // renewed after each turn.
            computeWorldPoses();
            bone.weight = std::max(bone.weight, w);
        }
        w *= 0.9f;
        index = bone.parent;
    }
}
