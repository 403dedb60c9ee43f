// core/streams/TFileOutputStream.h
// Writes a file through the C runtime's buffered file calls in binary mode: every writer of XML, scene
// files, recorded paths and screenshots. Paths may use backslashes: they are normalised before the file is
// opened. The C runtime buffers the bytes, so a failure to store them may show only when the file is
// closed: close reports it.
// Threads: one user at a time; different streams may be used on different threads.
#pragma once
#include "core/streams/TOutputStream.h"
#include "core/text/TString.h"

#include <cstdint>
#include <cstdio>

class TFileOutputStream : public TOutputStream
{
public:
    TFileOutputStream();
    // Opens path at once; isOpen tells whether that worked.
    TFileOutputStream(const char* path, bool append);
    // Closes the file when open.
    ~TFileOutputStream() override;

    // Opens path for writing (closing any file open before): with append the new bytes go after the old
    // content, else the file is created or emptied. Restarts the byte count; the path is kept even when
    // opening fails. True when the file opened.
    bool open(const char* path, bool append);
    // Writes out the output buffer and closes the file; the path becomes "". False when some bytes could
    // not be stored (the file is closed all the same). True when no file was open.
    bool close();
    // Writes out the output buffer and asks the system to put the file's bytes on the disk (fsync), so that
    // they survive a power loss; a saver calls it before renaming a finished file over the old one. False
    // when no file is open or the bytes could not be stored.
    bool sync();
    bool isOpen() const;
    // The current position in the file; -1 when no file is open, the position is unknown or does not fit
    // 31 bits.
    int32_t tell();
    TString path() const;

    // True when all bytes were handed to the file. False when no file is open.
    bool write(const void* data, uint64_t size) override;

private:
    FILE* mFile = nullptr;
    TString mPath;
};
