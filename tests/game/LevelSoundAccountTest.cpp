// tests/game/LevelSoundAccountTest.cpp
// What a level's scripts make the game hold in sounds, run as a downloaded level runs: a level file, its
// script and its sound files in a folder of the test's own, loaded by the game and stepped frame by
// frame. A sound is one cache entry however its name is spelled, its decoded bytes are charged to the
// level's account, a load past the cap is refused with the account's one line, a sound whose header says
// it is too long is refused before it is decoded, a file is judged from its first bytes (a header past its
// bound, or a file larger than a sound can need, refused with one line once no more than those bytes were
// read), and what is freed gives its bytes back. A script's load
// returns its handle before the sound is decoded: the decode runs beside the frames, and after the game's
// wait for its loads the sound is held and plays.
#include "game/SmallLevel.h"
#include "support/ProcessReads.h"
#include "support/SoundManagerTestAccess.h"

#include "audioengine/TAudioBuffer.h"
#include "audioengine/TAudioVoice.h"
#include "audioengine/TAudioVoicePool.h"
#include "core/data/LevelAccount.h"
#include "tools/VorbisEncoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int fileRate = 8000;
// 60 s of one channel at 8,000 Hz decode to 2,646,000 frames at 44,100 Hz, two bytes each.
constexpr int64_t soundBytes = int64_t(2646000) * 2;

// seconds of silence at 8,000 Hz, one channel: a few kilobytes of Ogg Vorbis.
std::string silence(int seconds)
{
    return encodeOggVorbis(std::vector<float>(size_t(seconds) * fileRate, 0.0f), 1, fileRate, 0.0f, 1);
}

// A second of silence whose last page says the stream lasts 61 s. Its checksum no longer matches, so a
// decoder that reached the page would print a damaged stream and load the second it has.
std::string claimingSixtyOneSeconds()
{
    std::string file = silence(1);
    const size_t last = file.rfind("OggS");
    const uint64_t granule = uint64_t(61) * fileRate;
    for (int i = 0; i < 8; i++)
        file[last + 6 + size_t(i)] = char((granule >> (8 * i)) & 0xff);
    return file;
}

// A second of silence whose comment header holds 8 MB: far past its bound, as one of 400 MB would be.
std::string withLargeComment()
{
    std::ostringstream out;
    writeOggVorbisWithHeaders(out, std::vector<float>(fileRate, 0.0f), 1, fileRate, 8 << 20);
    return out.str();
}


struct SoundCase
{
    const char* name;
    const char* scene;       // the level's content besides its script
    const char* script;      // the level script; "ticks" counts its frames
    int64_t heldSounds;      // sounds of soundBytes held once the level is loaded ...
    int64_t heldAfter;       // ... and after the frames
    int cacheEntries;        // in the script sound cache
    const char* line;        // printed once ("" for none)
    const char* absentLine;  // never printed
    uint64_t mostRead = 0;   // bytes the level's load may read from files; 0 when not measured
};

const SoundCase soundCases[] = {
    {"1,024 spellings of one file are one entry", "",
     "function init()\n"
     "  for i = 1, 1024 do LoadSound('LEVEL/' .. string.rep('./', i) .. 's.ogg') end\n"
     "  LoadSound('LEVEL//s.ogg')\n"
     "  LoadSound('LEVEL/s')\n"
     "end\n"
     "ticks = 0\n"
     "function tick() ticks = ticks + 1 end\n",
     1, 1, 1, "", "refused"},
    // 384 MB hold 76 of them; the 77th and later are refused and stay silent.
    {"files past the cap are refused with one line", "",
     "function init()\n"
     "  for i = 1, 80 do handle = LoadSound('LEVEL/c' .. i .. '.ogg') end\n"
     "end\n"
     "ticks = 0\n"
     "function tick() ticks = ticks + 1 end\n",
     76, 76, 80, "LoadSound refused: level sounds holds", ""},
    {"a sound whose header says 61 s is refused before it is decoded", "",
     "function init() LoadSound('LEVEL/long.ogg') end\n"
     "ticks = 0\n"
     "function tick() ticks = ticks + 1 end\n",
     0, 0, 1, "long.ogg was not loaded: it is longer than 60 seconds", "Corrupt data stream"},
    // An in-world screen of the level loads its sound; the script deletes the screen in its second frame.
    {"a screen's sound is given back when the screen goes",
     R"(<screen tags="panel" resolution="64 64" script="ui/panel/screen.lua"/>)",
     "function init() screen = FindScreen('panel', true) end\n"
     "ticks = 0\n"
     "function tick() ticks = ticks + 1 if ticks == 2 then Delete(screen) end end\n",
     1, 0, 0, "", "refused"},
    // The sounds a level hands over are judged from their first bytes on the main thread: a header past
    // its bound, or a file larger than a sound read whole can need, is refused with one line and never
    // read whole (an 8 MB comment header; a 24 MB file, written sparse).
    {"hugeoggcomment: an Ogg whose comment header is past its bound", "",
     "function init() LoadSound('LEVEL/comment.ogg') end\n"
     "ticks = 0\n"
     "function tick() ticks = ticks + 1 end\n",
     0, 0, 1, "comment.ogg was not loaded: its comment header holds more than 65536 bytes", "Corrupt", 2 << 20},
    {"an Ogg file larger than a minute of sound can need", "",
     "function init() LoadLoop('LEVEL/sparse.ogg') end\n"
     "ticks = 0\n"
     "function tick() ticks = ticks + 1 end\n",
     0, 0, 0, "sparse.ogg was not loaded: its file holds 25165824 bytes, more than a sound of 60 seconds can need",
     "Corrupt", 2 << 20},
};

class LevelSoundAccount : public SmallLevel
{
protected:
    LevelSoundAccount()
    {
        const std::string minute = silence(60);
        folder.writeFile("data/level/sounds/s.ogg", minute);
        for (int i = 1; i <= 80; i++)
            folder.writeFile("data/level/sounds/c" + std::to_string(i) + ".ogg", minute);
        folder.writeFile("data/level/sounds/long.ogg", claimingSixtyOneSeconds());
        // The interface loads the sounds its file names literally as it loads.
        folder.writeFile("data/ui/panel/screen.lua", "function draw() UiSound(\"beep.ogg\") end\n");
        folder.writeFile("data/ui/panel/beep.ogg", minute);
        folder.writeFile("data/level/sounds/comment.ogg", withLargeComment());
        folder.writeFile("data/level/sounds/sparse.ogg", silence(1));
        // Below the bound of every sound file (one of 1.9 GB is refused by its size alone, LevelFileBounds).
        std::filesystem::resize_file(folder / "data/level/sounds/sparse.ogg", uint64_t(24) << 20);
    }
};

TEST_F(LevelSoundAccount, theLevelsSoundsAreHeldByOneAccount)
{
    for (const SoundCase& c : soundCases) {
        SCOPED_TRACE(c.name);
        printed.clear();
        const uint64_t readBefore = bytesReadByProcess();
        loadWithScript("sounds", "40 20 40", c.scene, c.script);
        if (c.mostRead > 0) {
            EXPECT_LE(bytesReadByProcess() - readBefore, c.mostRead);
        }
        const LevelAccount& account = world.game.levelAccount();
        EXPECT_EQ(account.heldBytes(LevelAccount::Held::Sounds), c.heldSounds * soundBytes) << printed;
        EXPECT_EQ(insideOf(world.soundManager).scriptSounds.count(), c.cacheEntries);

        steppedFrames(3, true);
        EXPECT_EQ(firstScript()->core.lua.getGlobalNumber("ticks"), 3.0f);
        EXPECT_EQ(account.heldBytes(LevelAccount::Held::Sounds), c.heldAfter * soundBytes);
        if (c.line[0]) {
            EXPECT_EQ(linesWith(c.line), 1) << printed;
        }
        if (c.mostRead > 0) {
            EXPECT_EQ(linesWith("was not loaded"), 1) << printed;
        }
        if (c.absentLine[0]) {
            EXPECT_EQ(linesWith(c.absentLine), 0) << printed;
        }
    }
}

// Music is streamed whatever its length, but its headers have the same bounds: a track whose comment
// header is past its bound is refused at its open with one line, after its first bytes, and the frames go on.
TEST_F(LevelSoundAccount, musicWhoseHeaderIsPastItsBoundIsRefusedFromItsFirstBytes)
{
    loadWithScript("sounds", "40 20 40", "",
                   "ticks = 0\n"
                   "function tick() ticks = ticks + 1 PlayMusic('LEVEL/comment.ogg') end\n");
    const uint64_t readBefore = bytesReadByProcess();
    steppedFrames(3, true);
    EXPECT_LE(bytesReadByProcess() - readBefore, uint64_t(2) << 20);
    EXPECT_EQ(firstScript()->core.lua.getGlobalNumber("ticks"), 3.0f);
    EXPECT_EQ(linesWith("comment.ogg was not loaded: its comment header holds more than 65536 bytes"), 1) << printed;
    EXPECT_EQ(insideOf(world.soundManager).musicStreamsOpened, 1);
}

// True when a voice of pool plays buffer.
bool playsOn(const TAudioVoicePool* pool, const TAudioBuffer* buffer)
{
    for (const TAudioVoicePool::Slot& slot : pool->voices) {
        if (slot.voice->playing && slot.voice->buffer == buffer)
            return true;
    }
    return false;
}

TEST_F(LevelSoundAccount, aScriptsLoadReturnsItsHandleAndTheSoundPlaysOnceDecoded)
{
    loadWithScript("sounds", "40 20 40", "",
                   "function init()\n"
                   "  sound = LoadSound('LEVEL/s.ogg')\n"
                   "  loop = LoadLoop('LEVEL/c1.ogg')\n"
                   "end\n"
                   "ticks = 0\n"
                   "function tick() ticks = ticks + 1 PlaySound(sound) PlayLoop(loop) end\n");
    TLuaState& lua = firstScript()->core.lua;
    EXPECT_GT(lua.getGlobalNumber("sound"), 0.0f);
    EXPECT_GT(lua.getGlobalNumber("loop"), 0.0f);
    const LevelAccount& account = world.game.levelAccount();
    // Charged from the headers as the script called: the same figure whenever the decodes end.
    EXPECT_EQ(account.heldBytes(LevelAccount::Held::Sounds), 2 * soundBytes) << printed;

    // Plays asked for while the sounds may still decode are silent, and cost the frames nothing.
    steppedFrames(3, true);
    EXPECT_EQ(lua.getGlobalNumber("ticks"), 3.0f);

    world.soundManager.waitForLoads();
    SoundManagerTestAccess inside = insideOf(world.soundManager);
    ASSERT_EQ(inside.scriptSounds.count(), 1);
    ASSERT_EQ(inside.scriptLoops.count(), 1);
    const TAudioBank* bank = nullptr;
    for (const auto& entry : inside.scriptSounds)
        bank = entry.value;
    const TAudioLoop* loop = nullptr;
    for (const auto& entry : inside.scriptLoops)
        loop = entry.value;
    ASSERT_EQ(bank->variants.count(), 1);
    ASSERT_NE(loop->buffer, nullptr);
    EXPECT_EQ(bank->variants[0]->heldBytes() + loop->buffer->heldBytes(), 2 * soundBytes);
    EXPECT_EQ(account.heldBytes(LevelAccount::Held::Sounds), 2 * soundBytes);

    steppedFrames(1, true);
    EXPECT_EQ(lua.getGlobalNumber("ticks"), 4.0f);
    EXPECT_TRUE(playsOn(inside.worldPool, bank->variants[0]) || playsOn(inside.uiPool, bank->variants[0]));
    EXPECT_TRUE(loop->voice->playing);
    EXPECT_EQ(loop->voice->buffer, loop->buffer);
    EXPECT_EQ(linesWith("Couldn't find"), 0) << printed;
}

} // namespace
