// graphics/TJpegReader.h
// Reads a baseline or progressive JPEG image from a stream into tightly packed RGB bytes. Textures read
// ".jpg" files through it. The stream is read in blocks of 8192 bytes, never more than size bytes of it.
// A corrupt or truncated image, or a colour space without conversion to RGB, gives false with one printed
// line, "JPEG error in <name>: <reason>"; the decoder never reads past the data.
// Threads: one user at a time; separate readers may run on separate threads.
#pragma once
#include "core/text/TString.h"

#include <cstdint>

class TInputStream;
class TOutputStream;
struct TJpegReaderState;

class TJpegReader
{
public:
    TJpegReader() = default;
    ~TJpegReader();
    TJpegReader(const TJpegReader&) = delete;
    TJpegReader& operator=(const TJpegReader&) = delete;

    // out.open(in, size, keepExif, name) on an emptied out.
    static bool create(TJpegReader& out, TInputStream& in, int size, bool keepExif, const TString& name = TString());

    // Reads the header from in, of which the image may take at most size bytes (the data may end
    // before), and starts decoding. With keepExif the APP1 blocks are kept for copyExif. name is what the
    // messages of this open and its read call the data (the file's path). False when the data is not a
    // JPEG image (a stream of tables alone included), cannot be converted to RGB, or holds more than
    // 2^31 - 1 bytes of pixels. The stream must live until read is done.
    bool open(TInputStream& in, int size, bool keepExif, const TString& name = TString());
    // The image size; 0 unless open succeeded.
    int getWidth() const;
    int getHeight() const;
    // Decodes the image into rgb, getWidth() * getHeight() * 3 bytes, rows bottom first with bottomUp
    // (the OpenGL order), else top first. Once per open; false without a successful open, on corrupt
    // data, or when the data (or the size limit) ends before the image does; the buffer then holds what
    // could be decoded, the rest grey.
    bool read(uint8_t* rgb, bool bottomUp);
    // Writes the data of the first kept APP1 block longer than 6 bytes that starts with "Exif" (without
    // marker and length); false when there is none. The blocks go with the decoder's memory when read
    // finishes, so this comes before read.
    bool copyExif(TOutputStream& out) const;

private:
    void close();

    TJpegReaderState* mState = nullptr;
    TString mName;  // the error manager's name while a state lives
};
