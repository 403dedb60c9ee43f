/*
 * Converts rotations between quaternions, axis and angle, and Euler angles, and interpolates
 * between them. quatSlerp is the base of the interpolation: quatSquad runs it three times, on
 * control points that quatSquadControlPoint derives through quatLog and quatExp. Arguments of acos
 * and asin are clamped, since rounding can push them just past 1, where the result is NaN.
 */
#include "core/math/TQuat.h"

#include "core/math/Random.h"
#include "core/text/TString.h"

#include <algorithm>

TString TQuat::toString() const
{
    return TString("{") + TString::fromFloat(x, 5) + ", " + TString::fromFloat(y, 5) + ", " + TString::fromFloat(z, 5) +
           ", " + TString::fromFloat(w, 5) + "}";
}

void quatFromAxisAngle(TQuat& out, const TVec3& axis, float radians)
{
    // The quaternion holds half the angle: π/2 about Z gives (0, 0, 0.7071, 0.7071).
    const float s = std::sin(radians * 0.5f);
    out = TQuat(axis.x * s, axis.y * s, axis.z * s, std::cos(radians * 0.5f));
}

TQuat quatAxisAngle(const TVec3& axis, float radians)
{
    TQuat q;
    quatFromAxisAngle(q, axis, radians);
    return q;
}

void quatFromEuler(TQuat& out, const TVec3& angles)
{
    const float cx = std::cos(angles.x * 0.5f), sx = std::sin(angles.x * 0.5f);
    const float cy = std::cos(angles.y * 0.5f), sy = std::sin(angles.y * 0.5f);
    const float cz = std::cos(angles.z * 0.5f), sz = std::sin(angles.z * 0.5f);
    // qY × qZ × qX written out; the products are summed in double and rounded to float once.
    const double dcx = cx, dsx = sx, dcy = cy, dsy = sy, dcz = cz, dsz = sz;
    // With only angles.x set, cy = cz = 1 and sy = sz = 0, leaving w = cx and x = sx.
    out.w = float(dcz * dcy * dcx - dsz * dsy * dsx);
    out.x = float(dcz * dcy * dsx + dsz * dsy * dcx);
    out.y = float(dcz * dsy * dcx + dsz * dcy * dsx);
    out.z = float(dsz * dcy * dcx - dcz * dsy * dsx);
}

void TQuat::toEuler(TVec3& out) const
{
    const float test = x * y + z * w;
    const float halfPi = 1.5707964f;
    // At a Z angle of ±π/2 the atan2 arguments below both reach 0 and X and Y turn about the same
    // line. From about 88.85° (asin 0.9998) on, Y therefore takes their combined turn, read from x
    // and w.
    if (double(test) > 0.4999) {
        out = TVec3(0.0f, 2.0f * std::atan2(x, w), halfPi);
        return;
    }
    if (double(test) < -0.4999) {
        out = TVec3(0.0f, -2.0f * std::atan2(x, w), -halfPi);
        return;
    }
    const float ax = std::atan2(2.0f * x * w - 2.0f * y * z, 1.0f - 2.0f * x * x - 2.0f * z * z);
    const float ay = std::atan2(2.0f * y * w - 2.0f * x * z, 1.0f - 2.0f * y * y - 2.0f * z * z);
    const float az = std::asin(std::clamp(2.0f * test, -1.0f, 1.0f));
    out = TVec3(ax, ay, az);
}

void TQuat::toAxisAngle(TVec3& outAxis, float& outAngle) const
{
    const float angle = 2.0f * std::acos(std::clamp(w, -1.0f, 1.0f));
    const float sinSquared = 1.0f - w * w;
    const float sinHalf = std::sqrt(sinSquared);
    // Rounding can leave |w| above 1, making sinSquared negative and sinHalf NaN; the negated
    // comparisons catch that too.
    if (!(sinSquared > 0.0f) || !(sinHalf > 0.0f))
        outAxis = g_axisX;
    else
        outAxis = normalize(TVec3(x, y, z) * (1.0f / sinHalf));
    outAngle = angle;
}

void TQuat::rotationTo(TQuat& out, const TQuat& target) const
{
    // Taken before multiply writes, because out may be this or target.
    const bool flip = dot(*this, target) < 0.0f;
    target.multiply(out, conjugate());
    if (flip)
        out = -out;
}

void quatSlerp(TQuat& out, const TQuat& a, const TQuat& b, float t, bool shortestPath)
{
    const float d = dot(a, b);
    const float c = std::clamp(std::fabs(d), -1.0f, 1.0f);
    float wa, wb;
    // The linear branch avoids dividing by a sine near 0. For d = 0 and t = 0.5, theta is π/2 and
    // both weights are 0.7071.
    if (1.0f - c >= 0.01f) {
        const float theta = std::acos(c);
        const float sinTheta = std::sin(theta);
        wa = std::sin((1.0f - t) * theta) / sinTheta;
        wb = std::sin(t * theta) / sinTheta;
    } else {
        wa = 1.0f - t;
        wb = t;
    }
    if (shortestPath && !(d >= 0.0f))
        wa = -wa;
    out = wa * a + wb * b;
}

void quatSquad(TQuat& out, const TQuat& q1, const TQuat& s1, const TQuat& s2, const TQuat& q2, float t)
{
    TQuat outer, inner;
    quatSlerp(outer, q1, q2, t, true);
    quatSlerp(inner, s1, s2, t, false);
    // The blend weight is 0 at t = 0 and t = 1 and 0.5 midway, so s1 and s2 bend the curve without
    // moving its ends.
    quatSlerp(out, outer, inner, 2.0f * t * (1.0f - t), false);
}

TQuat quatExp(const TVec3& v)
{
    const float theta = length(v);
    // v is the axis times half the angle: (0, 0, π/4) gives a quarter turn about Z. Near zero
    // sin(theta) / theta is 1, so v serves unscaled and 0 / 0 is avoided.
    if (theta >= 1.1920929e-7f) {
        const TVec3 u = v * (std::sin(theta) / theta);
        return TQuat(u.x, u.y, u.z, std::cos(theta));
    }
    return TQuat(v.x, v.y, v.z, std::cos(theta));
}

TQuat quatLog(const TQuat& q)
{
    const TVec3 u(q.x, q.y, q.z);
    const float len = length(u);
    if (len >= 1.1920929e-7f) {
        const TVec3 r = u * (std::acos(std::clamp(q.w, -1.0f, 1.0f)) / len);
        return TQuat(r.x, r.y, r.z, 0.0f);
    }
    return TQuat(u.x, u.y, u.z, 0.0f);
}

TQuat quatLogOfDifference(const TQuat& q, const TQuat& p)
{
    TQuat difference;
    q.conjugate().multiply(difference, p);
    return quatLog(difference.normalizedSafe());
}

TQuat quatSquadControlPoint(const TQuat& q, const TQuat& previous, const TQuat& next)
{
    // Both logarithms are in q's own frame. Neighbours at equal and opposite turns cancel, and the
    // control point is then q itself.
    const TQuat toNext = quatLogOfDifference(q, next);
    const TQuat toPrevious = quatLogOfDifference(q, previous);
    const TVec3 sum(toNext.x + toPrevious.x, toNext.y + toPrevious.y, toNext.z + toPrevious.z);
    TQuat out;
    q.multiply(out, quatExp(sum * -0.25f));
    return out;
}

void randomQuat(TQuat& out)
{
    const float u1 = randomFloat(0.0f, 1.0f);
    const float u2 = randomFloat(0.0f, 1.0f);
    const float u3 = randomFloat(0.0f, 1.0f);
    // The largest draw is 1.0000305, slightly above 1: 1 - u1 is held at 0 there, where its square
    // root would otherwise make the quaternion NaN.
    const float a = std::sqrt(std::max(1.0f - u1, 0.0f));
    const float b = std::sqrt(u1);
    const float twoPi = 6.2831855f;
    // Unit length follows from a² + b² = 1: u1 = 0.25 gives a = 0.866 and b = 0.5.
    out = TQuat(std::sin(twoPi * u2) * a, std::cos(twoPi * u2) * a, std::sin(twoPi * u3) * b, std::cos(twoPi * u3) * b);
}
