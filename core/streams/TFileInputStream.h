// core/streams/TFileInputStream.h
// Reads a file through the C runtime's buffered file calls in binary mode (no line-end translation).
// Loaders open one, ask its size and copy the whole file into memory, or hand it straight to a parser.
// Paths may use backslashes: they are normalised before the file is opened.
// Threads: one user at a time; different streams may be used on different threads.
#pragma once
#include "core/streams/TInputStream.h"
#include "core/text/TString.h"

#include <cstdint>
#include <cstdio>

class TFileInputStream : public TInputStream
{
public:
    TFileInputStream();
    // Opens path at once; isOpen tells whether that worked.
    explicit TFileInputStream(const char* path);
    ~TFileInputStream() override;

    // Opens path for reading (closing any file open before) and restarts the byte count. The path is kept
    // even when opening fails. True when the file opened.
    bool open(const char* path);
    // Closes the file; the path becomes "". The stream can be opened again.
    void close();
    bool isOpen() const;
    // Length of the file in bytes; the read position is kept. -1 when no file is open, the file cannot be
    // measured or its length does not fit 31 bits: callers treat a negative size as failure.
    int32_t size();
    TString path() const;
    // Moves the read position to offset bytes from the start; false when no file is open or the
    // position cannot be set (the position is then unchanged).
    bool seek(int32_t offset);

    // The C runtime's end-of-file indicator: it turns true only after a read ran into the end, so a stream
    // that delivered exactly all bytes still answers false. True when no file is open.
    bool eof() override;
    // True when all size bytes were read. On false the bytes read so far are in buffer and the position is
    // after them. False when no file is open.
    bool read(void* buffer, uint64_t size) override;
    uint64_t readAvailable(void* buffer, uint64_t size) override;

private:
    FILE* mFile = nullptr;
    TString mPath;
};
