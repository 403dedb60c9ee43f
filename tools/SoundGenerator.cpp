/*
 * Builds the game's sound effects from numbers alone and stores them as Ogg Vorbis files. A table
 * pairs file names with recipes, partly computed per material and partly written out by hand. For
 * each entry and variant the writer derives a seed from the name, synthesizes mono samples,
 * encodes them and writes the result before it starts the next. The count function walks the same
 * table, so it follows whatever is added there. Nothing is shared between calls: the table is
 * rebuilt on each one, and the noise state lives only within one synthesis.
 */
#include "tools/SoundGenerator.h"
#include "tools/VorbisEncoder.h"

#include "core/files/FileReplace.h"
#include "core/files/FileSystem.h"
#include "core/streams/TOutputStream.h"
#include "core/text/TString.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int Rate = 44100;
constexpr float Pi = 3.14159265f;

// What a sound is made of. Every sound is a noise burst through a one-pole low-pass plus an optional
// tone gliding from one pitch to another, shaped by an attack and an exponential decay (or held level
// for loops, whose ends are crossfaded so the file repeats without a click).
struct Recipe
{
    // Recipes are filled by position and these fields are all floats, so reordering them would
    // compile and quietly change the sounds. For a loop this is the length before the crossfade:
    // 1.0 s is written as 0.95 s.
    float seconds;
    float noise;        // level of the filtered noise
    float darkness;     // low-pass coefficient of the noise, 0 bright .. 0.99 dull
    float tone;         // level of the tone
    float pitchFrom;    // Hz
    float pitchTo;      // Hz
    // This value alone decides whether a sound is treated as a loop; the name is not looked at.
    // "vehicle/car-idle" has no "-loop" ending and still loops, because its decay is 0.
    float decay;        // seconds for the burst to fall by 1/e; 0 holds the level (loops)
    float wobble;       // depth of a slow level wobble (wind, engines), 0..1
};

struct SoundFile
{
    std::string name;  // below "snd/", without ".ogg"
    Recipe recipe;
    // Variants share the recipe and differ only in the seed, so their noise changes while tone and
    // length stay the same. A count of 0 would write nothing.
    int variants;      // 1: name.ogg; more: name0.ogg, name1.ogg, ...
};

// A small deterministic generator: the same file comes out on every machine.
struct Noise
{
    uint32_t state;
    float next()
    {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The low 8 bits,
        // the least random ones of such a generator, are dropped; the 24 left fit a float exactly
        // and map to -1 up to just below 1.
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) * (2.0f / 16777216.0f) - 1.0f;
    }
};

// Hashes the name with 32-bit FNV-1a, then mixes in the variant: variant 0 flips with 1, variant 1
// with 7920. Renaming a sound therefore changes its noise, while moving it within the list does
// not.
uint32_t seedOf(const std::string& name, int variant)
{
    uint32_t h = 2166136261u;
    for (char c : name)
        h = (h ^ uint8_t(c)) * 16777619u;
    // The cast to uint8_t above keeps the hash the same whether char is signed or not.
    return h ^ uint32_t(variant * 7919 + 1);
}

std::vector<float> synthesize(const Recipe& r, uint32_t seed)
{
    // At least one frame is made, so the divisions by frames below are defined even for a length
    // of 0.
    const int frames = std::max(1, int(r.seconds * Rate));
    std::vector<float> out(size_t(frames), 0.0f);
    Noise noise{seed};
    float filtered = 0.0f, phase = 0.0f;
    const bool loop = r.decay <= 0.0f;
    for (int i = 0; i < frames; i++) {
        const float t = float(i) / Rate;
        // One-pole low-pass: a darkness of 0 passes the noise unchanged, and values near 1 let it
        // move slowly. The value must stay below 1, or the gain below loses its meaning.
        filtered = (1.0f - r.darkness) * noise.next() + r.darkness * filtered;
        const float along = float(i) / float(frames);
        const float pitch = r.pitchFrom + (r.pitchTo - r.pitchFrom) * along;
        // The phase is accumulated rather than computed from the time, so the wave stays
        // continuous while the pitch glides. One subtraction is enough to wrap it as long as the
        // pitch is below the sample rate.
        phase += 2.0f * Pi * pitch / Rate;
        if (phase > 2.0f * Pi)
            phase -= 2.0f * Pi;
        // The filtered noise loses level as it darkens; this brings it back near full scale.
        const float gainUp = 1.0f / std::sqrt((1.0f - r.darkness) / (1.0f + r.darkness));
        // A darkness of 0.9 gives a gain of about 4.4. The cap of 12 takes hold above roughly
        // 0.986, just past the dullest recipe, 0.985 with about 11.5.
        float v = r.noise * filtered * std::min(gainUp, 12.0f) * 0.3f + r.tone * std::sin(phase);
        // One-shots rise linearly over 3 ms, about 132 samples, so they don't start with a click.
        // Testing for a loop first also avoids dividing by a decay of 0.
        float envelope = loop ? 1.0f : std::min(1.0f, t / 0.003f) * std::exp(-t / r.decay);
        // The level swings between 1 - wobble and 1. A loop gets one full cycle over its recipe
        // length, a one-shot gets 3 cycles per second. With a wobble of 1, the reverse beep falls
        // silent a quarter of the way through.
        if (r.wobble > 0.0f)
            envelope *= 1.0f - r.wobble * 0.5f * (1.0f + std::sin(2.0f * Pi * t * (loop ? 1.0f / r.seconds : 3.0f)));
        out[size_t(i)] = v * envelope;
    }
    // Must run before the final clamp, so that the blended samples are limited too.
    if (loop) {
        // Crossfade the last 50 ms into the first so that the end runs into the start.
        const int fade = std::min(frames / 4, Rate / 20);
        // At i = 0 the weight is 0, so the first sample becomes the one that followed the last
        // kept sample, and the repeat continues the wave. The fade is at most a quarter of the
        // frames, so the tail read here has not been overwritten.
        for (int i = 0; i < fade; i++) {
            const float w = float(i) / float(fade);
            const size_t tail = size_t(frames - fade + i);
            out[size_t(i)] = out[size_t(i)] * w + out[tail] * (1.0f - w);
        }
        // The tail now lives in the head and is cut off: 44100 frames with a fade of 2205 leave
        // 41895.
        out.resize(size_t(frames - fade));
    }
    // Sums beyond about 1.36 in size are clipped, since 1.36 * 0.7 reaches 0.95.
    for (float& v : out)
        v = std::clamp(v * 0.7f, -0.95f, 0.95f);
    return out;
}

// Mono Ogg Vorbis at 44,100 Hz; empty when the encoder refuses.
std::string encode(const std::vector<float>& samples)
{
    return encodeOggVorbis(samples, 1, Rate, 0.3f, 1);
}

// Per sound material: noise darkness, ring pitch and ring level (wood, masonry, metal, glass, foliage,
// plastic, dirt).
struct MaterialVoice
{
    const char* name;
    float darkness;
    float pitch;
    float ring;
};
// The names become folder names and start the sound names, so changing one moves its files and
// changes their noise. Foliage has a ring of 0, which makes its pitch of 0 silent.
constexpr MaterialVoice Materials[] = {
    {"wood", 0.85f, 180.0f, 0.25f},  {"masonry", 0.9f, 90.0f, 0.1f},  {"metal", 0.6f, 620.0f, 0.45f},
    {"glass", 0.3f, 2300.0f, 0.35f}, {"foliage", 0.5f, 0.0f, 0.0f},   {"plastic", 0.8f, 320.0f, 0.2f},
    {"dirt", 0.95f, 60.0f, 0.05f},
};

// Each material yields 19 files: five for each of the three sizes, two steps, a jump and a land.
// Wood and metal add a squeak loop.
std::vector<SoundFile> soundList()
{
    std::vector<SoundFile> list;
    const char* sizes[] = {"s", "m", "l"};
    for (const MaterialVoice& m : Materials) {
        const std::string set = m.name;
        for (int s = 0; s < 3; s++) {
            // Sizes scale by 1, 1.6 and 2.2: larger pieces sound longer and lower. Wood's 180 Hz
            // becomes 112.5 Hz and about 82 Hz.
            const float scale = 1.0f + float(s) * 0.6f;
            const float low = m.pitch / scale;
            list.push_back({set + "/hit-" + sizes[s], {0.25f * scale, 1.0f, m.darkness, m.ring, low, low * 0.9f, 0.05f * scale, 0.0f}, 2});
            list.push_back({set + "/break-" + sizes[s], {0.45f * scale, 1.0f, m.darkness * 0.9f, m.ring * 0.5f, low * 1.3f, low * 0.6f, 0.12f * scale, 0.3f}, 2});
            // The limit of 0.97 matters for dirt, whose 0.95 would reach 1.0 at the middle size,
            // silencing the noise, and 1.05 at the large one, where the filter would grow without
            // bound.
            list.push_back({set + "/slide-" + sizes[s] + "-loop", {1.0f, 0.6f, std::min(0.97f, m.darkness + 0.05f * float(s)), 0.0f, 0.0f, 0.0f, 0.0f, 0.2f}, 1});
        }
        if (set == "wood" || set == "metal")
            list.push_back({set + "/squeak-loop", {1.0f, 0.05f, 0.5f, 0.4f, m.pitch * 2.0f, m.pitch * 2.4f, 0.0f, 0.5f}, 1});
        list.push_back({set + "/step", {0.12f, 0.8f, m.darkness, m.ring * 0.3f, m.pitch, m.pitch, 0.03f, 0.0f}, 2});
        list.push_back({set + "/jump", {0.15f, 0.6f, m.darkness, 0.0f, 0.0f, 0.0f, 0.04f, 0.0f}, 1});
        list.push_back({set + "/land", {0.25f, 1.0f, m.darkness, m.ring * 0.3f, m.pitch * 0.8f, m.pitch * 0.6f, 0.06f, 0.0f}, 1});
    }
    // Shared by several water sounds, which still differ because their names give different seeds.
    const Recipe splash = {0.5f, 1.0f, 0.4f, 0.0f, 0.0f, 0.0f, 0.12f, 0.4f};
    const Recipe click = {0.04f, 0.3f, 0.2f, 0.6f, 1800.0f, 1500.0f, 0.008f, 0.0f};
    const Recipe hum = {1.0f, 0.2f, 0.9f, 0.5f, 110.0f, 110.0f, 0.0f, 0.1f};
    const Recipe hiss = {1.0f, 0.8f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 0.1f};
    const Recipe roar = {1.0f, 1.0f, 0.93f, 0.1f, 70.0f, 70.0f, 0.0f, 0.3f};
    const std::vector<SoundFile> singles = {
        {"water/step", {0.15f, 0.8f, 0.5f, 0.0f, 0, 0, 0.04f, 0.3f}, 2},
        {"water/jump", splash, 1},
        {"water/land", splash, 1},
        {"tools/gun", {0.3f, 1.0f, 0.3f, 0.3f, 150.0f, 60.0f, 0.05f, 0.0f}, 1},
        {"tools/shotgun", {0.5f, 1.0f, 0.5f, 0.4f, 120.0f, 50.0f, 0.09f, 0.0f}, 1},
        {"tools/launcher", {0.6f, 0.8f, 0.8f, 0.3f, 300.0f, 80.0f, 0.15f, 0.0f}, 1},
        {"tools/sledge", {0.3f, 0.6f, 0.9f, 0.2f, 200.0f, 150.0f, 0.08f, 0.0f}, 1},
        {"tools/plank-attach", {0.15f, 0.5f, 0.8f, 0.3f, 400.0f, 500.0f, 0.04f, 0.0f}, 1},
        {"tools/plank-detach", {0.15f, 0.5f, 0.8f, 0.3f, 500.0f, 400.0f, 0.04f, 0.0f}, 1},
        {"tools/spray-loop", hiss, 1},
        {"tools/extinguisher-loop", {1.0f, 1.0f, 0.4f, 0.0f, 0, 0, 0.0f, 0.05f}, 1},
        {"tools/blowtorch-loop", roar, 1},
        {"tools/blowtorch-hit-loop", {1.0f, 0.8f, 0.6f, 0.1f, 900.0f, 900.0f, 0.0f, 0.4f}, 1},
        {"tools/timebomb", {0.08f, 0.0f, 0.0f, 0.6f, 1000.0f, 1000.0f, 0.03f, 0.0f}, 1},
        {"grab", {0.1f, 0.4f, 0.7f, 0.2f, 300.0f, 400.0f, 0.03f, 0.0f}, 1},
        {"throw/s", {0.2f, 0.6f, 0.6f, 0.0f, 0, 0, 0.06f, 0.5f}, 1},
        {"throw/m", {0.3f, 0.7f, 0.7f, 0.0f, 0, 0, 0.09f, 0.5f}, 1},
        {"throw/l", {0.4f, 0.8f, 0.8f, 0.0f, 0, 0, 0.12f, 0.5f}, 1},
        {"error", {0.2f, 0.0f, 0.0f, 0.5f, 220.0f, 180.0f, 0.1f, 0.0f}, 1},
        {"water/splash-s", splash, 1},
        {"water/splash-m", {0.7f, 1.0f, 0.5f, 0.0f, 0, 0, 0.2f, 0.4f}, 1},
        {"water/splash-l", {1.0f, 1.0f, 0.6f, 0.0f, 0, 0, 0.3f, 0.4f}, 1},
        {"water/float-loop", {1.0f, 0.5f, 0.8f, 0.0f, 0, 0, 0.0f, 0.6f}, 1},
        {"fire-loop", {1.0f, 0.9f, 0.7f, 0.0f, 0, 0, 0.0f, 0.5f}, 1},
        {"light/spark", {0.15f, 1.0f, 0.1f, 0.0f, 0, 0, 0.03f, 0.0f}, 1},
        {"pickup", {0.2f, 0.0f, 0.0f, 0.5f, 600.0f, 1200.0f, 0.1f, 0.0f}, 1},
        {"clickdown", click, 1},
        {"clickup", {0.04f, 0.3f, 0.2f, 0.6f, 1500.0f, 1800.0f, 0.008f, 0.0f}, 1},
        {"explosion/s", {0.8f, 1.0f, 0.9f, 0.2f, 80.0f, 40.0f, 0.2f, 0.0f}, 1},
        {"explosion/m", {1.2f, 1.0f, 0.93f, 0.2f, 60.0f, 30.0f, 0.35f, 0.0f}, 1},
        {"explosion/l", {1.8f, 1.0f, 0.95f, 0.2f, 50.0f, 25.0f, 0.5f, 0.0f}, 1},
        {"vehicle/reverse-loop", hum, 1},
        {"vehicle/reverse-beep-loop", {1.0f, 0.0f, 0.0f, 0.4f, 1000.0f, 1000.0f, 0.0f, 1.0f}, 1},
        {"vehicle/gravel-loop", {1.0f, 1.0f, 0.7f, 0.0f, 0, 0, 0.0f, 0.3f}, 1},
        {"vehicle/skid-loop", {1.0f, 0.3f, 0.5f, 0.4f, 700.0f, 650.0f, 0.0f, 0.2f}, 1},
        {"vehicle/skid-gravel-loop", {1.0f, 1.0f, 0.6f, 0.1f, 500.0f, 500.0f, 0.0f, 0.3f}, 1},
        {"vehicle/outofgas", {0.5f, 0.2f, 0.9f, 0.5f, 90.0f, 40.0f, 0.2f, 0.0f}, 1},
        {"vehicle/hydraulic-loop", {1.0f, 0.4f, 0.8f, 0.4f, 160.0f, 160.0f, 0.0f, 0.1f}, 1},
        {"vehicle/gearshift", {0.15f, 0.6f, 0.7f, 0.3f, 300.0f, 250.0f, 0.04f, 0.0f}, 1},
        {"vehicle/suspension-loop", {1.0f, 0.5f, 0.95f, 0.2f, 50.0f, 50.0f, 0.0f, 0.5f}, 1},
        {"vehicle/brake-squeak-loop", {1.0f, 0.05f, 0.5f, 0.4f, 1400.0f, 1500.0f, 0.0f, 0.3f}, 1},
        {"rope-break", {0.3f, 0.8f, 0.3f, 0.4f, 900.0f, 300.0f, 0.06f, 0.0f}, 1},
        {"screen-on", {0.2f, 0.1f, 0.3f, 0.5f, 400.0f, 800.0f, 0.1f, 0.0f}, 1},
        {"screen-off", {0.2f, 0.1f, 0.3f, 0.5f, 800.0f, 400.0f, 0.1f, 0.0f}, 1},
        // The first level's car.
        {"vehicle/car-idle", {1.0f, 0.3f, 0.9f, 0.5f, 45.0f, 45.0f, 0.0f, 0.3f}, 1},
        {"vehicle/car-drive", {1.0f, 0.4f, 0.9f, 0.5f, 90.0f, 90.0f, 0.0f, 0.3f}, 1},
        {"vehicle/car-ignition", {0.8f, 0.5f, 0.9f, 0.5f, 30.0f, 60.0f, 0.4f, 0.3f}, 1},
        {"vehicle/car-turnoff", {0.5f, 0.4f, 0.9f, 0.4f, 60.0f, 20.0f, 0.2f, 0.0f}, 1},
        // The medium engine: the set a vehicle gets when its level names none it may use.
        {"vehicle/medium-idle", {1.0f, 0.35f, 0.9f, 0.5f, 55.0f, 55.0f, 0.0f, 0.3f}, 1},
        {"vehicle/medium-drive", {1.0f, 0.45f, 0.9f, 0.5f, 110.0f, 110.0f, 0.0f, 0.3f}, 1},
        {"vehicle/medium-ignition", {0.8f, 0.5f, 0.9f, 0.5f, 35.0f, 70.0f, 0.4f, 0.3f}, 1},
        {"vehicle/medium-turnoff", {0.5f, 0.4f, 0.9f, 0.4f, 70.0f, 25.0f, 0.2f, 0.0f}, 1},
        // Streamed ambience: wind over a field, and the muffled rumble under water.
        {"ambience/outdoor/field", {4.0f, 1.0f, 0.97f, 0.0f, 0, 0, 0.0f, 0.5f}, 1},
        {"ambience/underwater", {3.0f, 1.0f, 0.985f, 0.15f, 40.0f, 40.0f, 0.0f, 0.4f}, 1},
    };
    list.insert(list.end(), singles.begin(), singles.end());
    return list;
}

bool writeSound(const TString& path, const std::string& bytes)
{
    // The length is passed explicitly because encoded audio can contain zero bytes.
    return writeFileReplacing(path, [&](TOutputStream& out) { return out.write(bytes.data(), bytes.size()); });
}

} // namespace

int gameSoundCount()
{
    int count = 0;
    for (const SoundFile& file : soundList())
        count += file.variants;
    return count;
}

// Stops at the first folder, encoding or write failure and returns false; files written before
// that stay in place.
bool writeGameSounds(const TString& folder)
{
    for (const SoundFile& file : soundList()) {
        for (int v = 0; v < file.variants; v++) {
            const std::string name = file.variants == 1 ? file.name : file.name + std::to_string(v);
            const TString path = folder + "/" + name.c_str() + ".ogg";
            // Only the part before the last slash is a folder: "ambience/outdoor/field" needs
            // "ambience/outdoor". A name without a slash, such as "grab", goes straight into the
            // given folder.
            const std::string::size_type slash = name.rfind('/');
            if (slash != std::string::npos) {
                const TString subfolder = folder + "/" + name.substr(0, slash).c_str();
                if (!isDirectory(subfolder) && !createDirectories(subfolder))
                    return false;
            }
            // The seed takes the name without the variant digit, as the variant is mixed in
            // separately.
            const std::string bytes = encode(synthesize(file.recipe, seedOf(file.name, v)));
            if (bytes.empty() || !writeSound(path, bytes))
                return false;
        }
    }
    return true;
}
