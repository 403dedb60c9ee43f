/*
 * Decodes a jpga image by reading its colour and alpha planes into separate buffers and merging
 * them into RGBA. open takes the magic and the size and remembers the stream; read does the rest
 * and lets go of the stream at its start. The stream is consumed strictly in order, so readColour
 * must leave it exactly behind the JPEG for the alpha length to be found. The caller's pixels are
 * written only once both planes have been decoded in full.
 */
#include "graphics/TJpgaReader.h"

#include "core/memory/Memory.h"
#include "core/streams/TInflater.h"
#include "core/streams/TInputStream.h"
#include "core/streams/TOutputStream.h"
#include "graphics/TJpegReader.h"
#include "graphics/private/ImageError.h"

#include <climits>
#include <cstring>

namespace {

// Takes at most a fixed number of bytes, so that a damaged alpha plane cannot inflate without bound.
class PlaneOutput : public TOutputStream
{
public:
    PlaneOutput(uint8_t* plane, uint64_t capacity) : mPlane(plane), mCapacity(capacity) {}

    bool write(const void* data, uint64_t size) override
    {
        // mUsed never exceeds mCapacity, so the subtraction cannot wrap, whereas mUsed + size
        // could. With a capacity of 100 and 90 used, a piece of 20 is refused whole because only
        // 10 fit.
        if (size > mCapacity - mUsed)
            return false;
        std::memcpy(mPlane + mUsed, data, size);
        mUsed += size;
        return true;
    }
    uint64_t used() const { return mUsed; }

private:
    uint8_t* mPlane;
    uint64_t mCapacity;
    uint64_t mUsed = 0;
};

// Decodes the JPEG of jpegLength bytes into rgb and leaves the stream after it.
bool readColour(TInputStream& in, int jpegLength, int width, int height, uint8_t* rgb, const TString& name)
{
    const uint64_t start = in.bytesRead();
    TJpegReader reader;
    if (!reader.open(in, jpegLength, false, name))
        return false;
    if (reader.getWidth() != width || reader.getHeight() != height) {
        printImageError("jpga", &name, "the colour image's size differs from the header's");
        return false;
    }
    if (!reader.read(rgb, false))
        return false;
    // The decoder may stop before the last bytes of its share (padding after the end marker).
    const uint64_t consumed = in.bytesRead() - start;
    // The first test keeps the subtraction from wrapping. If 990 of 1000 bytes were consumed, the
    // remaining 10 are skipped.
    if (consumed > uint64_t(jpegLength) || !in.skip(uint64_t(jpegLength) - consumed)) {
        printImageError("jpga", &name, "the data ends inside the colour image");
        return false;
    }
    return true;
}

} // namespace

bool TJpgaReader::open(TInputStream& in, int size, const TString& name)
{
    mName = name;
    mIn = nullptr;
    char magic[4];
    if (!in.readData(magic, 4) || std::memcmp(magic, "jpga", 4) != 0) {
        printImageError("jpga", &mName, "not a jpga image");
        return false;
    }
    // A stored value above 2^31 - 1 turns negative here; read refuses it together with zero.
    mWidth = int(in.readUint32());
    mHeight = int(in.readUint32());
    // The magic and the two size fields take 4 + 4 + 4 bytes. A size below 12 makes this negative,
    // which read catches.
    mSize = size - 12;
    if (in.error()) {
        printImageError("jpga", &mName, "the header ends early");
        return false;
    }
    mIn = &in;
    return true;
}

bool TJpgaReader::read(uint8_t* rgba)
{
    if (!mIn)
        return false;
    // One read per open, whatever its outcome.
    TInputStream& in = *mIn;
    mIn = nullptr;
    if (mWidth <= 0 || mHeight <= 0 || uint64_t(mWidth) * uint64_t(mHeight) * 4 > uint64_t(INT_MAX)) {
        printImageError("jpga", &mName, "the image size is not valid");
        return false;
    }
    const uint32_t jpegLength = in.readUint32();
    // Four bytes of the JPEG's length and four of the alpha plane's must fit beside the two planes.
    if (in.error() || jpegLength == 0 || mSize < 8 || jpegLength > uint32_t(mSize - 8)) {
        printImageError("jpga", &mName, "the colour image's length does not fit the data");
        return false;
    }
    const uint64_t pixelCount = uint64_t(mWidth) * uint64_t(mHeight);
    uint8_t* rgb = static_cast<uint8_t*>(memAlloc(pixelCount * 3));
    uint8_t* alpha = static_cast<uint8_t*>(memAlloc(pixelCount));
    if (!rgb || !alpha)
        printImageError("jpga", &mName, "out of memory");
    bool ok = rgb && alpha && readColour(in, int(jpegLength), mWidth, mHeight, rgb, mName);
    if (ok) {
        const uint32_t alphaLength = in.readUint32();
        // What the JPEG left over is the limit: with 80 bytes for both planes and a JPEG of 50,
        // the alpha plane may take 30.
        ok = !in.error() && alphaLength != 0 && alphaLength <= uint32_t(mSize - 8) - jpegLength;
        if (!ok) {
            printImageError("jpga", &mName, "the alpha plane's length does not fit the data");
        } else {
            PlaneOutput plane(alpha, pixelCount);
            TInflater inflater;
            // PlaneOutput stops a plane that is too long; the comparison with pixelCount catches
            // one that is too short.
            ok = inflater.inflate(in, plane, int64_t(alphaLength)) && plane.used() == pixelCount;
            if (!ok)
                printImageError("jpga", &mName, "the alpha plane is damaged or not width x height bytes");
        }
    }
    if (ok) {
        for (uint64_t i = 0; i < pixelCount; i++) {
            rgba[i * 4 + 0] = rgb[i * 3 + 0];
            rgba[i * 4 + 1] = rgb[i * 3 + 1];
            rgba[i * 4 + 2] = rgb[i * 3 + 2];
            rgba[i * 4 + 3] = alpha[i];
        }
    }
    memFree(rgb);
    memFree(alpha);
    return ok;
}
