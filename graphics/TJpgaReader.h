// graphics/TJpgaReader.h
// Reads the "jpga" images that TJpgaWriter writes (layout there) into RGBA bytes. Every length in the file
// is checked against the data before it is used; damaged data gives false and one printed line,
// "jpga error in <name>: <reason>" (or the JPEG reader's line for damage inside the colour image).
// Threads: one user at a time.
#pragma once
#include "core/text/TString.h"

#include <cstdint>

class TInputStream;

class TJpgaReader
{
public:
    TJpgaReader() = default;

    // Reads the magic "jpga" from in, of which the image may take size bytes, and then the size. name is
    // what the messages of this open and its read call the data (the file's path). False, with the size
    // left as it was (0 for a new reader), when the magic differs. The stream must live until read is done.
    bool open(TInputStream& in, int size, const TString& name = TString());
    int getWidth() const { return mWidth; }
    int getHeight() const { return mHeight; }
    // Decodes the image into rgba, width * height * 4 bytes, top row first; once per successful open.
    // False without a stream, with a zero or too large size, when a length does not fit the data, when
    // the JPEG's size differs from the header's, or when the alpha plane is damaged or not width * height
    // bytes.
    bool read(uint8_t* rgba);

private:
    TInputStream* mIn = nullptr;
    int mSize = 0;  // bytes of the image left in the stream after the size fields
    int mWidth = 0;
    int mHeight = 0;
    TString mName;
};
