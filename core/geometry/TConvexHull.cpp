#include "core/geometry/TConvexHull.h"

#include <cmath>

namespace {

// The height above a face that a candidate must exceed to be taken into the hull.
const float hullEpsilon = 0.01f;
// The height above a face at which the vertex across one of its edges makes that edge concave, for
// coordinates of magnitude up to 1; it grows with the input's magnitude, since plane heights computed in
// float are rounded in proportion to it and faces that are coplanar would otherwise be flipped at random.
const float concaveEpsilon = 1.1920929e-7f;
// Collinear within float rounding: the relative distance from the line below which a start pick is refused.
const float lineTolerance = 1e-6f;
// Flips after one split beyond this many per face mean the flips cycle on nearly coplanar faces.
const int flipsPerFace = 16;

struct Candidate
{
    float x, y, z;
    int32_t index;
};

struct HalfEdge
{
    uint8_t live;
    int32_t vertex; // the hull vertex it starts at
    int32_t next;   // the next half-edge around the same face
    int32_t face;
    int32_t twin; // the opposite half-edge, in the neighbouring face
};

struct Face
{
    uint8_t live;
    uint8_t done; // no candidate lies above it
    int32_t halfEdge;
    float nx, ny, nz, d;
};

// The work area of one build, on the stack of the caller.
class ConvexHullBuilder
{
public:
    bool init(const TVec3* input, int count);
    bool run();
    void output(TArray<TVec3, 128>& vertices, TArray<int, 128>& sourceIndices, TArray<int, 256>& triangles) const;

private:
    bool pickStart(int picks[3]) const;
    int addFace();
    void addHalfEdge(int vertex, int next, int face, int twin);
    const TVec3& pointOfVertex(int vertex) const { return points[hullVertices[vertex]]; }
    void updateFacePlane(int face);
    float height(int face, float x, float y, float z) const;
    int farthestPoint(int face) const;
    bool splitFace();
    bool findConcaveEdge();
    bool canFlip(int h) const;
    bool isConvex() const;
    void flipEdge(int h);
    void pushEdge(int h);

    TArray<TVec3, 256> points;
    TArray<Candidate, 256> candidates;
    TArray<int32_t, 256> hullVertices; // point index of each hull vertex
    TArray<HalfEdge, 256> halfEdges;
    TArray<Face, 256> faces;
    TArray<int32_t, 64> edgeStack;
    TArray<int32_t, 64> faceStack;
    int32_t currentFace = -1;
    int32_t chosenPoint = -1;
    int32_t flipEdgeIndex = -1;
    // The largest coordinate magnitude of the input, at least 1: the size of its float rounding.
    float scale = 1.0f;
};

// Three distinct points extreme along +x, -x, +y, -y, +z, -z in turn; the first maximum in point order wins.
// When the three lie on one line within rounding, the third becomes the point farthest from that line.
bool ConvexHullBuilder::pickStart(int picks[3]) const
{
    static const TVec3 directions[6] = {
        TVec3(1, 0, 0), TVec3(-1, 0, 0), TVec3(0, 1, 0), TVec3(0, -1, 0), TVec3(0, 0, 1), TVec3(0, 0, -1),
    };
    const int count = points.count();
    int filled = 0;
    for (int direction = 0; direction < 6 && filled < 3; direction++) {
        int best = -1;
        float bestDot = -3.4028235e38f;
        for (int i = 0; i < count; i++) {
            const float along = dot(points[i], directions[direction]);
            if (along > bestDot) {
                bestDot = along;
                best = i;
            }
        }
        bool distinct = best >= 0;
        for (int slot = 0; slot < filled; slot++)
            distinct = distinct && picks[slot] != best;
        if (distinct)
            picks[filled++] = best;
    }
    if (filled < 2)
        return false;

    // The six directions can name only two points of a solid cloud (four points, each extreme twice), and
    // three picks can lie on one line. A starting triangle of zero area has no plane: its faces would take
    // the fallback normal and hide points from the search. The third pick is then the point farthest from
    // the line of the first two; there is none when the whole input lies on that line.
    const TVec3 a = points[picks[0]];
    const TVec3 line = points[picks[1]] - a;
    const float tolerance = lineTolerance * scale * length(line);
    if (filled == 3 && length(cross(line, points[picks[2]] - a)) > tolerance)
        return true;
    int farthest = -1;
    float farthestArea = tolerance;
    for (int i = 0; i < count; i++) {
        const float area = length(cross(line, points[i] - a));
        if (area > farthestArea) {
            farthestArea = area;
            farthest = i;
        }
    }
    if (farthest < 0)
        return false;
    picks[2] = farthest;
    return true;
}

bool ConvexHullBuilder::init(const TVec3* input, int count)
{
    if (!input || count < 3 || count > TConvexHull::maxPoints)
        return false;
    points.resize(count);
    for (int i = 0; i < count; i++) {
        if (!isFinite(input[i]))
            return false;
        points[i] = input[i];
    }
    for (int i = 0; i < count; i++)
        scale = std::fmax(scale, std::fmax(std::fabs(points[i].x), std::fmax(std::fabs(points[i].y), std::fabs(points[i].z))));
    int picks[3];
    if (!pickStart(picks))
        return false;

    for (int i = 0; i < count; i++) {
        if (i != picks[0] && i != picks[1] && i != picks[2])
            candidates.append(Candidate{points[i].x, points[i].y, points[i].z, i});
    }
    for (int pick : picks)
        hullVertices.append(pick);

    // One triangle seen from both sides: face 0 runs 0 -> 1 -> 2, face 1 runs 0 -> 2 -> 1.
    addFace();
    addFace();
    addHalfEdge(0, 1, 0, 5);
    addHalfEdge(1, 2, 0, 4);
    addHalfEdge(2, 0, 0, 3);
    addHalfEdge(0, 4, 1, 2);
    addHalfEdge(2, 5, 1, 1);
    addHalfEdge(1, 3, 1, 0);
    faces[0].halfEdge = 0;
    faces[1].halfEdge = 3;
    updateFacePlane(0);
    updateFacePlane(1);
    return true;
}

int ConvexHullBuilder::addFace()
{
    faces.append(Face{1, 0, 0, 0.0f, 1.0f, 0.0f, 0.0f});
    return faces.count() - 1;
}

void ConvexHullBuilder::addHalfEdge(int vertex, int next, int face, int twin)
{
    halfEdges.append(HalfEdge{1, static_cast<int32_t>(vertex), static_cast<int32_t>(next), static_cast<int32_t>(face),
                              static_cast<int32_t>(twin)});
}

void ConvexHullBuilder::updateFacePlane(int face)
{
    Face& f = faces[face];
    f.live = 1;
    f.done = 0;
    const HalfEdge& h0 = halfEdges[f.halfEdge];
    const HalfEdge& h1 = halfEdges[h0.next];
    const HalfEdge& h2 = halfEdges[h1.next];
    const TVec3& p0 = pointOfVertex(h0.vertex);
    const TVec3 n = normalize(cross(pointOfVertex(h1.vertex) - p0, pointOfVertex(h2.vertex) - p0));
    f.nx = n.x;
    f.ny = n.y;
    f.nz = n.z;
    f.d = -dot(n, p0);
    faceStack.append(face);
}

float ConvexHullBuilder::height(int face, float x, float y, float z) const
{
    const Face& f = faces[face];
    return f.nx * x + f.ny * y + f.nz * z + f.d;
}

// The candidate highest above the face, and more than the epsilon above it; -1 when there is none.
int ConvexHullBuilder::farthestPoint(int face) const
{
    int best = -1;
    float bestHeight = 0.0f;
    const int count = candidates.count();
    const Candidate* c = candidates.data();
    for (int i = 0; i < count; i++) {
        const float h = height(face, c[i].x, c[i].y, c[i].z);
        if (h > bestHeight && h > hullEpsilon) {
            bestHeight = h;
            best = i;
        }
    }
    return best;
}

void ConvexHullBuilder::pushEdge(int h)
{
    for (int i = 0; i < edgeStack.count(); i++) {
        if (edgeStack[i] == h)
            return;
    }
    edgeStack.append(h);
}

// Splits the current face (A, B, C) at the chosen point N into the fan (A, B, N), (B, C, N), (C, A, N).
// Each split adds six half-edges and two faces, once per hull vertex: with maxPoints points the records
// stay far below what their 32-bit numbers can hold.
bool ConvexHullBuilder::splitFace()
{
    const int e = halfEdges.count();
    const int h0 = faces[currentFace].halfEdge;
    const int h1 = halfEdges[h0].next;
    const int h2 = halfEdges[h1].next;
    const int a = halfEdges[h0].vertex;
    const int b = halfEdges[h1].vertex;
    const int c = halfEdges[h2].vertex;

    const int n = hullVertices.count();
    hullVertices.append(chosenPoint);
    const int f1 = addFace();
    const int f2 = addFace();
    addHalfEdge(b, e + 1, currentFace, e + 3);
    addHalfEdge(n, h0, currentFace, e + 4);
    addHalfEdge(c, e + 3, f1, e + 5);
    addHalfEdge(n, h1, f1, e);
    addHalfEdge(a, e + 5, f2, e + 1);
    addHalfEdge(n, h2, f2, e + 2);
    halfEdges[h0].next = static_cast<int32_t>(e);
    halfEdges[h1].next = static_cast<int32_t>(e + 2);
    halfEdges[h1].face = static_cast<int32_t>(f1);
    faces[f1].halfEdge = static_cast<int32_t>(h1);
    halfEdges[h2].next = static_cast<int32_t>(e + 4);
    halfEdges[h2].face = static_cast<int32_t>(f2);
    faces[f2].halfEdge = static_cast<int32_t>(h2);

    for (int i = 0; i < candidates.count(); i++) {
        if (candidates[i].index == chosenPoint) {
            candidates.removeAt(i, false);
            break;
        }
    }

    const int face = currentFace;
    currentFace = -1;
    chosenPoint = -1;
    updateFacePlane(face);
    updateFacePlane(f1);
    updateFacePlane(f2);
    pushEdge(h0);
    pushEdge(h1);
    pushEdge(h2);
    return true;
}

// Pops edges until one whose far vertex (across it, in the neighbouring face) lies above its face.
bool ConvexHullBuilder::findConcaveEdge()
{
    while (edgeStack.count() > 0) {
        const int h = edgeStack.removeAt(edgeStack.count() - 1, false);
        const HalfEdge& edge = halfEdges[h];
        if (!edge.live)
            continue;
        const int across = halfEdges[halfEdges[halfEdges[edge.twin].next].next].vertex;
        const TVec3& q = pointOfVertex(across);
        if (height(edge.face, q.x, q.y, q.z) > concaveEpsilon * scale) {
            flipEdgeIndex = h;
            return true;
        }
    }
    return false;
}

// A flip would join P and Q, the vertices across edge h; when they are the same vertex or already joined,
// the flip would leave two edges between them and the mesh would no longer be a closed surface. (On
// exact input that cannot happen; with ties and rounding it can, and the build then fails.)
bool ConvexHullBuilder::canFlip(int h) const
{
    const int t = halfEdges[h].twin;
    const int p = halfEdges[halfEdges[halfEdges[h].next].next].vertex;
    const int tb = halfEdges[halfEdges[t].next].next;
    const int q = halfEdges[tb].vertex;
    if (p == q)
        return false;
    // Around q: each half-edge starting at q, by the next of its twin.
    int around = tb;
    for (int steps = 0; steps < halfEdges.count(); steps++) {
        if (halfEdges[halfEdges[around].next].vertex == p)
            return false;
        around = halfEdges[halfEdges[around].twin].next;
        if (around == tb)
            return true;
    }
    return false;
}

// Faces F = (A, B, P) and G = (B, A, Q) sharing edge AB become F = (Q, P, A) and G = (P, Q, B).
void ConvexHullBuilder::flipEdge(int h)
{
    const int t = halfEdges[h].twin;
    const int ha = halfEdges[h].next;
    const int hb = halfEdges[ha].next;
    const int ta = halfEdges[t].next;
    const int tb = halfEdges[ta].next;
    const int f = halfEdges[h].face;
    const int g = halfEdges[t].face;
    const int32_t p = halfEdges[hb].vertex;
    const int32_t q = halfEdges[tb].vertex;

    halfEdges[h].vertex = q;
    halfEdges[h].next = static_cast<int32_t>(hb);
    halfEdges[hb].next = static_cast<int32_t>(ta);
    halfEdges[ta].next = static_cast<int32_t>(h);
    halfEdges[ta].face = static_cast<int32_t>(f);
    faces[f].halfEdge = static_cast<int32_t>(h);

    halfEdges[t].vertex = p;
    halfEdges[t].next = static_cast<int32_t>(tb);
    halfEdges[tb].next = static_cast<int32_t>(ha);
    halfEdges[ha].next = static_cast<int32_t>(t);
    halfEdges[ha].face = static_cast<int32_t>(g);
    faces[g].halfEdge = static_cast<int32_t>(t);

    updateFacePlane(f);
    updateFacePlane(g);
    pushEdge(hb);
    pushEdge(ta);
    pushEdge(ha);
    pushEdge(tb);
}

bool ConvexHullBuilder::run()
{
    while (faceStack.count() > 0) {
        const int face = faceStack.removeAt(faceStack.count() - 1, false);
        if (!faces[face].live || faces[face].done)
            continue;
        const int best = farthestPoint(face);
        if (best < 0) {
            faces[face].done = 1;
            continue;
        }
        currentFace = face;
        chosenPoint = candidates[best].index;
        if (!splitFace())
            return false;
        // Float input that is nearly coplanar could flip the same edges back and forth forever.
        const int flipBudget = flipsPerFace * faces.count();
        int flips = 0;
        while (findConcaveEdge()) {
            if (++flips > flipBudget || !canFlip(flipEdgeIndex))
                return false;
            flipEdge(flipEdgeIndex);
        }
    }
    return isConvex();
}

// The remaining candidates lie at most the epsilon above every face, since each face was searched after
// its last change. The hull's own vertices must too: flips are local, and with ties and rounding a fold
// can pass every edge test.
bool ConvexHullBuilder::isConvex() const
{
    // The vertices packed by coordinate, so that the test of one face against all of them vectorises.
    const int count = hullVertices.count();
    TArray<float, 256> xs, ys, zs;
    xs.resize(count);
    ys.resize(count);
    zs.resize(count);
    for (int v = 0; v < count; v++) {
        const TVec3& p = pointOfVertex(v);
        xs[v] = p.x;
        ys[v] = p.y;
        zs[v] = p.z;
    }
    const float* x = xs.data();
    const float* y = ys.data();
    const float* z = zs.data();
    for (int f = 0; f < faces.count(); f++) {
        const Face& face = faces[f];
        int above = 0;
        for (int v = 0; v < count; v++)
            above |= !(face.nx * x[v] + face.ny * y[v] + face.nz * z[v] + face.d <= hullEpsilon);
        if (above)
            return false;
    }
    return true;
}

void ConvexHullBuilder::output(TArray<TVec3, 128>& vertices, TArray<int, 128>& sourceIndices,
                               TArray<int, 256>& triangles) const
{
    // Each hull vertex is a different point, so its number is its index in the output.
    for (int i = 0; i < hullVertices.count(); i++) {
        sourceIndices.append(hullVertices[i]);
        vertices.append(points[hullVertices[i]]);
    }
    for (int i = 0; i < faces.count(); i++) {
        const int h0 = faces[i].halfEdge;
        const int h1 = halfEdges[h0].next;
        const int h2 = halfEdges[h1].next;
        triangles.append(halfEdges[h0].vertex);
        triangles.append(halfEdges[h1].vertex);
        triangles.append(halfEdges[h2].vertex);
    }
}

} // namespace

TConvexHull::TConvexHull(const TArray<TVec3>& points)
{
    build(points.data(), points.count());
}

TConvexHull::TConvexHull(const TVec3* points, int count)
{
    build(points, count);
}

bool TConvexHull::build(const TVec3* points, int count)
{
    mVertices.clear();
    mSourceIndices.clear();
    mTriangles.clear();
    ConvexHullBuilder builder;
    if (!builder.init(points, count) || !builder.run())
        return false;
    builder.output(mVertices, mSourceIndices, mTriangles);
    return true;
}
