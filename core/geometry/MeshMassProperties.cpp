#include "core/geometry/MeshMassProperties.h"

#include <cfloat>
#include <cmath>

namespace {

// A volume no larger than this many rounding steps of the sum of its terms' sizes cannot be told from
// zero: a flat mesh sums to such noise. A thin solid's volume stands far above it, however thin.
const double roundingSteps = 64;

// The integrals over the face's projection onto the A-B plane (Mirtich's P terms).
struct ProjectionIntegrals
{
    double P1 = 0, Pa = 0, Pb = 0, Paa = 0, Pab = 0, Pbb = 0, Paaa = 0, Paab = 0, Pabb = 0, Pbbb = 0;
};

// The sums over the whole mesh (Mirtich's T terms): T0 is the volume, T1 the first moments, T2 the second
// moments x², y², z² and TP the products xy, yz, zx.
struct VolumeIntegrals
{
    double T0 = 0;
    double T0Size = 0;  // the sum of the volume terms' sizes, for the rounding bound
    double T1[3] = {0, 0, 0};
    double T2[3] = {0, 0, 0};
    double TP[3] = {0, 0, 0};
};

ProjectionIntegrals projectionIntegrals(const double corners[3][3], int A, int B)
{
    ProjectionIntegrals p;
    for (int i = 0; i < 3; i++) {
        const double a0 = corners[i][A], b0 = corners[i][B];
        const double a1 = corners[(i + 1) % 3][A], b1 = corners[(i + 1) % 3][B];
        const double da = a1 - a0, db = b1 - b0;
        const double a0_2 = a0 * a0, a0_3 = a0_2 * a0, a0_4 = a0_3 * a0;
        const double b0_2 = b0 * b0, b0_3 = b0_2 * b0, b0_4 = b0_3 * b0;
        const double a1_2 = a1 * a1, a1_3 = a1_2 * a1;
        const double b1_2 = b1 * b1, b1_3 = b1_2 * b1;

        const double C1 = a1 + a0;
        const double Ca = a1 * C1 + a0_2, Caa = a1 * Ca + a0_3, Caaa = a1 * Caa + a0_4;
        const double Cb = b1 * (b1 + b0) + b0_2, Cbb = b1 * Cb + b0_3, Cbbb = b1 * Cbb + b0_4;
        const double Cab = 3 * a1_2 + 2 * a1 * a0 + a0_2, Kab = a1_2 + 2 * a1 * a0 + 3 * a0_2;
        const double Caab = a0 * Cab + 4 * a1_3, Kaab = a1 * Kab + 4 * a0_3;
        const double Cabb = 4 * b1_3 + 3 * b1_2 * b0 + 2 * b1 * b0_2 + b0_3;
        const double Kabb = b1_3 + 2 * b1_2 * b0 + 3 * b1 * b0_2 + 4 * b0_3;

        p.P1 += db * C1;
        p.Pa += db * Ca;
        p.Paa += db * Caa;
        p.Paaa += db * Caaa;
        p.Pb += da * Cb;
        p.Pbb += da * Cbb;
        p.Pbbb += da * Cbbb;
        p.Pab += db * (b1 * Cab + b0 * Kab);
        p.Paab += db * (b1 * Caab + b0 * Kaab);
        p.Pabb += da * (a1 * Cabb + a0 * Kabb);
    }
    p.P1 /= 2;
    p.Pa /= 6;
    p.Paa /= 12;
    p.Paaa /= 20;
    p.Pb /= -6;
    p.Pbb /= -12;
    p.Pbbb /= -20;
    p.Pab /= 24;
    p.Paab /= 60;
    p.Pabb /= -60;
    return p;
}

// Adds one triangle's face integrals (Mirtich's F terms) to the volume integrals.
void addFace(VolumeIntegrals& t, const double corners[3][3])
{
    double d1[3], d2[3];
    for (int k = 0; k < 3; k++) {
        d1[k] = corners[1][k] - corners[0][k];
        d2[k] = corners[2][k] - corners[1][k];
    }
    double n[3] = {d1[1] * d2[2] - d1[2] * d2[1], d1[2] * d2[0] - d1[0] * d2[2], d1[0] * d2[1] - d1[1] * d2[0]};
    const double nLength = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (nLength > 0) {
        n[0] /= nLength;
        n[1] /= nLength;
        n[2] /= nLength;
    } else {
        // A triangle of zero area: its projection has zero area too, so it adds nothing.
        n[0] = 0;
        n[1] = 0;
        n[2] = 1;
    }
    const double w = -(n[0] * corners[0][0] + n[1] * corners[0][1] + n[2] * corners[0][2]);

    // Project along the normal's largest component, so that 1 / n[C] stays bounded.
    const double nx = std::fabs(n[0]), ny = std::fabs(n[1]), nz = std::fabs(n[2]);
    const int C = nx > ny && nx > nz ? 0 : (ny > nz ? 1 : 2);
    const int A = (C + 1) % 3;
    const int B = (A + 1) % 3;

    const ProjectionIntegrals p = projectionIntegrals(corners, A, B);
    const double k1 = 1 / n[C], k2 = k1 * k1, k3 = k2 * k1, k4 = k3 * k1;
    const double nA = n[A], nB = n[B];

    const double Fa = k1 * p.Pa;
    const double Fb = k1 * p.Pb;
    const double Fc = -k2 * (nA * p.Pa + nB * p.Pb + w * p.P1);
    const double Faa = k1 * p.Paa;
    const double Fbb = k1 * p.Pbb;
    const double Fcc = k3 * (nA * nA * p.Paa + 2 * nA * nB * p.Pab + nB * nB * p.Pbb + w * (2 * (nA * p.Pa + nB * p.Pb) + w * p.P1));
    const double Faaa = k1 * p.Paaa;
    const double Fbbb = k1 * p.Pbbb;
    const double Fccc = -k4 * (nA * nA * nA * p.Paaa + 3 * nA * nA * nB * p.Paab + 3 * nA * nB * nB * p.Pabb +
                               nB * nB * nB * p.Pbbb + 3 * w * (nA * nA * p.Paa + 2 * nA * nB * p.Pab + nB * nB * p.Pbb) +
                               w * w * (3 * (nA * p.Pa + nB * p.Pb) + w * p.P1));
    const double Faab = k1 * p.Paab;
    const double Fbbc = -k2 * (nA * p.Pabb + nB * p.Pbbb + w * p.Pbb);
    const double Fcca = k3 * (nA * nA * p.Paaa + 2 * nA * nB * p.Paab + nB * nB * p.Pabb + w * (2 * (nA * p.Paa + nB * p.Pab) + w * p.Pa));

    const double volumeTerm = n[0] * (A == 0 ? Fa : (B == 0 ? Fb : Fc));
    t.T0 += volumeTerm;
    t.T0Size += std::fabs(volumeTerm);
    t.T1[A] += n[A] * Faa;
    t.T1[B] += n[B] * Fbb;
    t.T1[C] += n[C] * Fcc;
    t.T2[A] += n[A] * Faaa;
    t.T2[B] += n[B] * Fbbb;
    t.T2[C] += n[C] * Fccc;
    t.TP[A] += n[A] * Faab;
    t.TP[B] += n[B] * Fbbc;
    t.TP[C] += n[C] * Fcca;
}

} // namespace

bool meshMassProperties(const float* vertices, int vertexCount, const int* indices, int indexCount, float density,
                        TVec3& centreOfMass, float& mass, TMat3& inertia)
{
    const int faceCount = indexCount / 3;
    if (vertexCount <= 0 || vertexCount > meshMassMaxVertices || faceCount <= 0 || faceCount > meshMassMaxTriangles ||
        !vertices || !indices)
        return false;
    for (int i = 0; i < faceCount * 3; i++) {
        if (indices[i] < 0 || indices[i] >= vertexCount)
            return false;
    }

    // The sums are kept in double, as in the published algorithm: the third moments of float coordinates
    // lose too much in float.
    VolumeIntegrals t;
    for (int f = 0; f < faceCount; f++) {
        double corners[3][3];
        for (int c = 0; c < 3; c++) {
            const float* v = vertices + 3 * indices[3 * f + c];
            for (int k = 0; k < 3; k++)
                corners[c][k] = v[k];
        }
        addFace(t, corners);
    }
    for (int k = 0; k < 3; k++) {
        t.T1[k] /= 2;
        t.T2[k] /= 3;
        t.TP[k] /= 2;
    }

    // A volume of zero, or its rounding, would give a centre of mass that is not a number, or noise. Each
    // of the faceCount additions and the terms themselves may round by a step of the sum's size.
    const double noise = roundingSteps * (faceCount + 1) * DBL_EPSILON * t.T0Size;
    if (!(std::fabs(t.T0) > noise))
        return false;

    const double rho = density;
    const double m = rho * t.T0;
    const double r[3] = {t.T1[0] / t.T0, t.T1[1] / t.T0, t.T1[2] / t.T0};
    const double xx = rho * (t.T2[1] + t.T2[2]) - m * (r[1] * r[1] + r[2] * r[2]);
    const double yy = rho * (t.T2[2] + t.T2[0]) - m * (r[2] * r[2] + r[0] * r[0]);
    const double zz = rho * (t.T2[0] + t.T2[1]) - m * (r[0] * r[0] + r[1] * r[1]);
    const double xy = -rho * t.TP[0] + m * r[0] * r[1];
    const double yz = -rho * t.TP[1] + m * r[1] * r[2];
    const double zx = -rho * t.TP[2] + m * r[2] * r[0];

    TMat3 result;
    result(0, 0) = static_cast<float>(xx);
    result(1, 1) = static_cast<float>(yy);
    result(2, 2) = static_cast<float>(zz);
    result(0, 1) = result(1, 0) = static_cast<float>(xy);
    result(1, 2) = result(2, 1) = static_cast<float>(yz);
    result(2, 0) = result(0, 2) = static_cast<float>(zx);
    const TVec3 centre(static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2]));
    for (float value : result.m) {
        if (!std::isfinite(value))
            return false;
    }
    if (!std::isfinite(static_cast<float>(m)) || !isFinite(centre))
        return false;

    mass = static_cast<float>(m);
    centreOfMass = centre;
    inertia = result;
    return true;
}
