// graphics/TPngReader.h
// Reads a PNG image from a stream into tightly packed pixels. Textures read ".png" files through it as
// RGBA, and voxel scripts read their images the same way. Every colour form is read: palettes become RGB,
// grey becomes RGB (low bit depths first widened to 8 bits), a transparency chunk becomes an alpha channel,
// interlaced images are put together. With expandToRgba every image comes out as RGBA (alpha 255, or
// 65535, where the file has none). Without it RGB and RGBA files come out as RGB, while grey-with-alpha
// and transparent palette images keep their alpha (4 channels). Either way 16-bit files stay 16-bit (most
// significant byte first), so that heightmaps keep their depth: callers check getBitDepth.
// A corrupt or truncated image gives false with one printed line, "PNG error in <name>: <reason>".
// Threads: one user at a time; separate readers may run on separate threads.
#pragma once
#include "core/text/TString.h"

#include <cstdint>

class TInputStream;
struct TPngReaderState;

class TPngReader
{
public:
    TPngReader() = default;
    ~TPngReader();
    TPngReader(const TPngReader&) = delete;
    TPngReader& operator=(const TPngReader&) = delete;

    // out.open(in, size, expandToRgba, name) on an emptied out.
    static bool create(TPngReader& out, TInputStream& in, int size, bool expandToRgba, const TString& name = TString());

    // Reads the signature and the header chunks and settles the output form. size is not used: the image
    // ends where its data says. name is what the messages of this open and its read call the data (the
    // file's path). False when the data is not a PNG image, is corrupt, or its pixels take more than
    // 2^31 - 1 bytes. The stream must live until read is done.
    bool open(TInputStream& in, int size, bool expandToRgba, const TString& name = TString());
    // Reads the image into pixels, getHeight() rows of getWidth() * getChannels() * getBitDepth() / 8
    // bytes, the bottom row first with bottomUp (the OpenGL order), else the top row. Once per open; false
    // without a successful open or on corrupt or truncated data (the buffer then holds what was read).
    bool read(uint8_t* pixels, bool bottomUp);

    // The output form; 0 or false unless open succeeded.
    int getWidth() const;
    int getHeight() const;
    int getBitDepth() const;
    int getChannels() const;
    // The output has a real alpha channel (not the filler of expandToRgba).
    bool hasAlpha() const;

private:
    void close();

    TPngReaderState* mState = nullptr;
    TString mName;  // the library's error pointer while a state lives
};
