/*
 * Reads a scrambled file front to back and unscrambles each piece in the caller's buffer. The
 * unscrambling depends on the file offset, so mPosition must advance by exactly the bytes read;
 * open sets it to 0 and readAvailable, which read also goes through, moves it.
 */
#include "core/streams/EncryptedFileInputStream.h"

#include "core/system/Assert.h"
#include "core/files/FileSystem.h"

#include <climits>

TString scrambledTwinPath(const TString& plainPath)
{
    return plainPath + ".bve";
}

EncryptedFileInputStream::EncryptedFileInputStream()
    : TInputStream(1)
{
}

EncryptedFileInputStream::EncryptedFileInputStream(const char* path, const ScrambleKey& key)
    : TInputStream(1)
{
    open(path, key);
}

EncryptedFileInputStream::~EncryptedFileInputStream()
{
    close();
}

bool EncryptedFileInputStream::open(const char* path, const ScrambleKey& key)
{
    TASSERT(path != nullptr);
    close();
    mPath = path;
    mKey = key;
    mPosition = 0;
    resetByteCount();
    const TString normalized = normalizePath(mPath);
    if (normalized.length() > 0)
        mFile = std::fopen(normalized.c_str(), "rb");
    return mFile != nullptr;
}

void EncryptedFileInputStream::close()
{
    // After a failed open there is no file, so this returns early and the path stays readable.
    if (!mFile)
        return;
    std::fclose(mFile);
    mFile = nullptr;
    mPath = "";
    mPosition = 0;
}

int32_t EncryptedFileInputStream::size()
{
    if (!mFile)
        return -1;
    // Measuring moves the file pointer to the end and back; without the return, the next read
    // would no longer match mPosition.
    const long here = std::ftell(mFile);
    if (here < 0 || std::fseek(mFile, 0, SEEK_END) != 0)
        return -1;
    const long length = std::ftell(mFile);
    if (std::fseek(mFile, here, SEEK_SET) != 0 || length < 0 || length > INT32_MAX)
        return -1;
    return static_cast<int32_t>(length);
}

bool EncryptedFileInputStream::eof()
{
    return !mFile || std::feof(mFile) != 0;
}

bool EncryptedFileInputStream::read(void* buffer, uint64_t size)
{
    return mFile && readAvailable(buffer, size) == size;
}

uint64_t EncryptedFileInputStream::readAvailable(void* buffer, uint64_t size)
{
    if (!mFile)
        return 0;
    char* bytes = static_cast<char*>(buffer);
    uint64_t done = 0;
    while (done < size) {
        const size_t k = std::fread(bytes + done, 1, size - done, mFile);
        if (k == 0)
            break;
        // Uses the offset before it advances: after a first read of 10 bytes, the next piece is
        // unscrambled from offset 10, so how reads are split does not change the result.
        unscrambleBuffer(bytes + done, mPosition, k, mKey);
        mPosition += k;
        done += k;
    }
    return done;
}
