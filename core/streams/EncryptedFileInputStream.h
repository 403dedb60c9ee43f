// core/streams/EncryptedFileInputStream.h
// Input stream over a scrambled twin of a data file (see ScrambleKey.h: the scheme hides, it does not
// protect). It unscrambles as it reads, so everything above it sees the plain content. Loaders look for
// the plain file first and read the twin, scrambledTwinPath(plain), only when the plain file is missing.
// The stream never seeks, so the count of delivered bytes is always the file offset of the next byte.
// Threads: one user at a time; streams on different threads are independent.
#pragma once
#include "core/streams/ScrambleKey.h"
#include "core/streams/TInputStream.h"
#include "core/text/TString.h"

#include <cstdint>
#include <cstdio>

// The twin carries the whole file name with ".bve" appended: "x.png" has the twin "x.png.bve".
TString scrambledTwinPath(const TString& plainPath);

class EncryptedFileInputStream : public TInputStream
{
public:
    EncryptedFileInputStream();
    // As the default constructor, then open(path, key); isOpen tells whether it worked.
    explicit EncryptedFileInputStream(const char* path, const ScrambleKey& key = ScrambleKey());
    ~EncryptedFileInputStream() override;
    EncryptedFileInputStream(const EncryptedFileInputStream&) = delete;
    EncryptedFileInputStream& operator=(const EncryptedFileInputStream&) = delete;

    // Closes a file already open, stores path and key, opens the twin "rb" and restarts the byte count and
    // the position. Backslashes in path are normalised as for TFileInputStream. False (stream closed, path
    // kept) when it does not open.
    bool open(const char* path, const ScrambleKey& key = ScrambleKey());
    // Closes the file; path "" and position 0.
    void close();
    bool isOpen() const { return mFile != nullptr; }
    // The file's length in bytes (the plain content has the same length); as TFileInputStream::size, -1
    // when no file is open, it cannot be measured or it does not fit 31 bits. Keeps the read position.
    int32_t size();
    TString path() const { return mPath; }

    // The C runtime's end-of-file indicator: true only after a read ran into the end. True when closed.
    bool eof() override;
    // True when size plain bytes were delivered (also for 0). On a short read the bytes that arrived are
    // unscrambled in buffer and counted in the position. False when closed.
    bool read(void* buffer, uint64_t size) override;
    // Delivers what the file still holds of size bytes in one piece, unscrambled.
    uint64_t readAvailable(void* buffer, uint64_t size) override;

private:
    FILE* mFile = nullptr;
    TString mPath;
    uint64_t mPosition = 0;  // file offset of the next byte
    ScrambleKey mKey;
};
