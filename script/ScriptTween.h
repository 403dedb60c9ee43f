// script/ScriptTween.h
// A value tween of a script: a global number that moves from one value to another over a duration along
// an easing curve. The host keeps at most one per global name and writes the value after every tick.
// Threads: main thread (the bounce table is built once, on the first evaluation).
#pragma once

class TString;

struct ScriptTween
{
    enum Easing : int { Other = 0, Linear = 1, EaseIn = 2, EaseOut = 3, Cosine = 4, Bounce = 5 };
    static constexpr int bounceTableSize = 512;

    // Starts over: elapsed 0, the easing by its exact name ("linear", "easein", "easeout", "cosine",
    // "bounce"; any other name jumps to the end value), and a start already 1 % of the way to `to`.
    void set(float from, float to, const TString& easing, float duration);
    // The value at elapsed: `to` when the duration is 0 or not a number.
    float evaluate() const;
    // The bounce curve at index 0..511 (rises past 1, settles at 1).
    static float bounceValue(int index);

    int easing = Other;
    float duration = 0.0f;
    float elapsed = 0.0f;
    float from = 0.0f;
    float to = 0.0f;
};
