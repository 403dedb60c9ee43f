/*
 * Wraps one C file handle as an input stream. The handle is null whenever no file is open, and
 * each method tests it first, so a failed open needs no separate state. read is built on
 * readAvailable, which does the actual fetching.
 */
#include "core/streams/TFileInputStream.h"

#include "core/files/FileSystem.h"

#include <cstdint>
#include <sys/types.h>

TFileInputStream::TFileInputStream()
    : TInputStream(1)
{
}

TFileInputStream::TFileInputStream(const char* path)
    : TInputStream(1)
{
    open(path);
}

TFileInputStream::~TFileInputStream()
{
    close();
}

bool TFileInputStream::open(const char* path)
{
    // Must come before the path is stored, since closing an open file clears mPath.
    close();
    mPath = path;
    resetByteCount();
    const TString normalized = normalizePath(mPath);
    if (normalized.length() > 0)
        mFile = std::fopen(normalized.c_str(), "rb");
    return mFile != nullptr;
}

void TFileInputStream::close()
{
    if (!mFile)
        return;
    std::fclose(mFile);
    mFile = nullptr;
    mPath = "";
}

bool TFileInputStream::isOpen() const
{
    return mFile != nullptr;
}

int32_t TFileInputStream::size()
{
    if (!mFile)
        return -1;
    // Measures by seeking to the end and back. A successful seek also clears the end-of-file
    // indicator, so eof answers false afterwards until another read runs into the end.
    const off_t position = ftello(mFile);
    if (position < 0 || fseeko(mFile, 0, SEEK_END) != 0)
        return -1;
    const off_t length = ftello(mFile);
    if (fseeko(mFile, position, SEEK_SET) != 0 || length < 0 || length > INT32_MAX)
        return -1;
    return int32_t(length);
}

TString TFileInputStream::path() const
{
    return mPath;
}

bool TFileInputStream::seek(int32_t offset)
{
    return mFile && offset >= 0 && fseeko(mFile, off_t(offset), SEEK_SET) == 0;
}

bool TFileInputStream::eof()
{
    return !mFile || std::feof(mFile) != 0;
}

bool TFileInputStream::read(void* buffer, uint64_t size)
{
    return mFile && readAvailable(buffer, size) == size;
}

uint64_t TFileInputStream::readAvailable(void* buffer, uint64_t size)
{
    if (!mFile)
        return 0;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < size) {
        const size_t count = std::fread(bytes + done, 1, size_t(size - done), mFile);
        // A short count only makes the loop ask for the rest; zero means the end or an error.
        if (count == 0)
            break;
        done += count;
    }
    return done;
}
