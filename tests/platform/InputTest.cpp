/*
 * Drives an Input directly, with no window: the tests call its on... handlers as a window would,
 * then check the state queries and the event queue. An event normally changes the held state, sets
 * a flag for the current frame and joins the queue. beginFrame then empties the queue and drops
 * the frame's presses, releases and movement, while held keys and the mouse position last. Other
 * tests carry state into a second Input by replay, by assignment or through takeFrame with a
 * backlog, and compare what the two report. The key repeat tests pass the elapsed time in as a
 * number, so nothing here waits on a clock.
 */
#include "platform/Input.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// Lists the whole queue in order, so a comparison with it also fails on an extra, missing or
// swapped event.
std::vector<InputEventKind> eventKinds(const Input& input)
{
    std::vector<InputEventKind> kinds;
    for (int i = 0; i < input.getEventCount(); i++)
        kinds.push_back(input.getEvent(i)->kind);
    return kinds;
}

// Reads the field a of each event whatever its kind. It is a key code just for key events, so use
// this while nothing else is queued.
std::vector<int> eventKeys(const Input& input)
{
    std::vector<int> keys;
    for (int i = 0; i < input.getEventCount(); i++)
        keys.push_back(input.getEvent(i)->a);
    return keys;
}

} // namespace

TEST(Input, lettersAreStoredLowerCase)
{
    Input input;
    // The code is folded on the way in and again in each query: 'A' goes down, 'a' is queued, and
    // the release as 'a' ends the press that 'A' began.
    input.onKeyDown('A');
    EXPECT_TRUE(input.isKeyDown('a'));
    EXPECT_TRUE(input.isKeyDown('A'));
    EXPECT_TRUE(input.isKeyPressed('A'));
    EXPECT_EQ(eventKeys(input), std::vector<int>{'a'});
    input.onKeyUp('a');
    EXPECT_FALSE(input.isKeyDown('A'));
    EXPECT_TRUE(input.isKeyReleased('A'));
}

TEST(Input, shiftAlsoPressesEitherShift)
{
    Input input;
    input.onKeyDown(KeyCode::Shift);
    // One call queues two events, the key's own code first and AnyShift second. Replaying such a
    // queue therefore meets AnyShift twice.
    EXPECT_EQ(eventKeys(input), (std::vector<int>{KeyCode::Shift, KeyCode::AnyShift}));
    EXPECT_TRUE(input.isKeyDown(KeyCode::Shift));
    EXPECT_TRUE(input.isKeyPressed(KeyCode::AnyShift));
    input.onKeyUp(KeyCode::Shift);
    EXPECT_FALSE(input.isKeyDown(KeyCode::Shift));
    EXPECT_FALSE(input.isKeyDown(KeyCode::AnyShift));
    EXPECT_TRUE(input.isKeyReleased(KeyCode::AnyShift));

    // Ends the frame of the first Shift, so that SecondShift alone has to bring AnyShift down
    // again.
    input.beginFrame();
    input.onKeyDown(KeyCode::SecondShift);
    EXPECT_TRUE(input.isKeyDown(KeyCode::AnyShift));
}

TEST(Input, systemRepeatQueuesAgainWithoutNewPress)
{
    Input input;
    input.onKeyDown('w');
    // Needed for both checks below: without it the first press would still count as pressed, and
    // the queue would hold two events.
    input.beginFrame();
    input.onKeyDown('w');
    EXPECT_EQ(input.getEventCount(), 1);
    EXPECT_TRUE(input.isKeyDown('w'));
    EXPECT_FALSE(input.isKeyPressed('w'));
}

TEST(Input, anyKeyAsksEveryEntry)
{
    Input input;
    EXPECT_FALSE(input.isKeyPressed(KeyCode::Any));
    EXPECT_FALSE(input.isKeyDown(KeyCode::Any));
    input.onKeyDown(KeyCode::F12);
    EXPECT_TRUE(input.isKeyPressed(KeyCode::Any));
    EXPECT_TRUE(input.isKeyDown(KeyCode::Any));
    // Pressed belongs to the frame and down lasts until the key goes up, so after this call the
    // two answers for Any differ.
    input.beginFrame();
    EXPECT_FALSE(input.isKeyPressed(KeyCode::Any));
    EXPECT_TRUE(input.isKeyDown(KeyCode::Any));
    input.onKeyUp(KeyCode::F12);
    EXPECT_TRUE(input.isKeyReleased(KeyCode::Any));
    EXPECT_FALSE(input.isKeyDown(KeyCode::Any));
}

TEST(Input, wheelKeepsLastMessageAndMovementAddsUp)
{
    Input input;
    input.onMouseWheel(2);
    input.onMouseWheel(-1);
    input.onMouseMoveBy(3, -4);
    input.onMouseMoveBy(5, 1);
    input.onMouseMoveTo(100, 50);
    // The wheel is replaced, not summed: 2 and then -1 gives -1. Movement is summed: 3 + 5 = 8
    // across and -4 + 1 = -3 down. The jump to (100, 50) changes the position and adds nothing to
    // those sums.
    EXPECT_EQ(input.getMouseWheel(), -1);
    EXPECT_EQ(input.getMouseDx(), 8);
    EXPECT_EQ(input.getMouseDy(), -3);
    EXPECT_EQ(input.getMouseDelta().x, 8.0f);
    EXPECT_EQ(input.getMousePos().y, 50.0f);

    input.beginFrame();
    EXPECT_EQ(input.getMouseWheel(), 0);
    EXPECT_EQ(input.getMouseDx(), 0);
    EXPECT_EQ(input.getMouseX(), 100);
}

TEST(Input, mouseButtonOneDrivesTouchOne)
{
    Input input;
    // The position is set a frame earlier, so the touch starts at (10, 20) and the queue below
    // holds nothing but the press.
    input.onMouseMoveTo(10, 20);
    input.beginFrame();
    input.onMouseDown(1);
    // The touch that button 1 starts queues no event of its own. Replaying the MouseDown is enough
    // to bring it back.
    EXPECT_EQ(eventKinds(input), std::vector<InputEventKind>{InputEventKind::MouseDown});
    EXPECT_EQ(input.getTouchId(0), 1);
    EXPECT_TRUE(input.isTouchPressed(0));
    EXPECT_EQ(input.getTouchX(0), 10);
    EXPECT_EQ(input.getTouchY(0), 20);
    EXPECT_EQ(input.getTouchDragX(0), 0);
    EXPECT_EQ(input.getFirstTouch(), 0);

    input.onMouseMoveTo(15, 22);
    // The delta counts from the touch's position at the start of the frame: 15 - 10 = 5.
    EXPECT_EQ(input.getTouchDeltaX(0), 5);
    input.beginFrame();
    EXPECT_EQ(input.getTouchDeltaX(0), 0); // no movement since the frame began
    EXPECT_EQ(input.getTouchDragX(0), 5);  // the drag counts from where the touch began
    input.onMouseMoveBy(7, 7);             // relative movement keeps the touch at the mouse position
    EXPECT_EQ(input.getTouchX(0), 15);
    input.onMouseMoveTo(12, 30);
    // The frame began with the touch at 15, so the delta is 12 - 15 = -3. The drag still counts
    // from the press: 30 - 20 = 10.
    EXPECT_EQ(input.getTouchDelta(0).x, -3.0f);
    EXPECT_EQ(input.getTouchDrag(0).y, 10.0f);
    EXPECT_EQ(eventKinds(input),
              (std::vector<InputEventKind>{InputEventKind::MouseMoveBy, InputEventKind::MouseMoveTo}));

    input.onMouseUp(1);
    // Id 0 marks a free slot. The slot is free at once, yet it still reports the release for the
    // rest of the frame.
    EXPECT_EQ(input.getTouchId(0), 0);
    EXPECT_TRUE(input.isTouchReleased(0));
    EXPECT_EQ(input.getTouchCount(), 0);
    EXPECT_EQ(input.getEvent(input.getEventCount() - 1)->kind, InputEventKind::MouseUp);

    // Other buttons touch nothing.
    input.onMouseDown(3);
    EXPECT_TRUE(input.isMouseDown(3));
    EXPECT_EQ(input.getTouchCount(), 0);
}

TEST(Input, touchSlots)
{
    Input input;
    // The ids 5 and 6 take slots 0 and 1. Queries go by slot, while down, move and up go by id.
    input.onTouchDown(5, 0, 0);
    input.onTouchDown(6, 100, 100);
    input.onTouchUp(5);
    EXPECT_EQ(input.getTouchCount(), 1);
    EXPECT_EQ(input.getFirstTouch(), -1); // slot 0 is free although slot 1 is held
    EXPECT_TRUE(input.isTouchDown(1));

    int slot = -1;
    // (103, 104) is 3 and 4 away from the touch at (100, 100), a distance of 5, so 5.01 finds it
    // and 5.0 below does not.
    EXPECT_TRUE(input.findTouchNear(TVec2(103, 104), 5.01f, &slot));
    EXPECT_EQ(slot, 1);
    EXPECT_FALSE(input.findTouchNear(TVec2(103, 104), 5.0f, nullptr)); // strictly within the radius
    EXPECT_FALSE(input.findTouchNear(TVec2(0, 0), 1.0f, nullptr));     // slot 0 is free again
    EXPECT_TRUE(input.findPressedTouchNear(TVec2(100, 100), 1.0f, nullptr));
    // The touch stays held but is no longer new, so only the search for pressed touches loses it.
    // The queue is emptied too, which the event count below relies on.
    input.beginFrame();
    EXPECT_FALSE(input.findPressedTouchNear(TVec2(100, 100), 1.0f, nullptr));
    EXPECT_TRUE(input.findTouchNear(TVec2(100, 100), 1.0f, nullptr));

    // With every slot held a further touch only queues its event.
    for (int id = 10; id < 10 + InputTouchCount; id++)
        input.onTouchDown(id, 1, 1);
    // Id 6 still holds slot 1, so the last of the new ids finds no slot. Its event is queued all
    // the same, which makes the number of events equal to InputTouchCount.
    EXPECT_EQ(input.getTouchCount(), InputTouchCount);
    EXPECT_EQ(input.getEventCount(), InputTouchCount);
    // Up and move of an id nobody holds only queue theirs.
    input.onTouchUp(999);
    input.onTouchMove(999, 5, 5);
    EXPECT_EQ(input.getTouchCount(), InputTouchCount);
}

TEST(Input, replayingAnAxisChangesNothing)
{
    Input source;
    source.onAxis(1, 0.75f);
    EXPECT_EQ(source.getAxis(1), 0.75f);
    ASSERT_EQ(source.getEventCount(), 1);
    EXPECT_EQ(source.getEvent(0)->b, 0); // truncated toward zero

    Input target;
    // The event's b is an integer and has already lost the 0.75, so replay leaves axis 1 alone
    // and, unlike a replayed key, queues nothing.
    target.replayEvent(*source.getEvent(0));
    EXPECT_EQ(target.getAxis(1), 0.0f);
    EXPECT_EQ(target.getEventCount(), 0);
}

TEST(Input, queueKeepsEveryEventOfAFrame)
{
    Input input;
    // 40 events are more than the 16 held inline, so the queue has to grow and keep the order
    // while doing so.
    for (int i = 0; i < 40; i++)
        input.onChar(i);
    ASSERT_EQ(input.getEventCount(), 40);
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(input.getEvent(i)->a, i);
    // An index just past the end or below zero gives null, so a caller can look one event ahead
    // without checking the count.
    EXPECT_EQ(input.getEvent(40), nullptr);
    EXPECT_EQ(input.getEvent(-1), nullptr);
    input.beginFrame();
    EXPECT_EQ(input.getEventCount(), 0);
}

// Codes reach the queries from script key names; nothing outside the arrays may be read or written.
TEST(Input, numbersOutOfRangeAreIgnored)
{
    // The Count constants here and below are the first values past the valid range. INT_MIN and
    // INT_MAX would overflow in code that calculates with the number before checking it.
    const int keys[] = {-1, -65, KeyCode::Count, 1000, INT_MIN, INT_MAX};
    const int buttons[] = {-1, InputMouseButtonCount, INT_MIN, INT_MAX};
    const int indices[] = {-1, InputAxisCount, INT_MIN, INT_MAX};
    const int slots[] = {-1, InputTouchCount, INT_MIN, INT_MAX};

    Input input;
    for (int key : keys) {
        SCOPED_TRACE(key);
        input.onKeyDown(key);
        input.onKeyUp(key);
        EXPECT_FALSE(input.isKeyDown(key));
        EXPECT_FALSE(input.isKeyPressed(key));
        EXPECT_FALSE(input.isKeyReleased(key));
    }
    for (int button : buttons) {
        SCOPED_TRACE(button);
        input.onMouseDown(button);
        input.onMouseUp(button);
        EXPECT_FALSE(input.isMouseDown(button));
        EXPECT_FALSE(input.isMousePressed(button));
        EXPECT_FALSE(input.isMouseReleased(button));
    }
    for (int index : indices) {
        SCOPED_TRACE(index);
        input.onAxis(index, 1.0f);
        EXPECT_EQ(input.getAxis(index), 0.0f);
    }
    for (int slot : slots) {
        SCOPED_TRACE(slot);
        // A slot out of range answers just as a free one does, with id 0 and zero positions.
        EXPECT_EQ(input.getTouchId(slot), 0);
        EXPECT_FALSE(input.isTouchDown(slot));
        EXPECT_FALSE(input.isTouchPressed(slot));
        EXPECT_FALSE(input.isTouchReleased(slot));
        EXPECT_EQ(input.getTouchX(slot), 0);
        EXPECT_EQ(input.getTouchDeltaY(slot), 0);
        EXPECT_EQ(input.getTouchDragX(slot), 0);
        EXPECT_EQ(input.getTouchPos(slot).x, 0.0f);
    }
    // The ignored calls must not queue anything either, or a replay would meet the bad codes
    // again.
    EXPECT_EQ(input.getEventCount(), 0);
    EXPECT_FALSE(input.isKeyDown(KeyCode::Any));

    // Out-of-range events in a queue replay as nothing, and huge axis values stay defined.
    input.replayEvent(InputEvent{InputEventKind::KeyDown, 5000, 0, 0});
    input.replayEvent(InputEvent{InputEventKind::MouseDown, -7, 0, 0});
    EXPECT_EQ(input.getEventCount(), 0);
    // The axis value also goes into the event as an integer. Converting a float that does not fit
    // is undefined in C++, so the value is held at INT_MAX or INT_MIN.
    input.onAxis(0, 1e20f);
    input.onAxis(2, -1e20f);
    EXPECT_EQ(input.getEvent(0)->b, INT_MAX);
    EXPECT_EQ(input.getEvent(1)->b, INT_MIN);
}

TEST(Input, replayReproducesTheState)
{
    // No beginFrame is called on live, so its queue holds everything since the initial state.
    // Replay can rebuild the state only from a queue that is complete in this way.
    Input live;
    live.onMouseMoveTo(40, 30);
    live.onKeyDown(KeyCode::Shift);
    live.onKeyDown('D');
    live.onMouseDown(1);
    live.onMouseMoveTo(44, 36);
    live.onMouseMoveBy(4, 6);
    live.onMouseDown(3);
    live.onMouseWheel(-2);
    live.onTouchDown(7, 200, 100);
    live.onTouchMove(7, 210, 90);
    live.onChar('x');
    live.onKeyUp(KeyCode::Shift);
    live.onMouseUp(3);

    Input copy;
    for (int i = 0; i < live.getEventCount(); i++)
        copy.replayEvent(*live.getEvent(i));

    // The queue holds the either-Shift events twice (Shift brings its own on replay); the state is the same.
    EXPECT_EQ(copy.getEventCount(), live.getEventCount() + 2);
    // Goes through each key code, so a key that replay presses by mistake is found too. The
    // assertions stop the test at the first key that differs.
    for (int key = 0; key < KeyCode::Count; key++) {
        ASSERT_EQ(copy.isKeyDown(key), live.isKeyDown(key)) << key;
        ASSERT_EQ(copy.isKeyPressed(key), live.isKeyPressed(key)) << key;
        ASSERT_EQ(copy.isKeyReleased(key), live.isKeyReleased(key)) << key;
    }
    for (int button = 0; button < InputMouseButtonCount; button++) {
        EXPECT_EQ(copy.isMouseDown(button), live.isMouseDown(button));
        EXPECT_EQ(copy.isMouseReleased(button), live.isMouseReleased(button));
    }
    // Button 1 holds slot 0, touch 7 holds slot 1 and slot 2 is free, so a touch too many would
    // show as well.
    for (int slot = 0; slot < 3; slot++) {
        EXPECT_EQ(copy.getTouchId(slot), live.getTouchId(slot));
        EXPECT_EQ(copy.getTouchX(slot), live.getTouchX(slot));
        EXPECT_EQ(copy.getTouchDragY(slot), live.getTouchDragY(slot));
    }
    EXPECT_EQ(copy.getMouseX(), 44);
    // The 4 comes from onMouseMoveBy(4, 6) alone; the moves to a position add nothing to it.
    EXPECT_EQ(copy.getMouseDx(), 4);
    EXPECT_EQ(copy.getMouseWheel(), -2);
    EXPECT_TRUE(copy.isKeyDown('d'));
    EXPECT_EQ(copy.getTouchId(1), 7);
}

TEST(Input, assignmentCopiesTheQueueDeeply)
{
    Input live;
    for (int i = 0; i < 20; i++) // past the 16 events held inline
        live.onChar('a' + i);
    live.onKeyDown('q');
    live.onMouseDown(1);

    Input frame;
    // Copied before live goes on. If the two shared storage for the longer queue, the calls on
    // live below would change what frame reports.
    frame = live;
    live.beginFrame();
    live.onChar('!');
    live.onKeyUp('q');

    // 20 characters, the key q and the mouse button make 22.
    ASSERT_EQ(frame.getEventCount(), 22);
    EXPECT_EQ(frame.getEvent(19)->a, 'a' + 19);
    EXPECT_TRUE(frame.isKeyPressed('q'));
    EXPECT_EQ(frame.getTouchId(0), 1);
    EXPECT_EQ(live.getEventCount(), 2);

    // And back: a short queue replaces a long one.
    frame = live;
    EXPECT_EQ(frame.getEventCount(), 2);
    EXPECT_FALSE(frame.isKeyDown('q'));
}

TEST(Input, clearForgetsWhatIsHeld)
{
    Input input;
    input.onMouseMoveTo(5, 6);
    input.onKeyDown('w');
    input.onMouseDown(1);
    input.onAxis(2, -0.5f);
    input.onMouseMoveBy(3, 3);
    // Drops held keys, buttons, touches, axes and the frame's movement without queuing any release
    // for them.
    input.clear();
    EXPECT_FALSE(input.isKeyDown(KeyCode::Any));
    EXPECT_FALSE(input.isKeyPressed('w'));
    EXPECT_FALSE(input.isMouseDown(1));
    EXPECT_EQ(input.getTouchCount(), 0);
    EXPECT_EQ(input.getAxis(2), 0.0f);
    EXPECT_EQ(input.getMouseDx(), 0);
    EXPECT_EQ(input.getMouseX(), 5);       // the position stays
    // The five are the move, the key, the button, the axis and the relative movement, one event
    // for each call above.
    EXPECT_EQ(input.getEventCount(), 5);   // and so does the queue
}

// One frame of a key repeat case. Steps run in sequence on the same Input, so each starts from
// what the one before left.
struct RepeatStep
{
    float heldSeconds; // since the key last went down or repeated
    int repeats;       // KeyUp + KeyDown pairs this step queues
};

struct RepeatCase
{
    const char* name;
    float delay;
    float interval;
    std::vector<RepeatStep> steps;
};

TEST(Input, keyRepeat)
{
    // A repeat needs more than the set time: 0.5 held with a delay of 0.5 gives none. In the third
    // case 0.6 passes the delay, after which the interval of 0.1 decides: 0.05 gives none, 0.15
    // and 0.12 one each. In the last case 0.2 and 0.3 are past the delay of 0.1 but short of the
    // interval of 0.4, so the first repeat comes at 0.45.
    const RepeatCase cases[] = {
        {"off while the delay is 0", 0.0f, 0.1f, {{0.5f, 0}, {5.0f, 0}}},
        {"nothing before the delay", 0.5f, 0.1f, {{0.3f, 0}, {0.5f, 0}}},
        {"first repeat past the delay", 0.5f, 0.1f, {{0.3f, 0}, {0.6f, 1}, {0.05f, 0}, {0.15f, 1}, {0.12f, 1}}},
        {"past the delay, then the interval", 0.1f, 0.4f, {{0.2f, 0}, {0.3f, 0}, {0.45f, 1}, {0.2f, 0}, {0.5f, 1}}},
    };
    for (const RepeatCase& c : cases) {
        SCOPED_TRACE(c.name);
        Input input;
        input.setKeyRepeat(c.delay, c.interval);
        input.onKeyDown('e');
        for (const RepeatStep& step : c.steps) {
            // Empties the queue and clears the press flags, so the checks below see just what this
            // step's update did.
            input.beginFrame();
            input.updateKeyRepeat(step.heldSeconds);
            EXPECT_EQ(input.getEventCount(), 2 * step.repeats) << step.heldSeconds;
            if (step.repeats > 0) {
                // Compares the whole queue with a single pair, so a step with more than one repeat
                // would need a different check here.
                EXPECT_EQ(eventKinds(input),
                          (std::vector<InputEventKind>{InputEventKind::KeyUp, InputEventKind::KeyDown}));
                // The pair counts as a real release and press, unlike the system's repeat. The
                // KeyDown comes last, so the key ends up held.
                EXPECT_TRUE(input.isKeyPressed('e'));
                EXPECT_TRUE(input.isKeyReleased('e'));
                EXPECT_TRUE(input.isKeyDown('e'));
            }
        }
    }
}

TEST(Input, keyRepeatStopsWhenKeysGoUpOrTheStateIsCleared)
{
    Input input;
    input.setKeyRepeat(0.5f, 0.1f);
    input.onKeyDown('e');
    input.onKeyDown('r'); // takes the repeat over
    input.updateKeyRepeat(1.0f);
    EXPECT_EQ(input.getEvent(input.getEventCount() - 1)->a, 'r');

    // The key that repeats is r, and it is still down. The release of e stops it nevertheless.
    input.onKeyUp('e'); // any key going up stops it
    input.beginFrame();
    input.updateKeyRepeat(1.0f);
    EXPECT_EQ(input.getEventCount(), 0);

    input.onKeyDown('t');
    // The repeat has to be cancelled along with the held state. Otherwise the update below, 1.0
    // against a delay of 0.5, would press t again with nobody holding it.
    input.clear(); // as when the focus goes away while t is held
    input.beginFrame();
    input.updateKeyRepeat(1.0f);
    EXPECT_EQ(input.getEventCount(), 0);
    EXPECT_FALSE(input.isKeyDown('t'));
}

// A frame's view of the live input (takeFrame) sees each press and click once, in order and where it
// happened: a second press of a key or button, or a move after a click, waits for the next frame with
// everything after it. Each case feeds one frame of live events and then idle frames; the view's frames
// are described by what they saw.
TEST(Input, aFramesViewTakesEveryPressOnceInOrder)
{
    // What the view reports in one frame. The two presses belong to that frame, while the mouse
    // position and Shift carry over into idle frames.
    struct Seen
    {
        bool escapePressed;
        bool clicked;  // pressed and released in the frame
        int mouseX;
        bool shiftHeld;
    };
    struct Case
    {
        const char* what;
        // A plain function pointer, so the lambdas below cannot capture anything.
        void (*feed)(Input& live);
        // Its length also decides how many frames the test runs. Each case ends with an idle
        // frame, which shows that nothing is seen twice.
        std::vector<Seen> frames;  // the view's frames from the one fed
    };
    const Case cases[] = {
        {"a tap and a click: one frame, a copy",
         [](Input& in) {
             in.onKeyDown(KeyCode::Escape);
             in.onKeyUp(KeyCode::Escape);
             in.onMouseMoveTo(10, 0);
             in.onMouseDown(1);
             in.onMouseUp(1);
         },
         {{true, true, 10, false}, {false, false, 10, false}}},
        {"Escape twice",
         [](Input& in) {
             // Pressed is a single flag per frame, so two presses in one frame would look like
             // one. The second therefore waits for the next frame.
             for (int i = 0; i < 2; i++) {
                 in.onKeyDown(KeyCode::Escape);
                 in.onKeyUp(KeyCode::Escape);
             }
         },
         {{true, false, 0, false}, {true, false, 0, false}, {false, false, 0, false}}},
        {"two clicks at two places, Shift held from the second on",
         [](Input& in) {
             in.onMouseMoveTo(10, 0);
             in.onMouseDown(1);
             in.onMouseUp(1);
             // The move after the first click waits, and Shift and the second click wait behind
             // it. The first frame thus still reports 10 and no Shift, although live is already at
             // 20 with Shift held.
             in.onMouseMoveTo(20, 0);
             in.onKeyDown(KeyCode::Shift);
             in.onMouseDown(1);
             in.onMouseUp(1);
         },
         {{false, true, 10, false}, {false, true, 20, true}, {false, false, 20, true}}},
        {"the system's repeats of a held key are no second press",
         [](Input& in) {
             // No KeyUp lies between these calls, so they are one press and nothing waits on their
             // account.
             for (int i = 0; i < 3; i++)
                 in.onKeyDown(KeyCode::Escape);
             in.onKeyUp(KeyCode::Escape);
         },
         {{true, false, 0, false}, {false, false, 0, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Input live;
        Input view;
        // Keeps what the view has not taken yet from one call of takeFrame to the next, so it has
        // to outlive the loop over the frames.
        InputBacklog backlog;
        live.beginFrame();
        c.feed(live);
        std::vector<Seen> seen;
        for (size_t frame = 0; frame < c.frames.size(); frame++) {
            view.takeFrame(live, backlog);
            // Counts events by code, whatever their kind. The limit of one below holds because no
            // case both presses and releases Shift.
            int shiftEvents = 0;
            for (int i = 0; i < view.getEventCount(); i++)
                shiftEvents += view.getEvent(i)->a == KeyCode::AnyShift ? 1 : 0;
            // Replayed as the window queued it: Shift's second code once.
            EXPECT_LE(shiftEvents, 1);
            // Both flags in the same frame make a click; a release that arrived a frame later
            // would not count.
            const bool click = view.isMousePressed(1) && view.isMouseReleased(1);
            seen.push_back({view.isKeyPressed(KeyCode::Escape), click, view.getMouseX(),
                            view.isKeyDown(KeyCode::AnyShift)});
            // Must come after takeFrame, since it empties the live queue. No more events are fed,
            // so a press seen in a later frame can come only from the backlog.
            live.beginFrame();
        }
        ASSERT_EQ(seen.size(), c.frames.size());
        for (size_t i = 0; i < seen.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(seen[i].escapePressed, c.frames[i].escapePressed);
            EXPECT_EQ(seen[i].clicked, c.frames[i].clicked);
            EXPECT_EQ(seen[i].mouseX, c.frames[i].mouseX);
            EXPECT_EQ(seen[i].shiftHeld, c.frames[i].shiftHeld);
        }
        // After the idle frame nothing may be left over, or an old press would turn up in some
        // later frame.
        EXPECT_TRUE(backlog.waiting.empty());
    }
}
