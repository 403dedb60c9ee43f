// document/PropertyRef.h
// A short-lived typed view of one property of a node: reads its resolved text as numbers, vectors, a
// colour or a rotation, and writes vectors and rotations back as text. Numbers are the blank-separated
// tokens of the text read as atof reads them ("0.9," is 0.9, anything not numeric is 0); missing numbers
// are 0. Written numbers have at most five decimals with trailing zeros cut to one digit after the point.
// Threads: main thread only (it reads and writes the node's property set).
#pragma once
#include "core/math/TColor.h"
#include "core/math/TQuat.h"
#include "core/math/TVec2.h"
#include "core/math/TVec4.h"
#include "core/text/TString.h"

class PropertySet;

struct PropertyRef
{
    PropertySet* set;
    const char* name;

    // The resolved value.
    TString text() const;
    // Numbers 0 and 1; 0, 1, 2; 0 .. 3.
    TVec2 toVec2() const;
    TVec3 toVec3() const;
    TVec4 toVec4() const;
    // Numbers 0, 1, 2 as red, green, blue; alpha is number 3 when there are four numbers, else 1.
    TColor toColor() const;
    // Numbers 0, 1, 2 as degrees about x, y and z (quatFromEuler).
    TQuat toQuat() const;
    // Sets "x y z".
    void setVec3(const TVec3& v);
    // Sets the Euler angles of q in degrees, each rounded half up to a tenth of a degree.
    void setQuat(const TQuat& q);
};
