// The edit state as the game runs it, headless, with the frame clock fed by the test: the notice of a save
// lasts its seconds of real time at any frame rate and ends with the stay in the editor.
#include "editor/Editor.h"
#include "game/Camera.h"
#include "game/DebugOverlay.h"
#include "game/Game.h"
#include "game/HeadlessGame.h"
#include "platform/Input.h"
#include "platform/InputKeys.h"
#include "script/Hud.h"
#include "support/CapturedOutput.h"
#include "support/GameTestAccess.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class EditorSession : public HeadlessGame
{
protected:
    EditorSession()
    {
        // Nothing with voxels: the headless game has no GL to upload the editor's previews to.
        folder.writeFile("data/level/small.xml", "<scene version=\"3\"><group><location/></group></scene>");
        game().editLevel("data/level/small.xml");
        framesUntilSettled();
    }

    // Frames until no state change waits, at most a second's worth of 60 a second.
    void framesUntilSettled()
    {
        const float kept = frameSeconds;
        frameSeconds = 1.0f / 60.0f;
        for (int i = 0; i < 60 && insideOf(game()).requestedState != GameState::None; i++)
            frame();
        frameSeconds = kept;
    }
    // Ctrl+S pressed and released within one frame, as the view takes it.
    void save()
    {
        live.beginFrame();
        live.onKeyDown(KeyCode::Ctrl);
        live.onKeyDown('s');
        live.onKeyUp('s');
        live.onKeyUp(KeyCode::Ctrl);
        printedBy([&] { game().frame(live); });
    }
    bool noticeShown() const { return editor.panels.noticeLeft > 0.0f && editor.panels.notice.length() > 0; }

};

// Long frames (2 a second, far past the step cap) and short ones (64 a second): the notice shows for the
// frames that make 3 s and goes with the one that completes them.
TEST_F(EditorSession, theSaveNoticeLastsThreeSecondsOfRealTime)
{
    ASSERT_EQ(game().state(), GameState::Edit);
    struct Case
    {
        float seconds;
        int frames;  // frames of that length in 3 s
    };
    for (const Case c : {Case{0.5f, 6}, Case{1.0f / 64.0f, 192}, Case{2.5f, 2}}) {
        SCOPED_TRACE(c.seconds);
        frameSeconds = c.seconds;
        save();
        ASSERT_TRUE(noticeShown());
        EXPECT_STREQ(editor.panels.notice.c_str(), "Saved data/level/small.xml");
        for (int i = 0; i < c.frames - 1; i++)
            frame();
        EXPECT_TRUE(noticeShown());
        frame();
        EXPECT_FALSE(noticeShown());
    }
}

// A notice still showing when the editor is left is gone when the editor is entered again, though no time
// passed in between to count it down.
TEST_F(EditorSession, reenteringTheEditorShowsNoOldNotice)
{
    save();
    ASSERT_TRUE(noticeShown());
    game().setState(GameState::Menu);
    framesUntilSettled();
    ASSERT_EQ(game().state(), GameState::Menu);
    game().editLevel("data/level/small.xml");
    framesUntilSettled();
    ASSERT_EQ(game().state(), GameState::Edit);
    EXPECT_FALSE(noticeShown());
    frame();
    EXPECT_FALSE(noticeShown());
}

} // namespace
