// core/math/TMat2.h
// 2×2 float matrix, column-major: element (row r, column c) at m[2c + r]. Defaults to identity.
#pragma once

class TString;

struct TMat2
{
    float m[4] = {1.0f, 0.0f, 0.0f, 1.0f};

    // out = this × rhs; out may be this or rhs.
    void multiply(TMat2& out, const TMat2& rhs) const;
    // In place; false, and unchanged, when the determinant m0·m3 − m1·m2 is 0.
    bool invert();

    // "{m0, m1 -- m2, m3}": the two columns.
    TString toString() const;
};
