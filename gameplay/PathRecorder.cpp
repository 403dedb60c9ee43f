/*
 * Keeps one path in memory as a list of timed samples and moves it between three places: the
 * registry keys that scripts read, the lines drawn in the world, and a file per name. The samples
 * come either from update while recording or from load, and draw and save work on whichever is
 * held. save and load share one fixed binary layout, and filePath is the single gate from a
 * script's name to a file. update republishes the state keys from the members on each call, so the
 * members, not the registry, are the source of truth.
 */
#include "gameplay/PathRecorder.h"

#include "core/data/Registry.h"
#include "core/files/DataPath.h"
#include "core/files/FileReplace.h"
#include "core/math/TColor.h"
#include "core/files/LevelFile.h"
#include "core/streams/TOutputStream.h"
#include "core/system/Print.h"
#include "core/text/TString.h"
#include "core/text/TVersion.h"
#include "gameplay/GameplayWorld.h"
#include "gameplay/Player.h"
#include "gameplay/Vehicle.h"
#include "render/Renderer.h"

#include <cmath>
#include <cstring>

namespace {

const char pathMagic[5] = {'B', 'V', 'P', 'T', 'H'};

// Reads the magic and the version; true when both are accepted.
bool readHeader(TInputStream& stream)
{
    // Zero-filled so the buffer has defined contents before the read.
    char magic[5] = {};
    if (!stream.read(magic, sizeof(magic)) || std::memcmp(magic, pathMagic, sizeof(magic)) != 0)
        return false;
    TVersion version;
    const uint8_t major = stream.readUint8();
    const uint8_t minor = stream.readUint8();
    const uint8_t patch = stream.readUint8();
    version.set(major, minor, patch);
    TVersion oldest;
    oldest.set(0, 4, 0);
    // The error flag is tested once, after all three version bytes, so a stream that ends inside
    // the version is refused whatever the bytes read as.
    return !stream.error() && version.compare(oldest) >= 0;
}

float finiteOrZero(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}

// The drive mode of the player now: on foot, or driving a vehicle with or without wheels.
int32_t currentMode(const GameplayWorld& world)
{
    const Vehicle* vehicle = world.vehicleDriven();
    if (!vehicle)
        return 0;
    TArray<Entity*> wheels;
    vehicle->collectChildren(wheels, EntityWheel, true);
    return wheels.count() > 0 ? 1 : 2;
}

} // namespace

TString PathRecorder::filePath(const TString& name)
{
    for (const char* c = name.c_str(); *c; c++) {
        // Path separators and the drive colon are refused so that a name stays a plain file name
        // in the user folder. Callers recognise the refusal by the empty result.
        if (*c == ':' || *c == '/' || *c == '\\') {
            printText(TString("Path name refused: ") + name + "\n");
            return TString();
        }
    }
    return userPath(TString(), TString("path-") + name + ".pth");
}

void PathRecorder::startRecording(GameplayWorld& world)
{
    recording = true;
    time = 0.0f;
    samples.clear();
    if (Registry* r = world.registry()) {
        r->setBool("game.path.recording", true);
        r->setBool("game.path.loaded", false);
    }
}

void PathRecorder::stopRecording(GameplayWorld& world)
{
    recording = false;
    if (Registry* r = world.registry()) {
        r->setFloat("game.path.pos", 0.0f);
        r->setBool("game.path.recording", false);
        // Stopping a recording that took no sample leaves nothing to play, so it is not reported
        // as loaded.
        r->setBool("game.path.loaded", samples.count() > 0);
    }
}

void PathRecorder::reset(GameplayWorld& world)
{
    recording = false;
    samples.clear();
    // An absent key already reads as 0; the Scene's clear has just removed every "game" key and should
    // not see it come back.
    Registry* r = world.registry();
    if (r && r->hasKey("game.path.pos"))
        r->setFloat("game.path.pos", 0.0f);
}

void PathRecorder::update(GameplayWorld& world, float dt)
{
    // The sample is taken before time advances, so the first one is at 0 and length ends one step
    // past the last. Three updates of 0.1 s give samples at 0, 0.1 and 0.2 and a length of 0.3.
    if (recording) {
        if (samples.count() < maxSamples) {
            PathSample sample;
            sample.time = time;
            sample.mode = currentMode(world);
            const Player* player = world.player();
            // Without a player the feet count as the origin, so the sample becomes (0, 0.5, 0).
            const TVec3 feet = player ? player->pose.transform.position : TVec3();
            sample.position = feet + TVec3(0.0f, 0.5f, 0.0f);
            samples.append(sample);
        }
        time += dt;
        length = time;
    }
    if (Registry* r = world.registry()) {
        r->setBool("game.path.recording", recording);
        // Reads as false during a recording even though samples already exist; the path counts as
        // available only once recording ends.
        r->setBool("game.path.loaded", !recording && samples.count() > 0);
        r->setFloat("game.path.length", length);
    }
}

void PathRecorder::draw(GameplayWorld& world)
{
    Registry* r = world.registry();
    if (!r)
        return;
    // Scripts write these: a value that is not a number or not finite counts as 0.
    const float pos = finiteOrZero(r->getFloat("game.path.pos"));
    const float alpha = finiteOrZero(r->getFloat("game.path.alpha"));
    if (!(alpha > 0.0f) || samples.count() < 2)
        return;
    Renderer* renderer = world.renderer();
    const bool mapOpen = world.clock().mapOpen;
    TColor color(1.0f, 0.0f, 0.0f, alpha);
    TVec3 current;
    bool found = false;
    // Segment i joins samples i and i + 1, and the first one whose end time reaches pos holds the
    // current point. With times 0, 0.1, 0.2, 0.3 and pos 0.15, segment 0 is red and segment 1
    // gives sample 1 as the point. A closed map stops there, before that segment is drawn; an open
    // one draws it and the rest in white. When pos lies past the last time, the whole path is red
    // and the current keys keep their old values.
    for (int i = 0; i + 1 < samples.count(); i++) {
        if (pos <= samples[i + 1].time) {
            color = TColor(1.0f, 1.0f, 1.0f, alpha);
            // The zero vector stands for a point not yet found, as the scripts expect.
            if (current.x == 0.0f && current.y == 0.0f && current.z == 0.0f) {
                current = samples[i].position;
                found = current.x != 0.0f || current.y != 0.0f || current.z != 0.0f;
            }
            if (!mapOpen)
                break;
        }
        if (renderer)
            renderer->drawLine(samples[i].position, samples[i + 1].position, color, color, false);
    }
    if (found) {
        r->setFloat("game.path.current.x", current.x);
        r->setFloat("game.path.current.y", current.y);
        r->setFloat("game.path.current.z", current.z);
    }
}

bool PathRecorder::save(const GameplayWorld& world, const TString& name)
{
    const TString path = filePath(name);
    if (path.length() == 0)
        return false;
    const TString level = world.levelId();
    bool known = false;
    LevelFiles& written = mWrittenByLevel.insert({level, LevelFiles()}, known)->value;
    // The size is computed up front from the fixed record sizes, so the limits are checked before
    // anything is written: 100 samples make 16 + 20 * 100 = 2016 bytes.
    const int64_t fileBytes = int64_t(headerBytes) + int64_t(sampleBytes) * samples.count();
    // Saving again under a known name replaces its share instead of adding to it. With 16 names
    // written, a repeat still counts 16 files and passes, while a new name makes 17 and is
    // refused.
    const auto* before = written.sizes.find(name);
    const int files = written.sizes.count() + (before ? 0 : 1);
    const int64_t bytes = written.bytes - (before ? before->value : 0) + fileBytes;
    if (files > maxFilesPerLevel || bytes > maxBytesPerLevel) {
        if (!written.refusalSaid)
            printText(TString("Path not saved: a level may write at most ") + maxFilesPerLevel + " path files and " +
                      int(maxBytesPerLevel >> 20) + " MB of them; " + name + " is refused, and so is every later new name\n");
        written.refusalSaid = true;
        return false;
    }
    const bool saved = writeFileReplacing(path, [this](TOutputStream& out) {
        // The call stands left of "&& ok" so each write still runs after a failure, while ok stays
        // false once any has failed. Field order and widths must match readHeader and readFile,
        // and add up to headerBytes and sampleBytes.
        bool ok = out.writeData(pathMagic, sizeof(pathMagic));
        ok = out.writeUint8(0) && ok;
        ok = out.writeUint8(4) && ok;
        ok = out.writeUint8(6) && ok;
        ok = out.writeFloat32(length) && ok;
        ok = out.writeInt32(samples.count()) && ok;
        for (const PathSample& s : samples) {
            ok = out.writeFloat32(s.time) && ok;
            ok = out.writeInt32(s.mode) && ok;
            ok = out.writeFloat32(s.position.x) && ok;
            ok = out.writeFloat32(s.position.y) && ok;
            ok = out.writeFloat32(s.position.z) && ok;
        }
        return ok;
    });
    if (!saved) {
        printText(TString("Error: could not save the path ") + path + "\n");
        return false;
    }
    // Counted only after the file is in place, so a failed write uses up none of the level's
    // allowance.
    written.sizes.set({name, fileBytes});
    written.bytes = bytes;
    return true;
}

bool PathRecorder::readFile(TInputStream& stream, int64_t streamSize, float& outLength, TArray<PathSample>& outSamples)
{
    if (!readHeader(stream)) {
        printText("Path file refused: not a path file of version 0.4.0 or newer\n");
        return false;
    }
    const float fileLength = stream.readFloat32();
    const int32_t count = stream.readInt32();
    // The count comes from the file, so it is checked before the resize below: a damaged one can't
    // request a huge array. For example, 10 samples need at least 216 bytes in the stream. Extra
    // bytes after the samples are accepted.
    if (stream.error() || count < 0 || count > maxSamples ||
        int64_t(headerBytes) + int64_t(sampleBytes) * int64_t(count) > streamSize) {
        printText(TString("Damaged path file: ") + count + " samples do not fit its " + (long long)streamSize + " bytes\n");
        return false;
    }
    // Samples go into a local array and reach the outputs only after the last check. load relies
    // on this, because it passes its own members as the outputs.
    TArray<PathSample> read;
    read.resize(count);
    for (PathSample& s : read) {
        s.time = stream.readFloat32();
        s.mode = stream.readInt32();
        s.position.x = stream.readFloat32();
        s.position.y = stream.readFloat32();
        s.position.z = stream.readFloat32();
        if (stream.error() || !std::isfinite(s.time) || s.mode < 0 || s.mode > 2 || !isFinite(s.position)) {
            printText("Damaged path file: a sample is cut short or out of range\n");
            return false;
        }
    }
    if (!std::isfinite(fileLength)) {
        printText("Damaged path file: its length is not a number\n");
        return false;
    }
    outLength = fileLength;
    outSamples = static_cast<TArray<PathSample>&&>(read);
    return true;
}

bool PathRecorder::load(GameplayWorld& world, const TString& name)
{
    const TString path = filePath(name);
    if (path.length() == 0)
        return false;
    LevelFile stream;
    if (!stream.open(LevelFileKind::PathFile, path)) {
        if (Registry* r = world.registry()) {
            r->setBool("game.path.loaded", false);
            r->setFloat("game.path.length", 0.0f);
        }
        return false;
    }
    if (!readFile(stream, stream.size(), length, samples))
        return false;
    if (Registry* r = world.registry()) {
        r->setBool("game.path.loaded", samples.count() > 0);
        r->setFloat("game.path.length", length);
    }
    return true;
}

bool PathRecorder::exists(const TString& name) const
{
    const TString path = filePath(name);
    if (path.length() == 0)
        return false;
    LevelFile stream;
    // Only the header is checked, so a file with damaged samples can exist here and still be
    // refused by load.
    return stream.open(LevelFileKind::PathFile, path) && readHeader(stream);
}
