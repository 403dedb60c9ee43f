// core/files/LevelFile.cpp
#include "core/files/LevelFile.h"

#include "core/data/LevelAccount.h"
#include "core/files/FileSystem.h"
#include "core/system/Print.h"

#include <sys/stat.h>

namespace {

constexpr int64_t MB = int64_t(1) << 20;

// Each bound is far past the largest file of its kind the game ships or a level author makes, and small
// enough that reading one costs a frame a fraction of a second and the game little memory.
const LevelFileRule rules[int(LevelFileKind::Count)] = {
    // 250,000 entities (the document's bound) at about 130 bytes each.
    {"a level XML", 32 * MB, false},
    {"a prefab", 32 * MB, false},
    // Hand-written code: the largest scripts are a few hundred kilobytes.
    {"a script", 4 * MB, false},
    // Every chunk is bounded by itself as well; this leaves room for many models of 256^3 cells.
    {"a .vox model", 256 * MB, false},
    // The largest fonts, with every script of the world, take some tens of megabytes.
    {"a font", 32 * MB, false},
    // A float cube of 1,024 texels a side with all its levels (128 MB), and its headers.
    {"a sky map", 129 * MB, true},
    // The path reader's 4,000,000 samples of 20 bytes and the 16-byte header.
    {"a path file", 16 + 20 * int64_t(4000000), false},
    // Compressed scene data: a quick save of a level at the scene's 100,000,000 cells stays below this.
    {"a scene file", 512 * MB, false},
    {"a character", 64 * MB, false},
    {"a mesh", 64 * MB, false},
    // A PNG of 4,096 x 4,096 texels of 16-bit RGBA stored raw; a JPEG of that size is far smaller.
    {"an image", 128 * MB, true},
    // A WAV of the mixer's longest sound (60 s) at 96,000 Hz, stereo, 16 bits (22 MB) with 1 MB past its
    // samples; an Ogg of that length is far smaller.
    {"a sound", 32 * MB, true},
    // An hour of stereo at 500 kbit/s, above what an encoder makes at its highest quality. It is read a
    // piece at a time as it plays, so the bound is there for the files no author makes.
    {"a music file", 256 * MB, true},
};

// The length of the regular file at path; -1 when there is none.
int64_t regularFileLength(const TString& path)
{
    const TString normalized = normalizePath(path);
    struct stat status;
    if (normalized.length() == 0 || ::stat(normalized.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    return int64_t(status.st_size);
}

} // namespace

const LevelFileRule& levelFileRule(LevelFileKind kind)
{
    return rules[int(kind)];
}

bool LevelFile::open(LevelFileKind kind, const TString& path)
{
    close();
    mPath = path;
    mRefusal = TString();
    const LevelFileRule& rule = levelFileRule(kind);
    TString found = path;
    int64_t length = regularFileLength(path);
    if (length < 0 && rule.scrambledTwin) {
        found = scrambledTwinPath(path);
        length = regularFileLength(found);
    }
    if (length < 0)
        return false;
    if (length > rule.maxBytes) {
        mRefusal = "Refused " + found + ": the file holds " + TString::fromMegabytes(length, TString::Rounding::Up) +
                   ", more than " + rule.name + " may (" +
                   TString::fromMegabytes(rule.maxBytes, TString::Rounding::Down) + ")";
        printText("Error: " + mRefusal + "\n");
        return false;
    }
    if (found == path ? !mPlain.open(path.c_str()) : !mTwin.open(found.c_str()))
        return false;
    mIn = found == path ? static_cast<TInputStream*>(&mPlain) : static_cast<TInputStream*>(&mTwin);
    mSize = length;
    mPosition = 0;
    resetByteCount();
    return true;
}

bool LevelFile::exists(LevelFileKind kind, const TString& path)
{
    return regularFileLength(path) >= 0 ||
           (levelFileRule(kind).scrambledTwin && regularFileLength(scrambledTwinPath(path)) >= 0);
}

void LevelFile::close()
{
    mPlain.close();
    mTwin.close();
    mIn = nullptr;
    mSize = 0;
    mPosition = 0;
}

bool LevelFile::rewind()
{
    if (!mIn)
        return false;
    const bool back = mIn == &mTwin ? mTwin.open(mTwin.path().c_str()) : mPlain.seek(0);
    if (!back) {
        close();
        return false;
    }
    mPosition = 0;
    resetByteCount();
    return true;
}

bool LevelFile::skipBytes(uint64_t count)
{
    if (!mIn || count > uint64_t(remaining()))
        return false;
    // The twin unscrambles by position, so it is read through; a plain file seeks.
    if (mIn == &mTwin || mPosition + int64_t(count) > INT32_MAX)
        return skip(count);
    if (!mPlain.seek(int32_t(mPosition + int64_t(count))))
        return false;
    mPosition += int64_t(count);
    return true;
}

bool LevelFile::eof()
{
    return !mIn || mPosition >= mSize;
}

bool LevelFile::read(void* buffer, uint64_t size)
{
    if (!mIn || size > uint64_t(remaining()))
        return false;
    const uint64_t got = mIn->readAvailable(buffer, size);
    mPosition += int64_t(got);
    return got == size;
}

uint64_t LevelFile::readAvailable(void* buffer, uint64_t size)
{
    if (!mIn)
        return 0;
    const uint64_t wanted = size < uint64_t(remaining()) ? size : uint64_t(remaining());
    const uint64_t got = wanted > 0 ? mIn->readAvailable(buffer, wanted) : 0;
    mPosition += int64_t(got);
    return got;
}

LevelFileBytes::~LevelFileBytes()
{
    release();
}

void LevelFileBytes::release()
{
    if (mAccount)
        mAccount->releaseFrom(mSerial, LevelAccount::Held::Files, mCharged);
    mAccount = nullptr;
    mSerial = -1;
    mCharged = 0;
    mBytes.clear();
}

bool readLevelFile(LevelFileKind kind, const TString& path, LevelFileBytes& out, LevelAccount* account)
{
    out.release();
    LevelFile file;
    if (!file.open(kind, path))
        return false;
    const int64_t size = file.size();
    if (account) {
        if (!account->charge(LevelAccount::Held::Files, size, "A level file"))
            return false;
        out.mAccount = account;
        out.mSerial = account->levelSerial();
        out.mCharged = size;
    }
    if (!out.mBytes.resize(uint64_t(size)) || (size > 0 && !file.read(out.mBytes.data(), uint64_t(size)))) {
        printText("Error: Could not read " + path + " (" + TString::fromMegabytes(size) + ")\n");
        out.release();
        return false;
    }
    return true;
}
