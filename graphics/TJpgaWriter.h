// graphics/TJpgaWriter.h
// Writes an RGBA image as "jpga": the colour as a JPEG image and the alpha as a separate zlib plane, so
// that photographs with transparency stay small. Layout (integers in the stream's byte order):
//   "jpga"; u32 width; u32 height; u32 jpegLength; the JPEG of the RGB planes (rows top to bottom);
//   u32 alphaLength; the alpha plane (width * height bytes, rows top to bottom) compressed at level 9 in
//   zlib pieces ending in a sync flush (core/streams/TDeflater.h).
// Threads: one user at a time.
#pragma once
#include <cstdint>

class TOutputStream;

class TJpgaWriter
{
public:
    // out may be null: write then fails. It must live until write is done.
    TJpgaWriter(TOutputStream* out, int width, int height, int quality);

    // Writes rgba, width * height * 4 bytes, top row first. False without a stream, when the image cannot
    // be encoded or the stream refuses bytes.
    bool write(const uint8_t* rgba);

private:
    TOutputStream* mOut;
    int mWidth;
    int mHeight;
    int mQuality;
};
