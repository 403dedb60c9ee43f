// graphics/private/JpegError.h
// The error manager the JPEG reader and writer share: a library error prints its message (naming the data
// when the manager has a name, see ImageError.h) and jumps back
// to the operation that set the return point, which then answers false, so that corrupt data or a failed
// write never ends the process. Warnings keep the library's own output. Internal to graphics/.
// Frames that a jump skips hold no C++ objects with destructors: every setjmp sits in a small function
// of plain C types.
#pragma once
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>
// After jpeglib.h, which it needs: the WARNMS and ERREXIT macros.
#include <jerror.h>

class TString;

struct JpegErrorManager
{
    jpeg_error_mgr pub;  // first, so the library's pointer to it is a pointer to the whole record
    jmp_buf returnPoint;
    const TString* name;  // what the messages call the data; may be null
};

// Fills manager with the library's defaults and jpegErrorExit; returns the pointer for cinfo.err.
jpeg_error_mgr* installJpegErrorExit(JpegErrorManager& manager);
// Prints the library's message and jumps to the manager's return point.
[[noreturn]] void jpegErrorExit(j_common_ptr info);
