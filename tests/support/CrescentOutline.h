// tests/support/CrescentOutline.h
// The outline an ear clipper finds hardest, as a level's "vertex" elements, for the tests and benchmarks of
// the water's triangulation: a crescent 40 m across, an outer arc and an inner one just inside it, so that
// every outer corner is convex and none is an ear.
#pragma once
#include <cmath>
#include <string>

inline std::string crescentOutlineVertices(int points)
{
    std::string outline;
    const int half = points / 2;
    const double from = 0.1, to = 2.0 * 3.14159265358979 - 0.1, step = (to - from) / (half - 1), radius = 20.0;
    const double inner = radius - 0.25 * radius * (1.0 - std::cos(step));
    for (int i = 0; i < 2 * half; i++) {
        const int k = i < half ? i : 2 * half - 1 - i;
        const double r = i < half ? radius : inner;
        outline += "<vertex pos=\"" + std::to_string(r * std::cos(from + k * step)) + " " +
                   std::to_string(r * std::sin(from + k * step)) + "\"/>";
    }
    return outline;
}
