// game/DebugOverlay.h
// The developers' tool windows over the game, drawn with Dear ImGui: "Stats" (frame rate, scene counts,
// memory estimates, profiler trees), "Control" (states and levels, and the game's notice), "Options"
// (debug drawing and physics switches, the renderer's debug target) and "Registry watch" (every registry
// value, shown literally).
// Shown and hidden by toggleKey (F1) in every state; entering play or edit hides it. F4 in play and F5
// in the editor do what its "Edit recent (F4)" and "Play recent (F5)" buttons do. In the editor, whatever
// would leave its document while it holds unsaved changes (another level, play, another state, a close of
// the window) first asks "Save", "Discard" or "Cancel" in a modal window over the others, showing the
// overlay to ask. It has an ImGui context of its own (the editor has another), made on the first visible
// frame and driven by the window's input; its draw lists go to the window only when the Game has a render
// context (else the windows are laid out and take clicks without drawing).
// Threads: main thread, with the GL context current.
#pragma once
#include "core/system/TTimer.h"
#include "core/text/TString.h"
#include "editor/ImGuiInput.h"
#include "game/GameState.h"

#include "platform/InputKeys.h"

#include <cstdint>

class Input;
struct ImGuiContext;

class DebugOverlay
{
public:
    static constexpr int fpsRingSize = 180;
    static constexpr int toggleKey = KeyCode::F1;
    // The keys of "Edit recent (F4)" (taken in play) and "Play recent (F5)" (taken in the editor).
    static constexpr int editRecentKey = KeyCode::F1 + 3;
    static constexpr int playRecentKey = KeyCode::F1 + 4;

    DebugOverlay();
    // Shuts its ImGui context down when it was made.
    ~DebugOverlay();
    DebugOverlay(const DebugOverlay&) = delete;
    DebugOverlay& operator=(const DebugOverlay&) = delete;

    // The frame rate of this frame into the ring and the average, then the windows while visible. A
    // frame timer reading 0 (or less) adds no sample, so the average never becomes infinite.
    void frame(const Input& input);
    // Each frame the overlay is hidden: its context forgets the waiting events and what it held
    // (forgetImGuiInput), so that nothing from before acts when it shows again.
    void forgetInput();
    // The overlay's keys in the window's input, in every state and shown or not: toggleKey shows or hides
    // it; with a recent level, editRecentKey in play and playRecentKey in the editor do what their
    // buttons do.
    void takeKeys(const Input& input);
    // The "Play recent" and "Edit recent" buttons: the recent level into play or into the editor.
    void playRecent();
    void editRecent();

    // What the overlay's buttons and keys ask of the game: a state, or a level to play or edit.
    struct Request
    {
        enum class Kind : uint8_t { None, State, Play, Edit };
        Kind kind = Kind::None;
        GameState state = GameState::None;
        TString path;
    };
    // Carries request out at once, unless it would leave the editor's document with unsaved changes: then
    // it waits for the answer to the question, which the next frame shows (the overlay with it). Asks
    // made while a question is open are passed over.
    void ask(const Request& request);
    // A request waits for the author's answer.
    bool asking() const { return mWaiting.kind != Request::Kind::None; }
    // The overlay's ImGui context; null before its first visible frame.
    ImGuiContext* context() const { return mContext; }
    // The frame-rate bookkeeping of frame, for a frame of seconds.
    void addFrameTime(float seconds);

    void drawStats();
    void drawControl();
    void drawOptions();
    void drawRegistryWatch();

    bool visible = false;
    bool singleStep = true;
    bool drawShadowUpdates = false;  // the changed-region update draws its merged boxes
    TTimer frameTimer;
    TString cpuProfile, gpuProfile;  // the last profiler trees as text
    bool captureProfiling = true;
    float fps[fpsRingSize] = {};
    int32_t ringIndex = 0;
    float averageFps = 60.0f;
    TString selectedLevel;           // the level chosen in the "Levels" list
    TString recentLevel;             // "Play recent" and "Edit recent": the last level played or opened
    bool registryWatchOpen = false;
    int32_t targetIndex = 0;         // the "target" combo's choice

private:
    ImGuiContext* mContext = nullptr;
    ImGuiContext* mPreviousContext = nullptr;
    ImGuiInputQueue mInputQueue;  // the window's events its frames have not taken yet
    bool mBackendReady = false;
    // Makes the overlay's context current (made on first use) and starts its frame with the input.
    void beginImGui(const Input& input, bool draw);
    // Ends the frame, draws it into the window when asked, and makes the previous context current again.
    void endImGui(bool draw);
    // The "Levels" list: the extension's hook, or else the level folder's files.
    void drawLevelList();
    // The game's notice over every window of the overlay, where the loading overlay shows it under them.
    void drawNotice();
    // The unsaved-changes question while a request waits: "Save" saves as Ctrl+S does and carries the
    // request out (a failed save keeps the question, saying so), "Discard" carries it out, "Cancel" drops
    // it and hides the overlay again when the question showed it.
    void drawUnsavedQuestion();
    // Opens the level or the state asked for; a level asked for becomes the recent level then.
    void carryOut(const Request& request);

    Request mWaiting;
    bool mQuestionOpened = false;     // the popup of the waiting request is open
    bool mShownToAsk = false;         // the overlay was hidden when the question came
    TString mSaveFailure;             // what the question's failed save said
};

// The profiler's CPU and GPU trees, each result on a line indented by two blanks per level: name, a blank
// and its milliseconds.
void buildProfilerText(TString& cpuText, TString& gpuText);
// Ascending, case-sensitive, in place, by an iterative quicksort whose pending ranges wait on a stack of
// 300 (the smaller part is sorted first, so the stack never holds more than log2(count) ranges).
void sortStrings(TString* items, int count);
// The registry watch's group of a key:
// 0 "options.", 1 "game.", 2 "savegame.", 3 none of them (exact case).
int registryKeyGroup(const TString& key);
