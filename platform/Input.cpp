/*
 * Keeps one frame's state of keyboard, mouse, touches and axes, fed by the on... methods, which
 * queue an event and update the state at once. beginFrame must come before a frame's events, as it
 * drops the last frame's presses, releases and movements while held keys stay. takeFrame builds a
 * second Input, the view, from a live one: it replays queued events through the same on... methods
 * and leaves in the backlog those that would hide a press or click already in the frame.
 */
#include "platform/Input.h"

#include <cstdint>
#include <cstring>

namespace {

// Letters are stored lower case; -1 for a code outside 0 .. 287.
int keyIndex(int key)
{
    if (key >= 'A' && key <= 'Z')
        key += 'a' - 'A';
    return key >= 0 && key < KeyCode::Count ? key : -1;
}

bool isButton(int button)
{
    return button >= 0 && button < InputMouseButtonCount;
}

bool isSlot(int slot)
{
    return slot >= 0 && slot < InputTouchCount;
}

// Asks one entry, or with KeyCode::Any whether any entry is set.
bool keyState(const uint8_t* states, int key)
{
    const int index = keyIndex(key);
    if (index < 0)
        return false;
    if (index != KeyCode::Any)
        return states[index] != 0;
    for (int i = 0; i < KeyCode::Count; i++) {
        if (states[i])
            return true;
    }
    return false;
}

// The value truncated toward zero for the event; NaN and values beyond the int range (whose plain
// conversion is undefined) give 0 and the nearest int.
int truncateAxisValue(float value)
{
    if (!(value == value))
        return 0;
    // 2147483648 is 2^31, one above INT32_MAX, which a float cannot hold exactly; so the test uses
    // the first value that no longer fits.
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int>(value);
}

// What one frame's view has changed so far (Input::takeFrame): an event that would change it again, or
// whose place depends on it, waits for the next frame.
struct FrameChanges
{
    // Starts as the view's held keys and follows each event taken, so an event is judged by the
    // state just before it.
    uint8_t keyDown[KeyCode::Count];
    uint8_t keyChanged[KeyCode::Count] = {};
    uint8_t buttonDown[InputMouseButtonCount];
    uint8_t buttonChanged[InputMouseButtonCount] = {};
    bool anyButtonChanged = false;

    // Whether event joins the frame; the changes take it in when it does.
    bool take(const InputEvent& event)
    {
        switch (event.kind) {
        case InputEventKind::KeyDown:
        case InputEventKind::KeyUp: {
            const int key = keyIndex(event.a);
            if (key < 0)
                return true;
            const bool down = event.kind == InputEventKind::KeyDown;
            // A further press of a held key is the system's repeat, and a release of a key let go
            // changes nothing: neither is a change of the frame.
            if (keyDown[key] == (down ? 1 : 0))
                return true;
            // A press after the key went down or up in the frame is a second press: the next frame's.
            if (down && keyChanged[key])
                return false;
            // Down, up, down of one key: the first two join, so a short tap shows as pressed and
            // released in one frame, and the third waits.
            keyDown[key] = down ? 1 : 0;
            keyChanged[key] = 1;
            return true;
        }
        case InputEventKind::MouseDown:
        case InputEventKind::MouseUp: {
            if (!isButton(event.a))
                return true;
            const bool down = event.kind == InputEventKind::MouseDown;
            if (buttonDown[event.a] == (down ? 1 : 0))
                return true;
            if (down && buttonChanged[event.a])
                return false;
            buttonDown[event.a] = down ? 1 : 0;
            buttonChanged[event.a] = 1;
            anyButtonChanged = true;
            return true;
        }
        case InputEventKind::MouseMoveTo:
            // The frame's clicks happened where the mouse was: a move after them is the next frame's.
            return !anyButtonChanged;
        // Wheel, characters, relative moves, touches and axes join, but takeFrame stops at the
        // first refusal, so they still wait behind a refused event.
        default:
            return true;
        }
    }
};

// The second Shift event that onKeyDown and onKeyUp of a Shift code queue themselves (replaying the first
// makes it again).
bool madeByShift(const InputEvent& event, const InputEvent* previous)
{
    return previous && event.a == KeyCode::AnyShift && previous->kind == event.kind &&
           (event.kind == InputEventKind::KeyDown || event.kind == InputEventKind::KeyUp) &&
           (previous->a == KeyCode::Shift || previous->a == KeyCode::SecondShift);
}

} // namespace

Input::Input()
{
    std::memset(mTouchStart, 0, sizeof(mTouchStart));
    std::memset(mTouchPrevious, 0, sizeof(mTouchPrevious));
    std::memset(mTouchPosition, 0, sizeof(mTouchPosition));
    clear();
}

void Input::beginFrame()
{
    mEvents.clear();
    std::memset(mKeyPressed, 0, sizeof(mKeyPressed));
    std::memset(mKeyReleased, 0, sizeof(mKeyReleased));
    std::memset(mMousePressed, 0, sizeof(mMousePressed));
    std::memset(mMouseReleased, 0, sizeof(mMouseReleased));
    std::memset(mTouchPressed, 0, sizeof(mTouchPressed));
    std::memset(mTouchReleased, 0, sizeof(mTouchReleased));
    mMouseDx = 0;
    mMouseDy = 0;
    mWheel = 0;
    // Movement is measured from here: a touch that goes from 100 to 108 has a delta of 8 this
    // frame, and 0 the next if it rests.
    std::memcpy(mTouchPrevious, mTouchPosition, sizeof(mTouchPrevious));
}

// Lets go of all that is held without queueing an event or setting a release flag, so
// isKeyReleased stays false for those keys. Queued events, the mouse position and the touch points
// are kept.
void Input::clear()
{
    std::memset(mKeyDown, 0, sizeof(mKeyDown));
    std::memset(mKeyPressed, 0, sizeof(mKeyPressed));
    std::memset(mKeyReleased, 0, sizeof(mKeyReleased));
    std::memset(mMousePressed, 0, sizeof(mMousePressed));
    std::memset(mMouseReleased, 0, sizeof(mMouseReleased));
    std::memset(mMouseDown, 0, sizeof(mMouseDown));
    std::memset(mTouchId, 0, sizeof(mTouchId));
    std::memset(mTouchPressed, 0, sizeof(mTouchPressed));
    std::memset(mTouchReleased, 0, sizeof(mTouchReleased));
    std::memset(mAxis, 0, sizeof(mAxis));
    mMouseDx = 0;
    mMouseDy = 0;
    mWheel = 0;
    // A key held when the focus went away must not go on repeating when it comes back.
    mRepeatKey = 0;
    mRepeating = false;
}

void Input::setKeyRepeat(float delay, float interval)
{
    mRepeatDelay = delay;
    mRepeatInterval = interval;
}

void Input::updateKeyRepeat()
{
    updateKeyRepeat(mRepeatTimer.getSeconds());
}

void Input::updateKeyRepeat(float heldSeconds)
{
    if (!(mRepeatDelay > 0.0f) || mRepeatKey == 0)
        return;
    if (heldSeconds > mRepeatDelay)
        mRepeating = true;
    // With a delay of 0.5 and an interval of 0.05 seconds the first repeat comes after 0.5 seconds
    // and, since onKeyDown restarts the timer, the following ones after 0.05 each.
    if (mRepeating && heldSeconds > mRepeatInterval) {
        // Copied first, because onKeyUp sets mRepeatKey to 0.
        const int key = mRepeatKey;
        // onKeyDown flags a press only for a key that is up, hence the release first. takeFrame
        // spreads such a pair over two frames of the view, the press being the later.
        onKeyUp(key);
        onKeyDown(key);
        // onKeyUp has ended the repeat; without this the full delay would run again before the
        // next one.
        mRepeating = true;
    }
}

void Input::queue(InputEventKind kind, int a, int b, int c)
{
    mEvents.append(InputEvent{kind, a, b, c});
}

void Input::onKeyDown(int key)
{
    const int index = keyIndex(key);
    if (index < 0)
        return;
    queue(InputEventKind::KeyDown, index, 0, 0);
    // The system's own repeats of a held key queue events but are no new press.
    if (!mKeyDown[index])
        mKeyPressed[index] = 1;
    mKeyDown[index] = 1;
    if (index == KeyCode::Shift || index == KeyCode::SecondShift)
        onKeyDown(KeyCode::AnyShift);
    // Set after the nested AnyShift call, which has put its own key here.
    mRepeatKey = index;
    mRepeatTimer.reset();
}

void Input::onKeyUp(int key)
{
    const int index = keyIndex(key);
    if (index < 0)
        return;
    queue(InputEventKind::KeyUp, index, 0, 0);
    mKeyDown[index] = 0;
    mKeyReleased[index] = 1;
    if (index == KeyCode::Shift || index == KeyCode::SecondShift)
        onKeyUp(KeyCode::AnyShift);
    mRepeatKey = 0;
    mRepeating = false;
}

void Input::onChar(int code)
{
    queue(InputEventKind::Char, code, 0, 0);
}

void Input::onMouseDown(int button)
{
    if (!isButton(button))
        return;
    queue(InputEventKind::MouseDown, button, 0, 0);
    mMouseDown[button] = 1;
    mMousePressed[button] = 1;
    // Button 1 also acts as touch 1 at the mouse position. The TouchDown event this queues is
    // removed again, since replaying the MouseDown makes the touch itself and would otherwise make
    // it twice.
    if (button == 1) {
        onTouchDown(1, mMouseX, mMouseY);
        mEvents.removeAt(mEvents.count() - 1, true);
    }
}

void Input::onMouseUp(int button)
{
    if (!isButton(button))
        return;
    queue(InputEventKind::MouseUp, button, 0, 0);
    mMouseDown[button] = 0;
    mMouseReleased[button] = 1;
    if (button == 1) {
        onTouchUp(1);
        mEvents.removeAt(mEvents.count() - 1, true);
    }
}

void Input::onMouseMoveTo(int x, int y)
{
    queue(InputEventKind::MouseMoveTo, 0, x, y);
    mMouseX = x;
    mMouseY = y;
    if (mMouseDown[1]) {
        onTouchMove(1, x, y);
        mEvents.removeAt(mEvents.count() - 1, true);
    }
}

void Input::onMouseMoveBy(int dx, int dy)
{
    queue(InputEventKind::MouseMoveBy, 0, dx, dy);
    // Several moves in a frame add up; mMouseX and mMouseY do not follow relative moves, so the
    // touch below keeps its place.
    mMouseDx += dx;
    mMouseDy += dy;
    if (mMouseDown[1]) {
        onTouchMove(1, mMouseX, mMouseY);
        mEvents.removeAt(mEvents.count() - 1, true);
    }
}

void Input::onMouseWheel(int steps)
{
    queue(InputEventKind::MouseWheel, 0, 0, steps);
    mWheel = steps;
}

void Input::onTouchDown(int id, int x, int y)
{
    queue(InputEventKind::TouchDown, id, x, y);
    // The first free slot takes the touch; id 0 marks a free slot, so no touch may have it. With
    // the slots full the touch leaves only its event, and its later moves and release find no
    // slot.
    for (int slot = 0; slot < InputTouchCount; slot++) {
        if (mTouchId[slot] == 0) {
            mTouchId[slot] = id;
            mTouchPressed[slot] = 1;
            mTouchStart[slot] = Point{x, y};
            // Equal to the start, so the first delta is 0 and not a jump from the slot's earlier
            // touch.
            mTouchPrevious[slot] = Point{x, y};
            mTouchPosition[slot] = Point{x, y};
            return;
        }
    }
}

void Input::onTouchUp(int id)
{
    queue(InputEventKind::TouchUp, id, 0, 0);
    for (int slot = 0; slot < InputTouchCount; slot++) {
        if (mTouchId[slot] == id) {
            mTouchId[slot] = 0;
            mTouchReleased[slot] = 1;
            return;
        }
    }
}

void Input::onTouchMove(int id, int x, int y)
{
    queue(InputEventKind::TouchMove, id, x, y);
    for (int slot = 0; slot < InputTouchCount; slot++) {
        if (mTouchId[slot] == id) {
            mTouchPosition[slot] = Point{x, y};
            return;
        }
    }
}

void Input::onAxis(int index, float value)
{
    if (index < 0 || index >= InputAxisCount)
        return;
    queue(InputEventKind::Axis, index, truncateAxisValue(value), 0);
    mAxis[index] = value;
}

// Goes through the on... methods, so the view's flags, sums and own event list build up as the
// live input's did.
void Input::replayEvent(const InputEvent& event)
{
    switch (event.kind) {
    case InputEventKind::KeyDown: onKeyDown(event.a); break;
    case InputEventKind::KeyUp: onKeyUp(event.a); break;
    case InputEventKind::MouseDown: onMouseDown(event.a); break;
    case InputEventKind::MouseUp: onMouseUp(event.a); break;
    case InputEventKind::MouseMoveTo: onMouseMoveTo(event.b, event.c); break;
    case InputEventKind::MouseMoveBy: onMouseMoveBy(event.b, event.c); break;
    case InputEventKind::MouseWheel: onMouseWheel(event.c); break;
    case InputEventKind::TouchDown: onTouchDown(event.a, event.b, event.c); break;
    case InputEventKind::TouchUp: onTouchUp(event.a); break;
    case InputEventKind::TouchMove: onTouchMove(event.a, event.b, event.c); break;
    case InputEventKind::Char: onChar(event.a); break;
    // The event holds a truncated value, 0 for an axis at 0.75, which would spoil mAxis; takeFrame
    // copies the axes once it has caught up.
    case InputEventKind::Axis: break;
    }
}

// Called on the view, with the live input after its events have arrived. Takes as many waiting
// events, in order, as fit in one frame; the view then becomes a copy of live or is rebuilt by
// replay. The backlog must stay with the same view from call to call.
void Input::takeFrame(const Input& live, InputBacklog& backlog)
{
    TArray<InputEvent, 16>& waiting = backlog.waiting;
    // Asked before the new events are added: if older ones wait, live's flags lack them, and a
    // plain copy would lose their presses.
    const bool caughtUp = waiting.empty();
    for (const InputEvent& event : live.mEvents)
        waiting.append(event);
    FrameChanges changes;
    std::memcpy(changes.keyDown, mKeyDown, sizeof(changes.keyDown));
    std::memcpy(changes.buttonDown, mMouseDown, sizeof(changes.buttonDown));
    int taken = 0;
    // Past the limit all events are taken at once, so the view cannot fall ever further behind;
    // repeated presses then merge into one.
    if (waiting.count() > InputBacklog::maxWaiting)
        taken = waiting.count();
    // The first refusal ends the frame, which keeps the events in order. The first waiting event
    // is never refused, as nothing has changed yet, so the backlog moves on with each call.
    while (taken < waiting.count() && changes.take(waiting[taken]))
        taken++;
    if (caughtUp && taken == waiting.count()) {
        // The usual frame: nothing waits, and the view is live's.
        waiting.clear();
        *this = live;
        return;
    }

    beginFrame();
    for (int i = 0; i < taken; i++) {
        if (!madeByShift(waiting[i], i > 0 ? &waiting[i - 1] : nullptr))
            replayEvent(waiting[i]);
    }
    const int left = waiting.count() - taken;
    for (int i = 0; i < left; i++)
        waiting[i] = waiting[taken + i];
    waiting.resize(left);
    // While events wait, live is ahead of the view, and copying its held keys would show changes
    // before their events.
    if (left > 0)
        return;
    // Caught up: what the live input holds without an event to say so (keys and buttons let go with the
    // focus, axes) is as it holds it.
    std::memcpy(mKeyDown, live.mKeyDown, sizeof(mKeyDown));
    std::memcpy(mMouseDown, live.mMouseDown, sizeof(mMouseDown));
    std::memcpy(mTouchId, live.mTouchId, sizeof(mTouchId));
    std::memcpy(mTouchStart, live.mTouchStart, sizeof(mTouchStart));
    // mTouchPrevious is not copied: for a touch that goes on it holds the view's last position, so
    // the delta spans the whole catch-up.
    std::memcpy(mTouchPosition, live.mTouchPosition, sizeof(mTouchPosition));
    std::memcpy(mAxis, live.mAxis, sizeof(mAxis));
    mMouseX = live.mMouseX;
    mMouseY = live.mMouseY;
}

bool Input::isKeyDown(int key) const
{
    return keyState(mKeyDown, key);
}

bool Input::isKeyPressed(int key) const
{
    return keyState(mKeyPressed, key);
}

bool Input::isKeyReleased(int key) const
{
    return keyState(mKeyReleased, key);
}

bool Input::isMouseDown(int button) const
{
    return isButton(button) && mMouseDown[button];
}

bool Input::isMousePressed(int button) const
{
    return isButton(button) && mMousePressed[button];
}

bool Input::isMouseReleased(int button) const
{
    return isButton(button) && mMouseReleased[button];
}

TVec2 Input::getMousePos() const
{
    return TVec2(static_cast<float>(mMouseX), static_cast<float>(mMouseY));
}

TVec2 Input::getMouseDelta() const
{
    return TVec2(static_cast<float>(mMouseDx), static_cast<float>(mMouseDy));
}

float Input::getAxis(int index) const
{
    return index >= 0 && index < InputAxisCount ? mAxis[index] : 0.0f;
}

const InputEvent* Input::getEvent(int index) const
{
    // Points into mEvents, so use it before another event is queued or the list is emptied. Null
    // past the end lets a caller count up until it gets null.
    return index >= 0 && index < mEvents.count() ? &mEvents[index] : nullptr;
}

int Input::getTouchId(int slot) const
{
    return isSlot(slot) ? mTouchId[slot] : 0;
}

bool Input::isTouchDown(int slot) const
{
    return isSlot(slot) && mTouchId[slot] != 0;
}

bool Input::isTouchPressed(int slot) const
{
    return isSlot(slot) && mTouchPressed[slot];
}

bool Input::isTouchReleased(int slot) const
{
    return isSlot(slot) && mTouchReleased[slot];
}

TVec2 Input::getTouchPos(int slot) const
{
    return TVec2(static_cast<float>(getTouchX(slot)), static_cast<float>(getTouchY(slot)));
}

int Input::getTouchX(int slot) const
{
    return isSlot(slot) ? mTouchPosition[slot].x : 0;
}

int Input::getTouchY(int slot) const
{
    return isSlot(slot) ? mTouchPosition[slot].y : 0;
}

TVec2 Input::getTouchDelta(int slot) const
{
    return TVec2(static_cast<float>(getTouchDeltaX(slot)), static_cast<float>(getTouchDeltaY(slot)));
}

int Input::getTouchDeltaX(int slot) const
{
    return isSlot(slot) ? mTouchPosition[slot].x - mTouchPrevious[slot].x : 0;
}

int Input::getTouchDeltaY(int slot) const
{
    return isSlot(slot) ? mTouchPosition[slot].y - mTouchPrevious[slot].y : 0;
}

TVec2 Input::getTouchDrag(int slot) const
{
    return TVec2(static_cast<float>(getTouchDragX(slot)), static_cast<float>(getTouchDragY(slot)));
}

int Input::getTouchDragX(int slot) const
{
    return isSlot(slot) ? mTouchPosition[slot].x - mTouchStart[slot].x : 0;
}

int Input::getTouchDragY(int slot) const
{
    // Stays readable after the release, until another touch takes the slot.
    return isSlot(slot) ? mTouchPosition[slot].y - mTouchStart[slot].y : 0;
}

int Input::getTouchCount() const
{
    int count = 0;
    for (int slot = 0; slot < InputTouchCount; slot++) {
        if (mTouchId[slot] != 0)
            count++;
    }
    return count;
}

int Input::getFirstTouch() const
{
    return mTouchId[0] != 0 ? 0 : -1;
}

bool Input::findTouchNear(const TVec2& point, float radius, int* slot) const
{
    return findTouch(point, radius, false, slot);
}

bool Input::findPressedTouchNear(const TVec2& point, float radius, int* slot) const
{
    return findTouch(point, radius, true, slot);
}

bool Input::findTouch(const TVec2& point, float radius, bool pressedOnly, int* slot) const
{
    for (int i = 0; i < InputTouchCount; i++) {
        // A touch that went down and up within the frame has id 0 already and is not found.
        if (mTouchId[i] == 0 || (pressedOnly && !mTouchPressed[i]))
            continue;
        // Squares spare the square root. The test is strict: with radius 10 a touch exactly 10
        // away misses, and radius 0 finds nothing. The lowest slot in reach wins, not the nearest
        // touch.
        if (lengthSquared(getTouchPos(i) - point) < radius * radius) {
            if (slot)
                *slot = i;
            return true;
        }
    }
    return false;
}
