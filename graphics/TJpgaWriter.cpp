/*
 * Splits RGBA pixels into a colour plane and an alpha plane, compresses each into memory, and then
 * writes the header and both results to the stream. The lengths precede the data they describe, so
 * both planes must be compressed before the first length can be written. This also means that a
 * failed compression leaves the output stream untouched.
 */
#include "graphics/TJpgaWriter.h"

#include "core/memory/Memory.h"
#include "core/streams/TDeflater.h"
#include "core/streams/TMemoryStream.h"
#include "graphics/TJpegWriter.h"

#include <climits>

TJpgaWriter::TJpgaWriter(TOutputStream* out, int width, int height, int quality)
    : mOut(out), mWidth(width), mHeight(height), mQuality(quality)
{
}

bool TJpgaWriter::write(const uint8_t* rgba)
{
    // The same bound of four bytes per pixel that TJpgaReader::read applies, so an accepted size
    // can also be read back.
    if (!mOut || mWidth <= 0 || mHeight <= 0 || uint64_t(mWidth) * uint64_t(mHeight) * 4 > uint64_t(INT_MAX))
        return false;
    const uint64_t pixelCount = uint64_t(mWidth) * uint64_t(mHeight);
    uint8_t* rgb = static_cast<uint8_t*>(memAlloc(pixelCount * 3));
    TMemoryStream alpha;
    if (!rgb || !alpha.resize(pixelCount)) {
        memFree(rgb);
        return false;
    }
    for (uint64_t i = 0; i < pixelCount; i++) {
        rgb[i * 3 + 0] = rgba[i * 4 + 0];
        rgb[i * 3 + 1] = rgba[i * 4 + 1];
        rgb[i * 3 + 2] = rgba[i * 4 + 2];
        alpha.data()[i] = rgba[i * 4 + 3];
    }

    TMemoryStream jpeg;
    TJpegWriter jpegWriter;
    const bool encoded = jpegWriter.open(jpeg, mWidth, mHeight, mQuality) && jpegWriter.write(rgb, false);
    memFree(rgb);
    TMemoryStream packedAlpha;
    TDeflater deflater(9, 0, false);
    if (!encoded || !deflater.compress(alpha, packedAlpha, int64_t(pixelCount)))
        return false;
    // The length fields hold 32 bits; a longer plane would be stored with a truncated length.
    if (jpeg.size() > UINT32_MAX || packedAlpha.size() > UINT32_MAX)
        return false;

    // Each call stands before && written, so one refusal makes the result false although the later
    // writes are still attempted. The order of the fields is the one the reader expects.
    bool written = mOut->writeData("jpga", 4);
    written = mOut->writeUint32(uint32_t(mWidth)) && written;
    written = mOut->writeUint32(uint32_t(mHeight)) && written;
    written = mOut->writeUint32(uint32_t(jpeg.size())) && written;
    written = mOut->writeData(jpeg.data(), jpeg.size()) && written;
    written = mOut->writeUint32(uint32_t(packedAlpha.size())) && written;
    written = mOut->writeData(packedAlpha.data(), packedAlpha.size()) && written;
    return written;
}
