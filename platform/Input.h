// platform/Input.h
// One frame's view of the keyboard, the mouse, up to 32 touches and three analogue axes, plus the queue
// of the events that arrived since the frame began. The window feeds the live Input through the on*
// handlers between frames; the game, the editor, the scripted interface and in-world screens keep
// Inputs of their own, filled by copying or by replaying queued events, so that each reads a stable
// state for a whole frame. Mouse button 1 also drives touch id 1, so touch code works with a mouse.
// Numbers outside the ranges (key codes 0 to 287, buttons 0 to 18, axes 0 to 2, touch slots 0 to 31)
// are ignored by the handlers and answered with false or 0 by the queries: key codes reach the queries
// from script key names.
// Threads: main thread only.
#pragma once
#include "core/containers/TArray.h"
#include "core/system/TTimer.h"
#include "core/math/TVec2.h"
#include "platform/InputKeys.h"

#include <cstdint>

enum class InputEventKind : int32_t {
    KeyDown = 0,     // a: key code
    KeyUp = 1,       // a: key code
    MouseDown = 2,   // a: button
    MouseUp = 3,     // a: button
    MouseMoveTo = 4, // b, c: position
    MouseMoveBy = 5, // b, c: movement
    MouseWheel = 6,  // c: steps
    TouchDown = 7,   // a: touch id; b, c: position
    TouchUp = 8,     // a: touch id
    TouchMove = 9,   // a: touch id; b, c: position
    Axis = 10,       // a: axis index; b: value truncated toward zero
    Char = 11,       // a: character code
};

// Fields a kind does not use are 0.
struct InputEvent
{
    InputEventKind kind;
    int32_t a;
    int32_t b;
    int32_t c;
};

constexpr int InputMouseButtonCount = 19; // 1 left, 2 middle, 3 right
constexpr int InputTouchCount = 32;
constexpr int InputAxisCount = 3;

// The events of the live input that a frame's view of it (Input::takeFrame) has not taken yet, oldest
// first. Kept beside the view, empty at first.
struct InputBacklog
{
    // Past this many waiting events (input far faster than the frames, for long) a frame takes them all.
    static constexpr int maxWaiting = 256;
    TArray<InputEvent, 16> waiting;
};

class Input
{
public:
    Input();
    // Copies everything, the queued events included (into storage of its own).
    Input& operator=(const Input& other) = default;

    // Starts collecting the next frame: empties the queue, clears the pressed and released edges of
    // keys, buttons and touches, zeroes the mouse movement and the wheel, and makes every touch's
    // current position its previous one. Held keys and buttons, positions, touches and axes stay.
    void beginFrame();
    // Forgets everything held (keys, buttons, touches, axes, movement, wheel, key repeat), as when the
    // window loses the focus. The queue and the positions stay.
    void clear();
    // Key repeat, once per pass of the main loop: while a key is held longer than the delay, it goes up
    // and down again each time the interval passes. Off while the delay is 0 (the default).
    void setKeyRepeat(float delay, float interval);
    void updateKeyRepeat();
    // The same step with heldSeconds in place of the repeat timer (the time since the held key last
    // went down or repeated).
    void updateKeyRepeat(float heldSeconds);

    // Handlers: each queues its event, then changes the state. Letters "A" to "Z" count as "a" to "z".
    // Shift (261 or 262) also presses and releases 260.
    void onKeyDown(int key);
    void onKeyUp(int key);
    void onChar(int code);
    // Button 1 also opens, moves and closes touch id 1 at the mouse position; only mouse events are queued.
    void onMouseDown(int button);
    void onMouseUp(int button);
    void onMouseMoveTo(int x, int y);
    void onMouseMoveBy(int dx, int dy);
    // Steps of this wheel message; a later message in the same frame replaces them.
    void onMouseWheel(int steps);
    // A touch takes the first free slot; when all 32 are held only the event is queued. Up and move
    // act on the first slot holding the id.
    void onTouchDown(int id, int x, int y);
    void onTouchUp(int id);
    void onTouchMove(int id, int x, int y);
    void onAxis(int index, float value);
    // Calls the handler of the event's kind with its fields; Axis events are ignored.
    void replayEvent(const InputEvent& event);
    // Makes this Input the next frame's view of live, whose queue holds what arrived since the last frame,
    // so that every press and click of a slow frame is seen once, in order and where it happened: the
    // events waiting in backlog, then live's, are replayed in order until one would press a key or a
    // button again that the frame already pressed or let go, or move the mouse after a button went down or
    // up; that event and the ones after it wait in backlog for the next frames. With nothing waiting this
    // is a copy of live; once the backlog is taken, what changed without an event (a lost focus) is as
    // live holds it.
    void takeFrame(const Input& live, InputBacklog& backlog);

    // Key queries; KeyCode::Any asks whether any key is in that state.
    bool isKeyDown(int key) const;
    bool isKeyPressed(int key) const;
    bool isKeyReleased(int key) const;
    bool isMouseDown(int button) const;
    bool isMousePressed(int button) const;
    bool isMouseReleased(int button) const;
    int getMouseX() const { return mMouseX; }
    int getMouseY() const { return mMouseY; }
    TVec2 getMousePos() const;
    // The movement summed since beginFrame.
    int getMouseDx() const { return mMouseDx; }
    int getMouseDy() const { return mMouseDy; }
    TVec2 getMouseDelta() const;
    int getMouseWheel() const { return mWheel; }
    float getAxis(int index) const;

    int getEventCount() const { return mEvents.count(); }
    // The queued event at index, or null outside 0 .. count - 1.
    const InputEvent* getEvent(int index) const;

    // Touch queries by slot. A slot holds id 0 when free.
    int getTouchId(int slot) const;
    bool isTouchDown(int slot) const;
    bool isTouchPressed(int slot) const;
    bool isTouchReleased(int slot) const;
    TVec2 getTouchPos(int slot) const;
    int getTouchX(int slot) const;
    int getTouchY(int slot) const;
    // Movement since beginFrame.
    TVec2 getTouchDelta(int slot) const;
    int getTouchDeltaX(int slot) const;
    int getTouchDeltaY(int slot) const;
    // Movement since the touch began.
    TVec2 getTouchDrag(int slot) const;
    int getTouchDragX(int slot) const;
    int getTouchDragY(int slot) const;
    int getTouchCount() const;
    // 0 when slot 0 is held, else -1 (even when later slots are held).
    int getFirstTouch() const;
    // The first held slot whose position lies strictly within radius of point; writes it to slot when
    // slot is not null.
    bool findTouchNear(const TVec2& point, float radius, int* slot) const;
    // The same among the slots pressed this frame.
    bool findPressedTouchNear(const TVec2& point, float radius, int* slot) const;

private:
    struct Point
    {
        int32_t x;
        int32_t y;
    };

    void queue(InputEventKind kind, int a, int b, int c);
    bool findTouch(const TVec2& point, float radius, bool pressedOnly, int* slot) const;

    int32_t mMouseX = 0;
    int32_t mMouseY = 0;
    int32_t mMouseDx = 0;
    int32_t mMouseDy = 0;
    int32_t mWheel = 0;
    uint8_t mKeyDown[KeyCode::Count];
    uint8_t mKeyPressed[KeyCode::Count];
    uint8_t mKeyReleased[KeyCode::Count];
    uint8_t mMousePressed[InputMouseButtonCount];
    uint8_t mMouseReleased[InputMouseButtonCount];
    uint8_t mMouseDown[InputMouseButtonCount];
    int32_t mTouchId[InputTouchCount];
    Point mTouchStart[InputTouchCount];
    Point mTouchPrevious[InputTouchCount];
    Point mTouchPosition[InputTouchCount];
    uint8_t mTouchPressed[InputTouchCount];
    uint8_t mTouchReleased[InputTouchCount];
    float mAxis[InputAxisCount];
    TArray<InputEvent, 16> mEvents;
    float mRepeatInterval = 0.0f;
    float mRepeatDelay = 0.0f;
    TTimer mRepeatTimer;
    int32_t mRepeatKey = 0;
    bool mRepeating = false;
};
