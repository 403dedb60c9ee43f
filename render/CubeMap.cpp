#include "render/CubeMap.h"

#include "core/data/LevelAccount.h"
#include "core/files/FileSystem.h"
#include "core/files/LevelFile.h"
#include "core/memory/Memory.h"
#include "core/system/Print.h"
#include "core/text/TString.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t ddsMagic = 0x20534444;      // "DDS "
constexpr uint32_t dx10Code = 0x30315844;      // "DX10"
constexpr uint32_t legacyFloatRgba = 116;      // the older code of 32-bit float RGBA
constexpr uint32_t fourCcPresent = 4;          // pixel-format flag
constexpr uint32_t dx10FormatRgba32f = 2;
constexpr uint64_t headerSize = 128;           // magic and header
constexpr uint64_t dx10HeaderSize = 20;
constexpr uint64_t texelBytes = 16;

// File face j goes to this GL face: the two Z faces change places.
constexpr GLenum glFaceOf[6] = {GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X,
                                GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
                                GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, GL_TEXTURE_CUBE_MAP_POSITIVE_Z};

uint32_t readU32(const uint8_t* bytes)
{
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

// One channel of a texel times its tint. A colour that is not a number would spread through every pass
// that lights with the sky, so it counts as black; the bound keeps sums and mixes of texels finite.
float tintedChannel(const uint8_t* bytes, float tint)
{
    float value;
    std::memcpy(&value, bytes, 4);
    value *= tint;
    return std::isfinite(value) ? std::fmin(std::fmax(value, -1e30f), 1e30f) : 0.0f;
}

// Levels a face of this side can have: floor(log2(side)) + 1.
uint32_t fullChainLength(uint32_t side)
{
    uint32_t levels = 1;
    while (side > 1) {
        side /= 2;
        levels++;
    }
    return levels;
}

// Direction from the cube's centre to texel centre (u, v) of file face j.
TVec3 faceDirection(int face, float u, float v)
{
    switch (face) {
    case 0: return TVec3(1.0f, -v, u);
    case 1: return TVec3(-1.0f, -v, -u);
    case 2: return TVec3(u, 1.0f, -v);
    case 3: return TVec3(u, -1.0f, v);
    case 4: return TVec3(u, -v, -1.0f);
    default: return TVec3(u, -v, 1.0f);
    }
}

} // namespace

CubeMap::CubeMap(bool withGl)
{
    createTexture(withGl);
}

CubeMap::~CubeMap()
{
    releaseCharge();
    if (texture != 0) {
        const GLuint name = texture;
        glDeleteTextures(1, &name);
    }
    for (float*& copy : faceCopies) {
        memFree(copy);
        copy = nullptr;
    }
}

void CubeMap::createTexture(bool withGl)
{
    if (texture != 0 || !withGl)
        return;
    GLuint name = 0;
    glActiveTexture(GL_TEXTURE0);
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_CUBE_MAP, name);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    texture = name;
}

void CubeMap::releaseCharge()
{
    if (mAccount)
        mAccount->releaseFrom(mChargeSerial, LevelAccount::Held::Files, mCharged);
    mAccount = nullptr;
    mChargeSerial = -1;
    mCharged = 0;
}

bool CubeMap::load(const TString& path, const TVec3& tint, bool withGl, LevelAccount* account)
{
    // The file, or its scrambled twin when only that exists; one past the bound for sky maps is refused
    // unread, with its own line. Its bytes are on the account while they are read.
    LevelFileBytes file;
    if (!readLevelFile(LevelFileKind::SkyMap, path, file, account)) {
        if (!isFile(path) && !isFile(scrambledTwinPath(path)))
            printText("Could not find: " + path + "\n");
        return false;
    }
    if (file.size() == 0) {
        printText("Could not find: " + path + "\n");
        return false;
    }
    // The texels the map will hold, charged before anything changes so that a refusal leaves it as it was.
    const int64_t texels = int64_t(file.size());
    if (account && !account->charge(LevelAccount::Held::Files, texels, "A sky map"))
        return false;
    if (!loadData(file.data(), file.size(), path, tint, withGl)) {
        if (account)
            account->release(LevelAccount::Held::Files, texels);
        return false;
    }
    releaseCharge();
    if (account) {
        mAccount = account;
        mChargeSerial = account->levelSerial();
        mCharged = texels;
    }
    return true;
}

bool CubeMap::loadData(const uint8_t* bytes, uint64_t size, const TString& path, const TVec3& tint, bool withGl)
{
    // Every check comes before anything is freed or uploaded, so a failed load changes nothing.
    if (size < headerSize || readU32(bytes) != ddsMagic) {
        printText("Not a DDS file: " + path + "\n");
        return false;
    }
    const uint32_t fourCc = readU32(bytes + 84);
    const bool fourCcFlag = (readU32(bytes + 80) & fourCcPresent) != 0;
    uint64_t dataOffset = headerSize;
    if (fourCc == dx10Code && fourCcFlag) {
        if (size < headerSize + dx10HeaderSize) {
            printText("Not a DDS file: " + path + "\n");
            return false;
        }
        if (readU32(bytes + headerSize) != dx10FormatRgba32f) {
            printText("Not in RGBA32F format: " + path + "\n");
            return false;
        }
        dataOffset += dx10HeaderSize;
    } else if (fourCc != legacyFloatRgba) {
        printText("Only DX10 pixel format is supported: " + path + "\n");
        return false;
    }

    // The sizes come from the file: a side the GL cannot hold, or a file shorter than its levels, would
    // read past the data or ask for a giant allocation; levels past the full chain would be rejected.
    createTexture(withGl);
    uint32_t maxSide = headlessMaxSide;
    if (texture != 0) {
        GLint most = 0;
        glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &most);
        maxSide = most > 0 ? uint32_t(most) : 1;
    }
    const uint32_t width = readU32(bytes + 16);
    if (width == 0 || width > maxSide) {
        printText("Not a DDS file: " + path + "\n");
        return false;
    }
    uint32_t levels = readU32(bytes + 28);
    if (levels > fullChainLength(width))
        levels = fullChainLength(width);
    uint64_t faceBytes = 0;
    for (uint32_t k = 0, s = width; k < levels; k++, s /= 2)
        faceBytes += uint64_t(s) * s * texelBytes;
    if (size - dataOffset < 6 * faceBytes) {
        printText("Not a DDS file: " + path + "\n");
        return false;
    }
    // The largest level in RGB floats; with levels to read, the file holds more than this.
    float* image = nullptr;
    if (levels > 0)
        image = static_cast<float*>(memAlloc(uint64_t(width) * width * 3 * sizeof(float)));
    if (levels > 0 && image == nullptr) {
        printText("Not a DDS file: " + path + "\n");
        return false;
    }

    // Copies that no level of side 2 fills stay black.
    faceCopySize = 2;
    for (float*& copy : faceCopies) {
        memFree(copy);
        const uint64_t copyBytes = uint64_t(faceCopySize) * faceCopySize * 3 * sizeof(float);
        copy = static_cast<float*>(memAlloc(copyBytes));
        std::memset(copy, 0, copyBytes);
    }
    if (texture != 0) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // A file with fewer levels than the full chain would otherwise leave the map incomplete (black).
        if (levels > 0) {
            glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BASE_LEVEL, 0);
            glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, GLint(levels) - 1);
        }
    }

    const uint8_t* texel = bytes + dataOffset;
    float brightest = 0.0f;
    for (int face = 0; face < 6; face++) {
        const bool mirrored = face != 2 && face != 3;
        for (uint32_t k = 0, s = width; k < levels; k++, s /= 2) {
            for (uint32_t l = 0; l < s; l++) {
                for (uint32_t m = 0; m < s; m++, texel += texelBytes) {
                    const float r = tintedChannel(texel, tint.x);
                    const float g = tintedChannel(texel + 4, tint.y);
                    const float b = tintedChannel(texel + 8, tint.z);
                    const uint64_t row = mirrored ? l : s - 1 - l;
                    const uint64_t column = mirrored ? s - 1 - m : m;
                    float* out = image + 3 * (row * s + column);
                    out[0] = r;
                    out[1] = g;
                    out[2] = b;
                    // Strictly greater: ties keep the earlier texel.
                    if (k == 0 && r + g + b > brightest) {
                        brightest = r + g + b;
                        sunColor = TColor(r, g, b, 1.0f);
                        sunDirection = faceDirection(face, float(2 * m + 1) / float(s) - 1.0f,
                                                     float(2 * l + 1) / float(s) - 1.0f);
                    }
                }
            }
            if (texture != 0)
                glTexImage2D(glFaceOf[face], GLint(k), GL_RGB32F, GLsizei(s), GLsizei(s), 0, GL_RGB, GL_FLOAT, image);
            if (s == uint32_t(faceCopySize))
                std::memcpy(faceCopies[face], image, uint64_t(s) * s * 3 * sizeof(float));
        }
    }
    memFree(image);

    const float lengthSq = lengthSquared(sunDirection);
    sunDirection = lengthSq > 0.0f && std::isfinite(lengthSq) ? sunDirection * (1.0f / std::sqrt(lengthSq))
                                                               : TVec3(0.0f, 0.0f, 1.0f);
    return true;
}

TVec4 CubeMap::sample(const TVec3& direction) const
{
    const TVec4 black(0.0f, 0.0f, 0.0f, 1.0f);
    const float ax = std::fabs(direction.x), ay = std::fabs(direction.y), az = std::fabs(direction.z);
    if (faceCopies[0] == nullptr || !std::isfinite(ax + ay + az) || ax + ay + az == 0.0f)
        return black;

    // Only a strictly largest X or Y wins; every tie goes to Z, and a Z of 0 that won a tie of X and Y
    // falls back to them rather than divide by zero.
    int axis = 2;
    if (ax > ay && ax > az)
        axis = 0;
    else if (ay > ax && ay > az)
        axis = 1;
    else if (az == 0.0f)
        axis = ax >= ay ? 0 : 1;
    const float major = axis == 0 ? ax : (axis == 1 ? ay : az);
    const float x = direction.x / major, y = direction.y / major, z = direction.z / major;
    int face;
    float s, t;
    if (axis == 0) {
        face = x > 0.0f ? 0 : 1;
        s = x > 0.0f ? z : -z;
        t = -y;
    } else if (axis == 1) {
        face = y > 0.0f ? 2 : 3;
        s = x;
        t = y > 0.0f ? -z : z;
    } else {
        face = z >= 0.0f ? 5 : 4;
        s = z >= 0.0f ? x : -x;
        t = -y;
    }

    const int n = faceCopySize;
    const float a = std::fmin(std::fmax(float(n) * (s + 1.0f) * 0.5f, 0.0f), float(n));
    const float b = std::fmin(std::fmax(float(n) * (t + 1.0f) * 0.5f, 0.0f), float(n));
    const int c0 = std::min(int(std::floor(a)), n - 1), c1 = std::min(int(std::ceil(a)), n - 1);
    const int r0 = std::min(int(std::floor(b)), n - 1), r1 = std::min(int(std::ceil(b)), n - 1);
    const float fa = a - float(c0), fb = b - float(r0);
    const float* copy = faceCopies[face];
    TVec4 result = black;
    float* channels[3] = {&result.x, &result.y, &result.z};
    for (int c = 0; c < 3; c++) {
        const float top = (1.0f - fa) * copy[3 * (r0 * n + c0) + c] + fa * copy[3 * (r0 * n + c1) + c];
        const float bottom = (1.0f - fa) * copy[3 * (r1 * n + c0) + c] + fa * copy[3 * (r1 * n + c1) + c];
        *channels[c] = top * (1.0f - fb) + bottom * fb;
    }
    return result;
}
