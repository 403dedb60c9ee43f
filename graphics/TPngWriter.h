// graphics/TPngWriter.h
// Writes tightly packed 8-bit RGB or RGBA pixels as a PNG image to a stream, without interlacing and with
// the library's default compression and filtering. The screen recorder's frames go through it. An encoder
// error or a stream that refuses bytes gives false with a printed line, never the end of the process.
// Threads: one user at a time; separate writers may run on separate threads.
#pragma once
#include <cstdint>

class TOutputStream;
struct TPngWriterState;

class TPngWriter
{
public:
    TPngWriter();
    ~TPngWriter();
    TPngWriter(const TPngWriter&) = delete;
    TPngWriter& operator=(const TPngWriter&) = delete;

    // out.open(stream, width, height, alpha).
    static bool create(TPngWriter& out, TOutputStream& stream, int width, int height, bool alpha);

    // Writes the signature and the header of a width x height image, RGBA with alpha, else RGB. False when
    // the size is not positive, its pixels take more than 2^31 - 1 bytes, or the stream refuses bytes. The
    // stream must live until write is done.
    bool open(TOutputStream& out, int width, int height, bool alpha);
    // Writes the pixels, rows of width * (alpha ? 4 : 3) bytes whose first is the bottom row with bottomUp
    // (the OpenGL order), else the top row, and the end of the file. Once per open; false without a
    // successful open or when the stream refuses bytes (it then holds a partial image).
    bool write(const uint8_t* pixels, bool bottomUp);

private:
    void close();

    TPngWriterState* mState = nullptr;
};
