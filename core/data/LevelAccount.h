// core/data/LevelAccount.h
// One account for all that a running level's scripts cost the game. Levels come as downloads, so their
// scripts are outside code: a bound on each function alone leaves the next function, the next copy of a
// script or the next run open, so everything they do is charged here, whoever does it for them.
// - Time: the processor time of all their runs together, whatever the game calls (every Script entity's
//   main chunk, "init", "tick", "update" and "handleCommand", the interfaces the level starts, its
//   screens), the game's functions they call included. The runs of one drawn frame share the frame's
//   budget; the runs of a load the player asked for (the menu's or the overlay's level, a restart or quick
//   load from the game's own interface, the editor's play) share one load budget instead, whatever the
//   count of scripts. A load that the level's own scripts asked for ("game.restart", "game.quickload",
//   "game.startlevel", ...) draws on the frame it runs in, so that a level asking for loads again and
//   again costs no frame more than a frame's budget. Once the budget in force is spent its remaining
//   runs are skipped; the scripts keep their state and run again in the next frame.
// - Memory: the bytes of what they make the game hold (decoded sounds and pixels, tags and descriptions,
//   interface texts and buffers, registry keys, their machines' heaps), and of the level's content (its
//   entities of every kind, their voxel grids with their face flags and textures, the outlines of waters
//   and triggers and the boundary's, tag entries, script handles), against one cap. Past it a call is
//   refused and nothing already held changes. Content is charged where it is made, by whoever makes it:
//   what is made already is taken whatever the total (takeMade), and its maker asks passed() where it can
//   still refuse (the level's build stops and is refused). (Particles, sprites drawn, shape outlines drawn
//   and paths have bounds by count of their own.)
// The first refusal of a load prints one line, and so does the first skipped run. The Game keeps one
// account; every load of a level (a quick load and a restart too) starts its memory anew, since the
// scene's clear frees what the level held and building the level charges it again; a holder that
// outlives the load (an interface the level started) gives its bytes back only under the serial it charged
// them in. The time budget in force is the frame's or the load's, not the level's: a new level keeps it.
// Threads: main thread only.
#pragma once
#include "core/text/TString.h"

#include <cstdint>

class LevelAccount
{
public:
    // Seconds of processor time all of a level's script runs may take in one drawn frame, the game's
    // functions they call included: a frame at 60 Hz lasts 0.017 s, so a level that reaches it has
    // stopped being playable long before, and no level can hold a frame much longer.
    static constexpr float frameSeconds = 0.25f;
    // Virtual-machine instructions (the game's charged work included) all of a level's script runs may
    // take in one drawn frame: about 0.15 s of plain Lua on a desktop core, so that on a Release build a
    // looping script ends by this count, at the same point on every machine and every run, and
    // frameSeconds stays the net for the work nothing charges.
    static constexpr int64_t frameInstructions = 60000000;
    // Seconds and instructions all of a level's script runs in one load the player asked for may take
    // together (every script's main chunk and "init", or its "handleCommand" of a quick load): one run's
    // own budget (lua/TLuaState.h), far more than a level's scripts spend starting, and no more than one
    // looping script could hold the load before they were shared.
    static constexpr float loadSeconds = 1.0f;
    static constexpr int64_t loadInstructions = 200000000;
    // Bytes a level may make the game hold at once, all kinds together: far past what a level's content,
    // sounds, sprites and interface images take (a level blown into the most debris it may hold stays
    // under an eighth of it), and small enough that the game with any level stays under a gigabyte (the
    // renderer's targets take some 350 MB more).
    static constexpr int64_t maxHeldBytes = int64_t(384) << 20;
    // Bytes one text a level gives the game to hold (a tag's key or value, a description, a registry
    // value) may take: far past any name, hint or flag a level keeps, and small beside the cap, so that
    // a copy of one made every frame costs the frame little.
    static constexpr int64_t maxTextBytes = 64 * 1024;

    // What the bytes held are, for the refusal line and for the tests.
    enum class Held : int
    {
        Sounds,     // decoded samples of sounds, loops and music the level's scripts load
        Images,     // decoded pixels of sprites and interface images
        Texts,      // tags, descriptions and interface texts with their vertex buffers
        Registry,   // keys and values the level's scripts store
        Files,      // the level's files read whole while they are held, the editor's document of the running
                    // level, the fonts its interfaces keep, and what its .vox files keep (models and their
                    // placed copies)
        Content,    // its entities, voxel grids, tag entries and script handles, and a running level kept
                    // while the next one is built
        Scripts,    // the heaps of its scripts' machines
        Count
    };

    // A level named levelId loads: nothing is charged and every refusal prints its line again; the time
    // budget in force (the frame's or the load's) goes on.
    void startLevel(const TString& levelId);
    const TString& levelId() const { return mLevelId; }
    // Counts the levels started: a holder that outlives its level (an interface the level started) gives
    // its bytes back only while the serial is the one it charged under, never to the next level's total.
    int64_t levelSerial() const { return mLevelSerial; }

    // --- Time
    // The budget in force is the drawn frame's, or while a LoadRuns of a load the player asked for lives,
    // that load's; the frame* calls below read and spend the one in force.
    // A drawn frame begins: the frame's budget is whole again.
    void beginFrame();
    // Seconds left of the budget in force (0 once it is spent).
    float frameSecondsLeft() const;
    // Instructions left of the budget in force (0 once they are spent).
    int64_t frameInstructionsLeft() const { return mFrameInstructionsLeft > 0 ? mFrameInstructionsLeft : 0; }
    // The time or the instructions of the budget in force are spent.
    bool frameSpent() const { return frameSecondsLeft() <= 0.0f || frameInstructionsLeft() <= 0; }
    // A run of the level's script code took this much processor time.
    void spendFrameSeconds(float seconds);
    // The seconds all runs of levels' script code have taken since the game began, whatever budget they
    // drew on: the net (game/LevelWatchdog) reads the part of a frame spent where it measures nothing
    // else, as in the draws of the level's scripts, screens and interfaces.
    double runSeconds() const { return mRunSeconds; }
    // A run of the level's script code ran this many instructions.
    void spendFrameInstructions(int64_t instructions);
    // A run was skipped because the budget in force is spent: one line a level.
    void noteRunSkipped();
    // A load the player asked for runs the level's code on a load budget (loadSeconds, loadInstructions)
    // while it lives, and gives the frame back its budget as it was; inside another load it changes
    // nothing. A load the level's own scripts asked for makes one that changes nothing: its runs draw on
    // the frame's budget.
    class LoadRuns
    {
    public:
        LoadRuns(LevelAccount& account, bool askedByLevel);
        ~LoadRuns();
        LoadRuns(const LoadRuns&) = delete;
        LoadRuns& operator=(const LoadRuns&) = delete;

    private:
        LevelAccount* mAccount = nullptr; // null when this one changes nothing
        float mFrameSecondsLeft = 0.0f;   // the frame's budget when the load began
        int64_t mFrameInstructionsLeft = 0;
    };
    // Runs skipped since the level started, for the tests and the debug overlay.
    int64_t skippedRuns() const { return mSkippedRuns; }

    // --- Memory
    // Takes bytes of kind into the account: false, with nothing charged and one line a level, when the
    // total would pass maxHeldBytes (or bytes is negative). what names the call for the line.
    bool charge(Held kind, int64_t bytes, const char* what);
    // charge for a change of bytes to what is held because of a text whose longest part is textBytes:
    // false, with nothing charged and one line a level, when textBytes passes maxTextBytes; bytes below
    // 0 are given back (release). Else as charge.
    bool chargeText(Held kind, int64_t textBytes, int64_t bytes, const char* what);
    // Takes bytes of what is made already (content the game cannot leave unmade where it is made): the
    // total may pass maxHeldBytes, and then every charge is refused until enough is given back. Bytes
    // below 0 count as 0.
    void takeMade(Held kind, int64_t bytes);
    // Brings what one holder has taken as made to bytes: held is its figure so far and becomes bytes;
    // more is taken (takeMade), less given back (release). A holder that ends with bytes 0 has given back
    // exactly what it was charged.
    void holdMade(Held kind, int64_t& held, int64_t bytes);
    // The total has passed maxHeldBytes.
    bool passed() const { return mHeldBytes > maxHeldBytes; }
    // What the account holds against its cap, for a refusal's line: "it holds 390.2 MB of content, and a
    // level may hold 384 MB".
    TString heldLine(Held kind) const;
    // Gives back bytes charged earlier (never below 0 for the kind).
    void release(Held kind, int64_t bytes);
    // release for bytes charged while the level of serial ran: nothing once another level has started,
    // whose account began anew without them.
    void releaseFrom(int64_t serial, Held kind, int64_t bytes);
    int64_t heldBytes() const { return mHeldBytes; }
    // Charges refused for the cap since the level started (a build that saw one refuses the level).
    int64_t refusals() const { return mRefusals; }
    int64_t heldBytes(Held kind) const { return mHeldByKind[int(kind)]; }

private:
    TString mLevelId;
    int64_t mLevelSerial = 0;
    float mFrameSecondsLeft = frameSeconds;
    int64_t mFrameInstructionsLeft = frameInstructions;
    bool mInLoad = false;
    double mRunSeconds = 0.0;
    int64_t mSkippedRuns = 0;
    bool mSkipPrinted = false;
    int64_t mHeldBytes = 0;
    int64_t mHeldByKind[int(Held::Count)] = {};
    int64_t mRefusals = 0;
    bool mRefusalPrinted = false;
    bool mTextRefusalPrinted = false;
};
