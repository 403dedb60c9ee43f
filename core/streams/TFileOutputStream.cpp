/*
 * Wraps one C file handle as an output stream. Bytes pass from the stream's own buffer to the C
 * runtime's and then to the system, so close and sync empty them in that order and combine the
 * outcome of each stage into one result.
 */
#include "core/streams/TFileOutputStream.h"

#include "core/files/FileSystem.h"

#include <cstdint>
#include <sys/types.h>
#include <unistd.h>

TFileOutputStream::TFileOutputStream()
    : TOutputStream(1)
{
}

TFileOutputStream::TFileOutputStream(const char* path, bool append)
    : TOutputStream(1)
{
    open(path, append);
}

TFileOutputStream::~TFileOutputStream()
{
    close();
}

bool TFileOutputStream::open(const char* path, bool append)
{
    // Must come before the path is stored, since closing an open file clears mPath.
    close();
    mPath = path;
    resetByteCount();
    const TString normalized = normalizePath(mPath);
    if (normalized.length() > 0)
        mFile = std::fopen(normalized.c_str(), append ? "ab" : "wb");
    return mFile != nullptr;
}

bool TFileOutputStream::close()
{
    if (!mFile)
        return true;
    bool stored = flush();
    // fclose writes out the C runtime's buffer: a full disk shows here.
    stored = std::ferror(mFile) == 0 && stored;
    // fclose stands left of the && so that it runs even after an earlier failure; the other way
    // round, the handle would be dropped without being closed.
    stored = std::fclose(mFile) == 0 && stored;
    mFile = nullptr;
    mPath = "";
    return stored;
}

bool TFileOutputStream::sync()
{
    if (!mFile)
        return false;
    // fsync covers only what the system has received, so both buffers are emptied first.
    const bool stored = flush() && std::fflush(mFile) == 0 && std::ferror(mFile) == 0;
    return fsync(fileno(mFile)) == 0 && stored;
}

bool TFileOutputStream::isOpen() const
{
    return mFile != nullptr;
}

int32_t TFileOutputStream::tell()
{
    if (!mFile)
        return -1;
    const off_t position = ftello(mFile);
    if (position < 0 || position > INT32_MAX)
        return -1;
    return int32_t(position);
}

TString TFileOutputStream::path() const
{
    return mPath;
}

bool TFileOutputStream::write(const void* data, uint64_t size)
{
    if (!mFile)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint64_t done = 0;
    while (done < size) {
        const size_t count = std::fwrite(bytes + done, 1, size_t(size - done), mFile);
        if (count == 0)
            return false;
        done += count;
    }
    return true;
}
