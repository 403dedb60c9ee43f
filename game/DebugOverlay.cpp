/*
 * Draws the developer windows with ImGui over the finished frame and turns their buttons, and a
 * few keys, into changes of game state. Each call of frame counts the frame time; when the overlay
 * is visible it then makes its own ImGui context current, draws the windows, the unsaved-changes
 * question and the notice, and gives the previous context back. Buttons and keys that leave the
 * current state go through ask, which either passes the request straight to carryOut or keeps it
 * in mWaiting until drawUnsavedQuestion has an answer. The functions at the end group registry
 * keys, lay out profiler results as an indented tree and sort strings.
 */
#include "game/DebugOverlay.h"

#include "core/containers/TArray.h"
#include "core/data/Registry.h"
#include "core/files/DataPath.h"
#include "document/EditorDocument.h"
#include "game/Game.h"
#include "core/files/FileSystem.h"
#include "editor/ImGuiInput.h"
#include "game/Scene.h"
#include "gameplay/NavigationVolume.h"
#include "physics/PhysicsWorld.h"
#include "graphics/TProfiler.h"
#include "graphics/TRenderContext.h"
#include "platform/Hooks.h"
#include "platform/Input.h"
#include "render/Renderer.h"
#include "render/ShadowVolume.h"
#include "render/VisibleLists.h"
#include "script/Hud.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cstdint>

namespace {

const char* const targetNames[] = {"final",   "depth",   "color", "normal",    "smoothnormal", "rawlight",
                                   "diffuselight", "diffuse", "reflection", "fog", "composite", "bloom"};
// Counted from the array, so a name added there appears in the "target" list with no second number
// to change.
constexpr int targetCount = int(sizeof(targetNames) / sizeof(targetNames[0]));
// The "Levels" list of the "Control" window, and the unsaved-changes question with its three answers.
constexpr float levelListWidth = 360.0f;
constexpr float questionWidth = 480.0f;
constexpr float questionButtonWidth = 120.0f;
// The two arrays share their index, which registryKeyGroup returns: 1 is the prefix "game." here
// and the tree node "game" below. Keep them in the same order.
const char* const groupPrefixes[3] = {"options.", "game.", "savegame."};
const char* const groupNames[3] = {"options", "game", "savegame"};

// Unformatted, so that a percent sign in a path or a registry value prints as itself.
void text(const TString& value)
{
    ImGui::TextUnformatted(value.c_str());
}

// The recent level as the buttons show it, without the level folder.
TString recentLevelText(const TString& recent)
{
    // The folder is dropped wherever it occurs, not just at the front: "data/level/a/b.xml"
    // becomes "a/b.xml". After a match the loop tests again before copying a character, so two
    // folders in a row both go.
    TString out;
    const char* p = recent.c_str();
    const char* folder = "data/level/";
    const int folderLength = TString(folder).length();
    while (*p) {
        if (TString(p).startsWith(folder, true)) {
            p += folderLength;
            continue;
        }
        out += *p++;
    }
    return out;
}

} // namespace

DebugOverlay::DebugOverlay() = default;

DebugOverlay::~DebugOverlay()
{
    // The context is created by the first frame that is shown; if there was none, there is nothing
    // to release.
    if (!mContext)
        return;
    // The backend shuts down on the current context, so ours is made current first and destroyed
    // after. The previous one is then restored, unless it was ours: that pointer is dead by now,
    // so none is left current.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(mContext);
    if (mBackendReady)
        ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(mContext);
    ImGui::SetCurrentContext(previous != mContext ? previous : nullptr);
}

void DebugOverlay::addFrameTime(float seconds)
{
    ringIndex = (ringIndex + 1) % fpsRingSize;
    // A timer reading 0 gives no sample: 1/0 would make the average infinite for good.
    fps[ringIndex] = seconds > 0.0f ? 1.0f / seconds : fps[(ringIndex + fpsRingSize - 1) % fpsRingSize];
    // A running average in which the new sample weighs a tenth: an average of 60 followed by a
    // frame at 30 gives 57.
    averageFps = fps[ringIndex] * 0.1f + averageFps * 0.9f;
}

void DebugOverlay::frame(const Input& input)
{
    // Counted before the visibility test, so the graph and the average already hold recent frames
    // when the overlay is opened.
    addFrameTime(frameTimer.getSeconds());
    frameTimer.reset();
    if (!visible)
        return;
    // Without a render context the windows are still laid out and still take input; only the
    // drawing is left out.
    const bool draw = g_game->renderContext() != nullptr;
    beginImGui(input, draw);
    // Side by side at first; the user may move them.
    ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_FirstUseEver);
    drawStats();
    ImGui::SetNextWindowPos(ImVec2(340, 10), ImGuiCond_FirstUseEver);
    drawControl();
    ImGui::SetNextWindowPos(ImVec2(740, 10), ImGuiCond_FirstUseEver);
    drawOptions();
    if (registryWatchOpen)
        drawRegistryWatch();
    // Comes after the windows, so a request made by one of their buttons in this frame is asked
    // about in the same frame.
    drawUnsavedQuestion();
    drawNotice();
    endImGui(draw);
}

void DebugOverlay::forgetInput()
{
    forgetImGuiInput(mContext, mInputQueue);
}

void DebugOverlay::drawNotice()
{
    const TString& notice = g_game->notice();
    if (notice.length() == 0)
        return;
    // On the foreground list, over every window, at the foot of the window where no window of the
    // overlay starts; the loading overlay's copy at the top may lie under the windows.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Leaves 40 pixels on either side, but never wraps narrower than 100: a display 1280 wide
    // wraps at 1200.
    const float wrap = std::max(display.x - 80.0f, 100.0f);
    const ImVec2 size = ImGui::CalcTextSize(notice.c_str(), nullptr, false, wrap);
    // Centred, with the text ending 24 pixels above the bottom edge. The box reaches 8 pixels
    // further down, so 16 stay free below it.
    const ImVec2 at((display.x - size.x) * 0.5f, display.y - size.y - 24.0f);
    ImDrawList* list = ImGui::GetForegroundDrawList();
    list->AddRectFilled(ImVec2(at.x - 12.0f, at.y - 8.0f), ImVec2(at.x + size.x + 12.0f, at.y + size.y + 8.0f),
                        IM_COL32(0, 0, 0, 217));
    // A null font with size 0 means the current font at its current size, the one CalcTextSize
    // measured with. The same wrap width must be passed to both, or the text would not fit its
    // box.
    list->AddText(nullptr, 0.0f, at, IM_COL32(255, 199, 140, 255), notice.c_str(), nullptr, wrap);
}

void DebugOverlay::ask(const Request& request)
{
    // The first request keeps its place until it is answered; others made meanwhile are dropped.
    if (asking())
        return;
    const EditorDocument* document = g_game->editorDocument();
    // Only an edited level with changes can lose anything, so every other case is carried out at
    // once, without a question.
    if (g_game->state() != GameState::Edit || !document || !document->isModified()) {
        carryOut(request);
        return;
    }
    mWaiting = request;
    mQuestionOpened = false;
    mSaveFailure = TString();
    // Must be read before visible is set below. It lets Cancel hide the overlay again when only
    // the question brought it up, as after F5 in the editor with the overlay hidden.
    mShownToAsk = !visible;
    visible = true;
}

void DebugOverlay::carryOut(const Request& request)
{
    Game& game = *g_game;
    // The level asked for becomes the recent one only once it opens (the game sets it then): a cancelled
    // ask, or a level that is refused, leaves "Play recent" and "Edit recent" with the level they named.
    switch (request.kind) {
    case Request::Kind::State: game.setState(request.state); break;
    case Request::Kind::Play: game.playLevel(request.path, TString(), TString()); break;
    case Request::Kind::Edit: game.editLevel(request.path); break;
    // An empty Request ends here and changes nothing; drawUnsavedQuestion relies on it in each
    // frame without an answer.
    default: break;
    }
}

void DebugOverlay::drawUnsavedQuestion()
{
    if (!asking())
        return;
    const char* const title = "Unsaved changes";
    // OpenPopup is called once per question. Called every frame, it would reopen a popup that
    // ImGui has just closed, and the cancel below would never be reached.
    if (!mQuestionOpened) {
        ImGui::OpenPopup(title);
        mQuestionOpened = true;
    }
    // A fixed place and width under the window's middle, so that the answers stand where they stood.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f - 0.5f * questionWidth, display.y * 0.5f), ImGuiCond_Always);
    // Height 0 lets the window fit its content, which grows by a line when a save fails.
    ImGui::SetNextWindowSize(ImVec2(questionWidth, 0.0f), ImGuiCond_Always);
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                                    ImGuiWindowFlags_NoSavedSettings)) {
        // Closed by ImGui itself: taken as a cancel.
        mWaiting = Request();
        return;
    }
    const EditorDocument* document = g_game->editorDocument();
    const TString path = document ? document->levelPath : TString();
    text(path.length() > 0 ? "The level " + path + " has unsaved changes." : TString("The new level has unsaved changes."));
    // The state is looked at only after Edit and Play are ruled out, since those requests are
    // described by their path.
    text(mWaiting.kind == Request::Kind::Edit   ? TString("Save them before opening ") + mWaiting.path + "?"
         : mWaiting.kind == Request::Kind::Play ? TString("Save them before playing ") + mWaiting.path + "?"
         : mWaiting.state == GameState::Quit    ? TString("Save them before quitting?")
                                                : TString("Save them before leaving the editor?"));
    const ImVec2 button(questionButtonWidth, 0.0f);
    // Stays empty unless Discard is pressed or Save succeeds, so Cancel and a failed save carry
    // nothing out.
    Request answered;
    bool close = false;
    // A level without a file has nowhere to be saved, as for Ctrl+S.
    if (path.length() == 0)
        ImGui::BeginDisabled();
    if (ImGui::Button("Save", button)) {
        // On failure the request keeps waiting and the question stays open with the message, so
        // the user can try again, discard or cancel.
        if (g_game->saveEditedLevel()) {
            answered = mWaiting;
            close = true;
        } else {
            mSaveFailure = "Failed to save " + path + ": the changes stay in the editor.";
        }
    }
    // path is a copy taken before the buttons, so this test agrees with the one before "Save"
    // whatever saving does to the document. BeginDisabled and EndDisabled must stay paired.
    if (path.length() == 0)
        ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Discard", button)) {
        answered = mWaiting;
        close = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", button)) {
        close = true;
        if (mShownToAsk)
            visible = false;
    }
    if (mSaveFailure.length() > 0) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.6f, 0.4f, 1.0f));
        text(mSaveFailure);
        ImGui::PopStyleColor();
    }
    // answered holds its own copy of the request, so the waiting one can be cleared first.
    if (close) {
        ImGui::CloseCurrentPopup();
        mWaiting = Request();
    }
    ImGui::EndPopup();
    // Run last, when the popup is closed off and mWaiting is empty, so a change of state does not
    // happen between BeginPopupModal and EndPopup.
    carryOut(answered);
}

void DebugOverlay::beginImGui(const Input& input, bool draw)
{
    // Other code may use ImGui with a context of its own; endImGui puts back the one remembered
    // here.
    mPreviousContext = ImGui::GetCurrentContext();
    if (!mContext) {
        mContext = ImGui::CreateContext();
        // CreateContext keeps an already current context current, so ours has to be set before
        // setupImGuiInput, which works on the current one.
        ImGui::SetCurrentContext(mContext);
        setupImGuiInput();
    }
    ImGui::SetCurrentContext(mContext);
    ImGuiIO& io = ImGui::GetIO();
    // The backend needs OpenGL, so it starts with the first frame that can draw, which may be
    // later than the context's creation.
    if (draw && !mBackendReady) {
        ImGui_ImplOpenGL3_Init("#version 330 core");
        mBackendReady = true;
    }
    if (!mBackendReady) {
        // Laid out without the backend: the font atlas is still needed.
        unsigned char* pixels = nullptr;
        int atlasWidth = 0, atlasHeight = 0;
        // The returned pixels are not used. The call is made because it builds the atlas, which
        // NewFrame requires.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &atlasWidth, &atlasHeight);
    }
    // The frame's real time, as the editor's panels count it: ImGui repeats a held key by it.
    feedImGuiInput(mInputQueue, input, g_game->width(), g_game->height(), g_game->realFrameSeconds());
    if (mBackendReady)
        ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
}

void DebugOverlay::endImGui(bool draw)
{
    // Needed even when nothing is drawn: it closes the ImGui frame, and the next NewFrame expects
    // the last one to be closed.
    ImGui::Render();
    if (draw) {
        // Over whatever the frame left in the window.
        g_game->renderContext()->setTarget(0u, 0, 0, g_game->width(), g_game->height());
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }
    ImGui::SetCurrentContext(mPreviousContext);
}

void DebugOverlay::drawStats()
{
    Game& game = *g_game;
    Scene& scene = *game.scene();
    ImGui::Begin("Stats");
    // The scale is fixed at 0 to 60, so frames faster than 60 per second lie on the upper edge.
    ImGui::PlotLines("", fps, fpsRingSize, ringIndex, nullptr, 0.0f, 60.0f, ImVec2(300, 60));
    text(TString("Average FPS: ") + int(averageFps));
    int debris = 0;
    uint64_t mainMemory = 0, gpuMemory = 0, voxels = 0;
    for (Entity* e : scene.entitiesOfType(EntityBody)) {
        if (static_cast<Body*>(e)->isDebris())
            debris++;
    }
    for (Entity* e : scene.entitiesOfType(EntityShape)) {
        const VoxelVolume* v = static_cast<Shape*>(e)->volume;
        if (!v)
            continue;
        // Widened before multiplying, so the product of three large sizes cannot overflow an int.
        const uint64_t n = uint64_t(v->sizeX) * uint64_t(v->sizeY) * uint64_t(v->sizeZ);
        // Estimates from the sizes, not measured: two bytes per voxel in main memory, and 1 + 1/64
        // + 1/8 on the GPU. A volume of 128 × 128 × 64 has 1048576 voxels and counts 2097152 and
        // 1196032 bytes.
        mainMemory += 2 * n;
        gpuMemory += n + n / 64 + n / 8;
        voxels += n;
    }
    if (game.renderer() && game.renderer()->shadowVolume) {
        const ShadowVolume& s = *game.renderer()->shadowVolume;
        const uint64_t m = uint64_t(s.sizeX) * uint64_t(s.sizeY) * uint64_t(s.sizeZ);
        gpuMemory += m + m / 8 + m / 64;
    }
    if (const NavigationVolume* n = scene.navigation())
        mainMemory += uint64_t(n->sizeX) * uint64_t(n->sizeY) * uint64_t(n->sizeZ);
    text(TString("Bodies ") + scene.entitiesOfType(EntityBody).count());
    text(TString("Debris ") + debris);
    text(TString("Shapes ") + scene.entitiesOfType(EntityShape).count());
    // Null without a renderer; the two counts below then show 0.
    const VisibleLists* visible = game.renderer() ? game.renderer()->visible() : nullptr;
    text(TString("Visibles shapes ") + (visible ? int(visible->visibleCount) : 0));
    text(TString("Visible lights ") + (visible ? visible->lights.count() : 0));
    // The shift divides by 1048576 and rounds down, so anything below one megabyte shows as 0.
    text(TString("Main memory ") + (long long)(mainMemory >> 20) + " Mb");
    text(TString("GPU memory ") + (long long)(gpuMemory >> 20) + " Mb");
    text(TString("Voxel count ") + (long long)voxels);
    ImGui::Checkbox("Capture profiling", &captureProfiling);
    // With capturing off, both texts keep the last capture, so a single frame can be held and
    // read.
    if (captureProfiling)
        buildProfilerText(cpuProfile, gpuProfile);
    ImGui::Separator();
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.5f, 0.5f, 1.0f, 1.0f));
    text(gpuProfile);
    ImGui::PopStyleColor();
    ImGui::Separator();
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 1.0f, 0.5f, 1.0f));
    text(cpuProfile);
    ImGui::PopStyleColor();
    ImGui::End();
}

void DebugOverlay::drawControl()
{
    Game& game = *g_game;
    // Sized to what it holds, so that the notice at its foot is never below its fold.
    ImGui::Begin("Control", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    if (ImGui::Button("Menu"))
        ask({Request::Kind::State, GameState::Menu, TString()});
    const TString recent = recentLevelText(recentLevel);
    if (ImGui::Button("Play recent (F5)"))
        playRecent();
    ImGui::SameLine();
    text(recent);
    if (ImGui::Button("Edit recent (F4)"))
        editRecent();
    ImGui::SameLine();
    text(recent);
    ImGui::Separator();
    text("Levels");
    ImGui::BeginChild("Levels", ImVec2(levelListWidth, 280), true);
    drawLevelList();
    ImGui::EndChild();
    // Play asks only when a level is selected; Edit passes the selection on as it is, even when
    // empty.
    if (ImGui::Button("Play") && selectedLevel.length() > 0)
        ask({Request::Kind::Play, GameState::Play, selectedLevel});
    ImGui::SameLine();
    if (ImGui::Button("Edit"))
        ask({Request::Kind::Edit, GameState::Edit, selectedLevel});
    if (ImGui::Button("Splash"))
        ask({Request::Kind::State, GameState::Splash, TString()});
    if (ImGui::Button("Main menu"))
        ask({Request::Kind::State, GameState::Menu, TString()});
    if (ImGui::Button("Reload ui")) {
        // The HUD to reload follows from the state. In states other than these three it is null
        // and the button does nothing.
        Hud* reloaded = game.state() == GameState::Menu       ? game.menuHud()
                        : game.state() == GameState::CustomUi ? game.customHud()
                        : game.state() == GameState::Play     ? game.hud()
                                                            : nullptr;
        if (reloaded)
            reloaded->load(reloaded->path);
    }
    // Why the last level asked for was refused or stopped, below the buttons that asked for it.
    if (game.notice().length() > 0) {
        ImGui::Separator();
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.6f, 0.4f, 1.0f));
        // A window that sizes itself to its content gives no width to wrap at, so a fixed 420 is
        // set.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f);
        text(game.notice());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    ImGui::End();
}

void DebugOverlay::takeKeys(const Input& input)
{
    Game& game = *g_game;
    // The question stays shown until it is answered.
    if (input.isKeyPressed(toggleKey) && !asking())
        visible = !visible;
    // Where they clash with nothing: F5 is the quick save in play, F4 nothing in the editor.
    if (recentLevel.length() == 0)
        return;
    // F4 works only from play and F5 only from the editor. From play the request is carried out at
    // once; from the editor, ask may first show the overlay with its question.
    if (game.state() == GameState::Play && input.isKeyPressed(editRecentKey))
        editRecent();
    else if (game.state() == GameState::Edit && input.isKeyPressed(playRecentKey))
        playRecent();
}

void DebugOverlay::playRecent()
{
    // For Play and Edit only the path counts; the state in the request is read for Kind::State
    // alone.
    ask({Request::Kind::Play, GameState::Play, recentLevel});
}

void DebugOverlay::editRecent()
{
    ask({Request::Kind::Edit, GameState::Edit, recentLevel});
}

void DebugOverlay::drawLevelList()
{
    const TString folder = dataPath(g_game->levelId(), "level");
    // A hook that returns true has taken care of the list, and the plain one below is skipped.
    if (hookListFiles(folder, selectedLevel, ".xml"))
        return;
    // The folder is read again in each frame that gets here, so files added or removed show up
    // without a refresh.
    TArray<TString> names;
    listDirectory(folder, names, false);
    for (const TString& name : names) {
        if (!name.endsWith(".xml", true))
            continue;
        // The selection is kept as a path with its folder, since that is what the buttons hand to
        // ask; comparing it with the bare name would never match.
        const TString path = folder + "/" + name;
        if (ImGui::Selectable(name.c_str(), selectedLevel == path))
            selectedLevel = path;
    }
}

void DebugOverlay::drawOptions()
{
    Game& game = *g_game;
    Scene& scene = *game.scene();
    ImGui::Begin("Options");
    ImGui::Checkbox("Single step", &singleStep);
    // A local copy, because the scene gives this value through a getter and a setter. Checkbox
    // returns true only in the frame it is clicked, so the setter runs just on a change.
    bool startAwake = scene.startsAwake();
    if (ImGui::Checkbox("Start awake", &startAwake))
        scene.setStartAwake(startAwake);
    if (scene.physics())
        ImGui::Checkbox("Always awake", &scene.physics()->alwaysAwake);
    if (game.renderer()) {
        ImGui::Checkbox("Draw bounds", &game.renderer()->debugBounds);
        ImGui::Checkbox("Draw bodies", &game.renderer()->debugBodies);
    }
    ImGui::Checkbox("Draw shadow updates", &drawShadowUpdates);
    bool drawNavigation = scene.drawsNavigation();
    if (ImGui::Checkbox("Draw navigation", &drawNavigation))
        scene.setDrawNavigation(drawNavigation);
    if (game.renderer())
        ImGui::Checkbox("Draw shadowvolume", &game.renderer()->debugVolume);
    // The renderer is given the name, not the index. Without a renderer only the choice in the
    // list changes.
    if (ImGui::Combo("target", &targetIndex, targetNames, targetCount) && game.renderer())
        game.renderer()->debugTarget = targetNames[targetIndex];
    // frame tests this flag after drawOptions, so the window opens in the same frame.
    if (ImGui::Button("View registry"))
        registryWatchOpen = true;
    ImGui::End();
}

void DebugOverlay::drawRegistryWatch()
{
    const Registry& registry = *g_game->registry();
    ImGui::SetNextWindowSizeConstraints(ImVec2(200, 400), ImVec2(1920, 1080));
    // Passing the flag gives the window a close button that clears it, and frame then stops
    // calling this method.
    ImGui::Begin("Registry watch", &registryWatchOpen);
    ImGui::BeginChild("scrolling", ImVec2(0, 0), false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
    ImGui::Columns(2, "mycolumns", true);
    ImGui::Separator();
    text("Name");
    ImGui::NextColumn();
    text("Value");
    ImGui::NextColumn();
    ImGui::Separator();

    TArray<TString> keys;
    registry.listAllKeys(keys);
    // Drops the bare group keys, which the tree nodes stand for. The last key takes the freed
    // place, and i stays put so that this key is tested too. The order this upsets does not
    // matter, as the sort follows.
    for (int i = 0; i < keys.count();) {
        if (keys[i] == "options" || keys[i] == "game" || keys[i] == "savegame") {
            keys[i] = keys[keys.count() - 1];
            keys.resize(keys.count() - 1);
            continue;
        }
        i++;
    }
    sortStrings(keys.data(), keys.count());

    // Values are text from files and scripts: they are shown as they stand, never as a format.
    for (int group = 0; group < 3; group++) {
        // A group's node takes a row of its own: the two NextColumn calls pass the empty value
        // cell and return to the name column. TreePop belongs only to an open node, so a closed
        // one skips it.
        const bool open = ImGui::TreeNode(groupNames[group]);
        ImGui::NextColumn();
        ImGui::NextColumn();
        if (!open)
            continue;
        for (const TString& key : keys) {
            if (registryKeyGroup(key) != group)
                continue;
            text(key);
            ImGui::NextColumn();
            text(registry.getString(key));
            ImGui::NextColumn();
        }
        ImGui::TreePop();
    }
    // Keys outside the three groups follow below them, without a node and always shown.
    for (const TString& key : keys) {
        if (registryKeyGroup(key) != 3)
            continue;
        text(key);
        ImGui::NextColumn();
        text(registry.getString(key));
        ImGui::NextColumn();
    }
    // Back to a single column before the child window ends, since the columns were begun inside
    // it.
    ImGui::Columns(1);
    ImGui::EndChild();
    ImGui::End();
}

// Returns the index into groupPrefixes, or 3 for no group. The dot belongs to the prefix:
// "game.map.focus" gives 1, while "gameplay.x" gives 3.
int registryKeyGroup(const TString& key)
{
    for (int group = 0; group < 3; group++) {
        if (key.startsWith(groupPrefixes[group], true))
            return group;
    }
    return 3;
}

// Relies on each result being followed directly by its children, with childCount telling how many.
// A with 2 children, B with 1, C and D print as A, B indented once, C twice and D once: after A
// remaining holds 2, after B 1 and 1, after C 1, and after D nothing.
void buildProfilerText(TString& cpuText, TString& gpuText)
{
    TArray<ProfilerResult> cpu, gpu;
    TProfiler::collect(cpu, gpu);
    const TArray<ProfilerResult>* lists[2] = {&cpu, &gpu};
    TString* texts[2] = {&cpuText, &gpuText};
    for (int l = 0; l < 2; l++) {
        TString& out = *texts[l];
        out = TString();
        TArray<int> remaining;  // children still to come at each open level
        for (const ProfilerResult& result : *lists[l]) {
            for (int i = 0; i < remaining.count(); i++)
                out += "  ";
            out += result.name + " " + result.milliseconds + "\n";
            // Counts this result off its parent, so it must come before its own children are
            // appended as a new level.
            if (remaining.count() > 0)
                remaining[remaining.count() - 1]--;
            if (result.childCount > 0)
                remaining.append(result.childCount);
            // A loop, because the last child of a last child finishes several levels at once.
            while (remaining.count() > 0 && remaining[remaining.count() - 1] == 0)
                remaining.resize(remaining.count() - 1);
        }
    }
}

// Sorts in place with a quicksort that keeps its own stack instead of recursing. Equal strings may
// change their order among themselves.
void sortStrings(TString* items, int count)
{
    struct Range
    {
        int first, last;  // inclusive
    };
    // More than enough: count is an int and each waiting range is at least as large as the part
    // being sorted, so about 31 entries are the most that can wait.
    constexpr int stackSize = 300;
    Range stack[stackSize];
    int depth = 0;
    int first = 0, last = count - 1;
    for (;;) {
        // Ranges of one element or none are done. With count 0 last is -1, so the function ends
        // without touching items.
        if (first < last) {
            // Partition around the first element, moving from both ends.
            const TString pivot = items[first];
            int i = first, j = last + 1;
            for (;;) {
                // This scan needs the test against last, because nothing above the range stops it.
                // The downward scan needs none: it stops at items[first] at the latest, which
                // equals the pivot.
                do {
                    i++;
                } while (i <= last && items[i].compare(pivot, true) < 0);
                do {
                    j--;
                } while (items[j].compare(pivot, true) > 0);
                // Everything above j is now no smaller than the pivot and everything up to j no
                // larger, so j is the pivot's final place.
                if (i >= j)
                    break;
                TString t = items[i];
                items[i] = items[j];
                items[j] = t;
            }
            // Puts the pivot there; neither part includes it again. For c, a, d, b the loop swaps
            // d and b, stops with j at 2, and this swap gives b, a, c, d.
            TString t = items[first];
            items[first] = items[j];
            items[j] = t;
            // The larger part waits; the smaller goes on, so at most log2(count) ranges ever wait.
            if (j - first < last - j) {
                stack[depth++] = {j + 1, last};
                last = j - 1;
            } else {
                stack[depth++] = {first, j - 1};
                first = j + 1;
            }
            continue;
        }
        // No range waits any more, so all are sorted.
        if (depth == 0)
            break;
        depth--;
        first = stack[depth].first;
        last = stack[depth].last;
    }
}
