// voxel/ObjMesh.cpp
#include "voxel/ObjMesh.h"

#include "core/files/LevelFile.h"
#include "core/system/Print.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The values double as subscripts of a corner's indices array, so they must stay 0 to 2.
enum ObjKind : int { kindPosition = 0, kindNormal = 1, kindTexCoord = 2 };

// True when text is a whole decimal number (with an optional sign) that fits 32 bits.
bool parseInteger(const char* text, int length, long& out)
{
    // At most 15 characters, so that the text and its closing zero fit the 16-byte buffer.
    if (length <= 0 || length > 15)
        return false;
    char buffer[16];
    std::memcpy(buffer, text, size_t(length));
    buffer[length] = 0;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an older error would reject a good
    // number.
    errno = 0;
    out = std::strtol(buffer, &end, 10);
    // The end test rejects trailing text: "12a" stops after two characters. Where long has 64 bits
    // the range comparison catches values beyond 32 bits; where it has 32, errno does.
    return end == buffer + length && errno == 0 && out >= INT32_MIN && out <= INT32_MAX;
}

// True when every token from first on is a number (atof would read anything else as 0).
bool tokensAreNumbers(const TString& line, int first, int count)
{
    for (int i = first; i < first + count; i++) {
        const TString token = line.token(i);
        char* end = nullptr;
        std::strtof(token.c_str(), &end);
        // An empty token needs its own test, since strtof then stops at its start, which is also
        // its end.
        if (token.length() == 0 || end != token.c_str() + token.length())
            return false;
    }
    return true;
}

} // namespace

bool ObjMesh::load(const TString& path, float newScale)
{
    LevelFile file;
    if (!file.open(LevelFileKind::Mesh, path)) {
        if (!file.refused())
            printText("Could not open OBJ file " + path + "\n");
        return false;
    }
    return read(file, path, newScale);
}

bool ObjMesh::read(TInputStream& in, const TString& name, float newScale)
{
    // The out arrays are not cleared here: build replaces them, and only when a face was read.
    scale = newScale;
    vertices.clear();
    vertexMap.clear();
    faceCorners.clear();
    positions.clear();
    normals.clear();
    texCoords.clear();
    int kinds[3];
    int kindCount = 0;
    // Notes a kind the first time it is listed, so kinds never exceeds three entries. A file
    // listing v, vt, vn gives {0, 2, 1}, and the second number of a corner then goes to
    // indices[2].
    auto see = [&](int kind) {
        for (int i = 0; i < kindCount; i++)
            if (kinds[i] == kind)
                return;
        kinds[kindCount++] = kind;
    };

    bool intact = true;
    int lineNumber = 0;
    while (!in.eof() && !in.error()) {
        const TString line = in.readLine();
        lineNumber++;
        const TString key = line.token(0);
        bool damaged = false;
        if (key == "v" || key == "vn") {
            const TVec3 value(line.token(1).toFloat(), line.token(2).toFloat(), line.token(3).toFloat());
            damaged = !tokensAreNumbers(line, 1, 3);
            // A damaged element is kept as read so that the indices of the later ones stay right.
            if (key == "v") {
                see(kindPosition);
                positions.append(value);
            } else {
                see(kindNormal);
                normals.append(value);
            }
        } else if (key == "vt") {
            see(kindTexCoord);
            texCoords.append(TVec2(line.token(1).toFloat(), line.token(2).toFloat()));
            damaged = !tokensAreNumbers(line, 1, 2);
        } else if (key == "f") {
            const int cornerCount = line.tokenCount() - 1;
            damaged = cornerCount < 3;
            for (int c = 0; c < cornerCount; c++) {
                const TString corner = line.token(c + 1);
                const char* text = corner.c_str();
                const int length = corner.length();
                int32_t indices[3] = {-1, -1, -1}; // by kind
                int start = 0;
                // With start equal to length one more, empty number is still read: "5/" gives "5"
                // and then a missing index, while "5" alone stops after the first.
                for (int k = 0; k < 3 && start <= length; k++) {
                    // The third number runs to the end of the corner.
                    int end = start;
                    while (k < 2 && end < length && text[end] != '/')
                        end++;
                    // Surplus parts thus stay in the third number: "1/2/3/4" leaves "3/4", which
                    // parseInteger rejects once three kinds are listed.
                    if (k == 2)
                        end = length;
                    // A number with no listed kind to belong to is skipped without marking the
                    // line damaged.
                    if (k < kindCount) {
                        const int kind = kinds[k];
                        // Counts only what was read so far, so a face that refers to an element
                        // further down the file is damaged.
                        const int listed = kind == kindPosition ? positions.count()
                                         : kind == kindNormal   ? normals.count()
                                                                : texCoords.count();
                        long number = 0;
                        if (end == start) {
                            // An empty number is a missing index, which only a position may not be.
                            damaged |= kind == kindPosition;
                        } else if (!parseInteger(text + start, end - start, number) || number < 1 || number > listed) {
                            damaged = true;
                        } else {
                            indices[kind] = int32_t(number - 1);
                        }
                    }
                    start = end + 1;
                }
                ObjVertexKey cornerKey;
                cornerKey.v = indices[kindPosition];
                cornerKey.vn = indices[kindNormal];
                cornerKey.vt = indices[kindTexCoord];
                bool existed = false;
                // The value offered is the position the vertex would get in vertices. A corner
                // seen before keeps its first value, so equal corners share one vertex.
                auto* pair = vertexMap.insert({cornerKey, vertices.count()}, existed);
                // Without a map entry the corner has no index, so reading stops here and the final
                // build is skipped.
                if (!pair)
                    return false;
                if (!existed) {
                    ObjVertex& vertex = vertices.add();
                    vertex.v = cornerKey.v;
                    vertex.vn = cornerKey.vn;
                    vertex.vt = cornerKey.vt;
                    vertex.index = pair->value;
                }
                faceCorners.append(pair->value);
            }
            // Closes the face even when it is damaged, so its corners cannot run into the next
            // face.
            faceCorners.append(-1);
        } else if (key == "o") {
            // Builds everything so far, not just the last object; nothing is reset, as indices
            // count from the start of the file. The build at the end replaces this result.
            build();
        }
        if (damaged) {
            printText("Damaged line " + TString() + lineNumber + " in OBJ file " + name + ": " + line + "\n");
            intact = false;
        }
    }
    build();
    return intact;
}

void ObjMesh::build()
{
    if (faceCorners.empty())
        return;
    printText(TString() + positions.count() + " " + normals.count() + " " + texCoords.count() + "\n");

    const bool withNormals = !normals.empty();
    outPositions.clear();
    outNormals.clear();
    outIndices.clear();
    // One output element per vertex, in the same order, also for missing indices: the values in
    // faceCorners then serve directly as indices into outPositions and outNormals.
    for (const ObjVertex& vertex : vertices) {
        // Indices are checked as they are read; the ranges are checked again because build is public.
        const bool hasPosition = vertex.v >= 0 && vertex.v < positions.count();
        outPositions.append(hasPosition ? positions[vertex.v] * scale + offset : offset);
        if (withNormals)
            outNormals.append(vertex.vn >= 0 && vertex.vn < normals.count() ? normals[vertex.vn] : TVec3());
    }
    int faceStart = 0;
    for (int i = 0; i < faceCorners.count(); i++) {
        if (faceCorners[i] != -1)
            continue;
        // Fan around the face's first corner: n corners give n - 2 triangles, and fewer than three
        // give none. With faceCorners 4, 5, 6, 7, -1 the loop runs for corner 2 and 3 and appends
        // 4 5 6 and 4 6 7.
        for (int corner = faceStart + 2; corner < i; corner++) {
            outIndices.append(faceCorners[faceStart]);
            outIndices.append(faceCorners[corner - 1]);
            outIndices.append(faceCorners[corner]);
        }
        faceStart = i + 1;
    }
}
