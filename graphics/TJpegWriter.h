// graphics/TJpegWriter.h
// Writes tightly packed RGB bytes as a baseline JPEG image to a stream in blocks of 8192 bytes. The screen
// recorder's frames and the "jpga" colour planes go through it. An encoder error or a stream that refuses
// bytes gives false with a printed line, never the end of the process.
// Threads: one user at a time; separate writers may run on separate threads.
#pragma once
#include <cstdint>

class TOutputStream;
struct TJpegWriterState;

class TJpegWriter
{
public:
    TJpegWriter() = default;
    ~TJpegWriter();
    TJpegWriter(const TJpegWriter&) = delete;
    TJpegWriter& operator=(const TJpegWriter&) = delete;

    // out.open(stream, width, height, quality) on an emptied out.
    static bool create(TJpegWriter& out, TOutputStream& stream, int width, int height, int quality);

    // Prepares an image of width x height at quality (1..100, clamped by the library; 85 is the usual
    // value) with the library's default settings and baseline tables. False when the size is not positive
    // or its pixels take more than 2^31 - 1 bytes. The stream must live until write is done.
    bool open(TOutputStream& out, int width, int height, int quality);
    // Compresses rgb, width * height * 3 bytes whose first row is the bottom one with bottomUp (the
    // OpenGL order), else the top one. Once per open. False without a successful open, when the encoder
    // fails or the stream refuses bytes (it then holds a partial image).
    bool write(const uint8_t* rgb, bool bottomUp);

private:
    void close();

    TJpegWriterState* mState = nullptr;
};
