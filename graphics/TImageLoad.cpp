/*
 * Turns PNG and JPEG files into textures in separate stages: judge reads a file up to its image
 * data and decides from the sizes it states, run opens it again and decodes, and upload or
 * uploadPart passes the pixels to a texture. judge comes first, because run relies on the path,
 * file size, head and header it stored. A failed decode shows as null pixels, which the upload
 * methods report. TImageLoader runs decodes in a thread pool, spreads uploads over calls by a
 * shared allowance, and keeps discarded loads alive until the pool is done with them.
 */
#include "graphics/TImageLoad.h"

#include "core/files/LevelFile.h"
#include "core/math/CheckedMath.h"
#include "core/memory/Memory.h"
#include "core/system/OperatingSystem.h"
#include "core/system/Print.h"
#include "core/system/TTimer.h"
#include "core/threads/TThreadPool.h"
#include "graphics/TJpegReader.h"
#include "graphics/TPngReader.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

void refuse(const TString& name, const TString& reason)
{
    printText("Cannot load texture " + name + ": " + reason + "\n");
}

// PNG stores its numbers most significant byte first: 00 00 00 0D is 13. The bytes are widened to
// unsigned first, since a top byte of 0x80 or more shifted by 24 would overflow an int.
uint32_t bigEndian32(const uint8_t* b)
{
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// Reads count bytes of in onto the end of head; false when the data ends first.
bool readOnto(TInputStream& in, TMemoryStream& head, uint64_t count)
{
    // The old size is taken before the resize and is where the new bytes go. When the data ends
    // early, head keeps its grown size, so callers give up on the stream then.
    const uint64_t at = head.size();
    if (!head.resize(at + count))
        return false;
    return in.readData(head.data() + at, count);
}

// The head of a file followed by the rest of it, as one stream for the readers.
class HeadThenRest : public TInputStream
{
public:
    // Holds references only: both the head and the rest must outlive this object, and rest must
    // stand right behind the bytes in head.
    HeadThenRest(const TMemoryStream& head, TInputStream& rest) : mHead(head), mRest(rest) {}
    bool read(void* buffer, uint64_t size) override { return readAvailable(buffer, size) == size; }
    uint64_t readAvailable(void* buffer, uint64_t size) override
    {
        // One read may span both parts: with 10 bytes left in head, a request for 25 takes those
        // 10 and then asks rest for 15.
        uint64_t done = 0;
        if (mAt < mHead.size()) {
            done = mHead.size() - mAt < size ? mHead.size() - mAt : size;
            std::memcpy(buffer, mHead.data() + mAt, done);
            mAt += done;
        }
        if (done < size)
            done += mRest.readAvailable(static_cast<uint8_t*>(buffer) + done, size - done);
        return done;
    }

private:
    const TMemoryStream& mHead;
    TInputStream& mRest;
    uint64_t mAt = 0;
};

// A side of mipmap level: halved a level, at least 1.
int levelSide(int side, int level)
{
    // A side of 5 gives 5, 2, 1; the shift reaches 0 beyond that and is held at 1, as a narrow
    // image still has levels while its longer side shrinks.
    const int halved = side >> level;
    return halved > 1 ? halved : 1;
}

// Levels down to 1 x 1, the GL's full chain.
int levelCount(int width, int height)
{
    int levels = 1;
    // 5 x 2 goes to 2 x 1 and 1 x 1, so the count is 3, level 0 included.
    for (int w = width, h = height; w > 1 || h > 1; levels++) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return levels;
}

// Where level (1 or more) starts in the chain below level 0.
int64_t mipOffset(int width, int height, int channels, int level)
{
    // For 8 x 4 with 4 channels, level 3 starts after 4 x 2 x 4 = 32 and 2 x 1 x 4 = 8 bytes, at
    // 40. Level 1 starts at 0, because level 0 lives in pixels and not in the chain.
    int64_t offset = 0;
    for (int k = 1; k < level; k++)
        offset += int64_t(levelSide(width, k)) * levelSide(height, k) * channels;
    return offset;
}

// The levels below load's pixels, each texel the rounded mean of the 2 x 2 texels above it (the last
// row or column of an odd side repeated); none when there is no room for them.
void makeMipChain(TImageLoad& load)
{
    const int width = load.header.width, height = load.header.height;
    const int64_t texels = int64_t(width) * height;
    if (texels <= 1)
        return;
    const int channels = int(load.header.pixelBytes() / texels);
    const int levels = levelCount(width, height);
    // One block for the levels from 1 down, packed without gaps in the order mipOffset assumes.
    // Its size must match what the loops below write.
    auto* chain = static_cast<uint8_t*>(memAlloc(uint64_t(load.header.textureBytes(true) - load.header.pixelBytes())));
    // No error: mips stays null and uploadPart then has the texture make its own mipmaps.
    if (!chain)
        return;
    const uint8_t* above = load.pixels;
    int aboveWidth = width, aboveHeight = height;
    uint8_t* out = chain;
    for (int level = 1; level < levels; level++) {
        const int w = levelSide(width, level), h = levelSide(height, level);
        for (int y = 0; y < h; y++) {
            // The clamp matters once a side above has shrunk to 1: row 2 * 0 + 1 becomes row 0,
            // which then counts twice instead of being read past the end.
            const int y0 = std::min(2 * y, aboveHeight - 1), y1 = std::min(2 * y + 1, aboveHeight - 1);
            for (int x = 0; x < w; x++) {
                const int x0 = std::min(2 * x, aboveWidth - 1), x1 = std::min(2 * x + 1, aboveWidth - 1);
                const uint8_t* a = above + (int64_t(y0) * aboveWidth + x0) * channels;
                const uint8_t* b = above + (int64_t(y0) * aboveWidth + x1) * channels;
                const uint8_t* c = above + (int64_t(y1) * aboveWidth + x0) * channels;
                const uint8_t* d = above + (int64_t(y1) * aboveWidth + x1) * channels;
                // Adding 2 before dividing by 4 rounds to nearest: 1, 2, 2 and 2 sum to 7, and 9 /
                // 4 gives 2 where 7 / 4 would give 1.
                for (int i = 0; i < channels; i++)
                    *out++ = uint8_t((a[i] + b[i] + c[i] + d[i] + 2) / 4);
            }
        }
        // out stands at the end of the level just written, so stepping back by its size finds its
        // start, the source for the next level.
        above = out - int64_t(w) * h * channels;
        aboveWidth = w;
        aboveHeight = h;
    }
    load.mips = chain;
}

} // namespace

TImageLoad::~TImageLoad()
{
    memFree(pixels);
    memFree(mips);
}

// Unreadable stands for a file that is missing, foreign or broken, Refused for one beyond a bound.
// The path and flip are stored for run, which takes no arguments.
TImageLoad::Verdict TImageLoad::judge(const TString& filePath, int maxSide, bool bottomUp)
{
    path = filePath;
    flipY = bottomUp;
    const bool isPng = filePath.endsWith(".png", false);
    if (!isPng && !filePath.endsWith(".jpg", false) && !filePath.endsWith(".jpeg", false)) {
        refuse(filePath, "unknown file ending (.png, .jpg and .jpeg are read)");
        return Verdict::Unreadable;
    }
    // The file or its scrambled twin; one longer than any image is refused from its size, unread.
    LevelFile in;
    if (!in.open(LevelFileKind::Image, filePath)) {
        if (in.refused())
            return Verdict::Refused;
        refuse(filePath, "no such file");
        return Verdict::Unreadable;
    }
    if (in.size() <= 0) {
        refuse(filePath, "the file is empty or cannot be read");
        return Verdict::Unreadable;
    }
    return judgeStream(in, in.size(), isPng, filePath, maxSide);
}

// Walks the chunks or segments and keeps each byte it reads in head, so that decodeFrom can replay
// them. It stops at the start of the image data. Each length is checked against maxHeadBytes
// before its bytes are read, so a huge stated length costs no memory.
TImageLoad::Verdict TImageLoad::judgeStream(TInputStream& in, int64_t length, bool isPng, const TString& name,
                                            int maxSide)
{
    png = isPng;
    fileBytes = length;
    // A width of 0 also marks, in both loops below, that no header has been seen yet.
    header = TImageHeader();
    head.clear();
    const TString pastHead = "its " + TString(isPng ? "chunks" : "segments") + " before the image data pass " +
                             int(maxHeadBytes >> 10) + " KB";
    // The most the image data of the stated size can take.
    int64_t dataBytes = 0;
    if (isPng) {
        static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        if (!readOnto(in, head, 8) || std::memcmp(head.data(), signature, 8) != 0) {
            refuse(name, "not a PNG image");
            return Verdict::Unreadable;
        }
        for (;;) {
            if (int64_t(head.size()) + 8 > maxHeadBytes) {
                refuse(name, pastHead);
                return Verdict::Refused;
            }
            if (!readOnto(in, head, 8)) {
                refuse(name, "the file ends before its image data");
                return Verdict::Unreadable;
            }
            // Points into head, which the next readOnto may move, so the type is compared here and
            // the pointer is not used later.
            const uint8_t* chunk = head.data() + head.size() - 8;
            const int64_t chunkBytes = bigEndian32(chunk);
            const bool ihdr = std::memcmp(chunk + 4, "IHDR", 4) == 0;
            const bool idat = std::memcmp(chunk + 4, "IDAT", 4) == 0;
            // The header chunk must come first and only once: while the width is 0 nothing else is
            // accepted, and afterwards a second one is turned away. It holds 13 bytes, and PNG
            // limits a chunk's length to 2^31 - 1.
            if ((header.width == 0) != ihdr || (ihdr && chunkBytes != 13) || chunkBytes > INT_MAX) {
                refuse(name, "not a PNG image (its header chunk is missing or broken)");
                return Verdict::Unreadable;
            }
            // head now ends with this chunk's length and type; its data is still in the stream.
            if (idat)
                break;
            if (int64_t(head.size()) + chunkBytes + 4 > maxHeadBytes) {
                refuse(name, pastHead);
                return Verdict::Refused;
            }
            // The 4 extra bytes are the checksum that follows a chunk's data.
            if (!readOnto(in, head, uint64_t(chunkBytes) + 4)) {
                refuse(name, "the file ends before its image data");
                return Verdict::Unreadable;
            }
            if (ihdr) {
                // The 13 data bytes and 4 checksum bytes were just appended, so the fields start
                // 17 bytes from the end: width at 0, height at 4, bit depth at 8, colour type at
                // 9.
                const uint8_t* fields = head.data() + head.size() - 17;
                const int64_t width = bigEndian32(fields);
                const int64_t height = bigEndian32(fields + 4);
                const int bitDepth = fields[8];
                const int colorType = fields[9];
                // Samples a pixel as stored in the file: grey 1, colour 3, palette index 1, grey
                // with alpha 2, colour with alpha 4. Zero marks a type PNG does not have.
                const int channels = colorType == 0 ? 1 : colorType == 2 ? 3 : colorType == 3 ? 1
                                   : colorType == 4 ? 2 : colorType == 6 ? 4 : 0;
                if (width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX || channels == 0 ||
                    bitDepth < 1 || bitDepth > 16) {
                    refuse(name, "not a PNG image (its header chunk is broken)");
                    return Verdict::Unreadable;
                }
                header.width = int(width);
                header.height = int(height);
                // Both sides may be near INT_MAX, so their products saturate: a size past every bound
                // stays past it. A row alone fits (below 2^31 x 4 x 16 bits).
                header.decodeBytes = bitDepth == 16 ? saturatedMul(width * height, 4) : 0;
                // One filter byte a row; interlaced images have a few rows more in their passes.
                const int64_t rowBytes = (width * channels * bitDepth + 7) / 8 + 1;
                // Twice the raw size, for data that does not compress. A 100 x 50 image with four
                // 8-bit channels has rows of 401 bytes, which gives 802 * 57 = 45714.
                dataBytes = saturatedMul(2 * rowBytes, height + 7);
            }
        }
        // Whatever the file's colour type, since decodeFrom accepts only four channels from the
        // PNG reader.
        header.format = TTextureFormat::Rgba;
    } else {
        if (!readOnto(in, head, 2) || head.data()[0] != 0xFF || head.data()[1] != 0xD8) {
            refuse(name, "not a JPEG image");
            return Verdict::Unreadable;
        }
        for (;;) {
            if (int64_t(head.size()) + 2 > maxHeadBytes) {
                refuse(name, pastHead);
                return Verdict::Refused;
            }
            // A marker: 0xFF, any fill bytes 0xFF, then its code.
            if (!readOnto(in, head, 1)) {
                refuse(name, "the file ends before its image data");
                return Verdict::Unreadable;
            }
            if (head.data()[head.size() - 1] != 0xFF) {
                refuse(name, "not a JPEG image (a segment does not start with a marker)");
                return Verdict::Unreadable;
            }
            int code = 0xFF;
            while (code == 0xFF) {
                // Checked for each fill byte too, so a long run of 0xFF ends at the bound.
                if (int64_t(head.size()) + 1 > maxHeadBytes) {
                    refuse(name, pastHead);
                    return Verdict::Refused;
                }
                if (!readOnto(in, head, 1)) {
                    refuse(name, "the file ends before its image data");
                    return Verdict::Unreadable;
                }
                code = head.data()[head.size() - 1];
            }
            // These markers stand alone, with no length or data after them.
            if (code == 0x01 || (code >= 0xD0 && code <= 0xD7))
                continue;
            // The start of scan. The loop ends with its marker in head and its own length still in
            // the stream.
            if (code == 0xDA) {
                if (header.width == 0) {
                    refuse(name, "not a JPEG image (no frame header before its image data)");
                    return Verdict::Unreadable;
                }
                break;
            }
            if (code == 0xD9 || code == 0xD8) {
                refuse(name, "not a JPEG image (it ends before its image data)");
                return Verdict::Unreadable;
            }
            if (!readOnto(in, head, 2)) {
                refuse(name, "the file ends before its image data");
                return Verdict::Unreadable;
            }
            // The stated length includes its own two bytes: 17 means 15 more to read, and less
            // than 2 cannot be right.
            const int64_t segmentBytes = int64_t(head.data()[head.size() - 2]) << 8 | head.data()[head.size() - 1];
            if (segmentBytes < 2) {
                refuse(name, "not a JPEG image (a segment's length is broken)");
                return Verdict::Unreadable;
            }
            if (int64_t(head.size()) + segmentBytes - 2 > maxHeadBytes) {
                refuse(name, pastHead);
                return Verdict::Refused;
            }
            if (!readOnto(in, head, uint64_t(segmentBytes - 2))) {
                refuse(name, "the file ends before its image data");
                return Verdict::Unreadable;
            }
            // Codes 0xC0 to 0xCF start a frame, except 0xC4 (Huffman tables), 0xC8 (reserved) and
            // 0xCC (arithmetic coding conditioning).
            const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
            if (frame) {
                const uint8_t* fields = head.data() + head.size() - (segmentBytes - 2);
                // Two length bytes and six of fields make 8, so this test comes before fields is
                // read: precision at 0, height at 1, width at 3, component count at 5. A second
                // frame header is turned away by the width already set.
                if (segmentBytes < 8 || header.width != 0) {
                    refuse(name, "not a JPEG image (its frame header is broken)");
                    return Verdict::Unreadable;
                }
                const int height = int(fields[1]) << 8 | fields[2];
                const int width = int(fields[3]) << 8 | fields[4];
                const int components = fields[5];
                if (width == 0 || height == 0 || components == 0) {
                    refuse(name, "not a JPEG image (its frame header states no size)");
                    return Verdict::Unreadable;
                }
                header.width = width;
                header.height = height;
                // A progressive image keeps every coefficient until its last scan, in whole 8 x 8 blocks of
                // each component at full size (the most a component may take). 16-bit sides and an 8-bit
                // component count keep these products below 2^44.
                const bool progressive = code == 0xC2 || code == 0xC6 || code == 0xCA || code == 0xCE;
                // Sides are rounded up to 16 and a coefficient takes two bytes: 100 x 50 with 3
                // components gives 112 * 64 * 3 * 2 = 43008.
                header.decodeBytes = progressive ? int64_t((width + 15) / 16 * 16) * ((height + 15) / 16 * 16) *
                                                       components * 2
                                                 : 0;
                // Allows 8 bytes for each sample, a generous bound for compressed data: 120000 for
                // 100 x 50 with 3 components.
                dataBytes = int64_t(width) * height * components * 8;
            }
        }
        header.format = TTextureFormat::Rgb;
    }
    // A maxSide of 0 or less sets no bound.
    if (maxSide > 0 && (header.width > maxSide || header.height > maxSide)) {
        printText("Image " + name + " of " + header.width + " x " + header.height +
                  " pixels does not fit a texture (at most " + maxSide + " pixels a side)\n");
        return Verdict::Refused;
    }
    const int64_t mostBytes = saturatedAdd(int64_t(head.size()) + fileHeadroomBytes, dataBytes);
    if (length > mostBytes) {
        // The file size is rounded up and the limit down, so the message cannot show a file that
        // seems to fit.
        refuse(name, "the file holds " + TString::fromMegabytes(length, TString::Rounding::Up) + ", more than an image of " +
                         header.width + " x " + header.height + " pixels can need (" +
                         TString::fromMegabytes(mostBytes, TString::Rounding::Down) + ")");
        return Verdict::Refused;
    }
    return Verdict::Ready;
}

// Returns nothing: success is read from pixels. Relaxed order is enough for dropped, which only
// lets the work be skipped and announces no other data.
void TImageLoad::run()
{
    if (dropped.load(std::memory_order_relaxed))
        return;
    // Opened again rather than kept open from the judgement: a level may queue hundreds of images, and a
    // process has few open files. The head is skipped (a seek in a plain file), never read twice.
    LevelFile in;
    if (!in.open(LevelFileKind::Image, path))
        refuse(path, "the file cannot be read");
    else if (in.size() != fileBytes || !in.skipBytes(head.size()))
        refuse(path, "the file changed since it was judged");
    else
        decodeFrom(in);
}

// Expects rest right behind the head. The sizes the reader finds are compared with the judged
// header, because the file was opened a second time and the later upload steps count bytes by that
// header.
bool TImageLoad::decodeFrom(TInputStream& rest)
{
    memFree(pixels);
    pixels = nullptr;
    HeadThenRest in(head, rest);
    const int64_t samples = int64_t(header.width) * header.height;
    uint8_t* decoded = nullptr;
    bool read = false;
    bool sameSize = false;
    if (png) {
        TPngReader reader;
        if (!reader.open(in, 0, true, path))
            return false;
        const int bitDepth = reader.getBitDepth();
        sameSize = reader.getWidth() == header.width && reader.getHeight() == header.height &&
                   reader.getChannels() == 4 && (bitDepth == 8 || bitDepth == 16);
        if (sameSize) {
            // Saturated, so that a size judged without a side bound fails to allocate rather than wrap.
            decoded = static_cast<uint8_t*>(memAlloc(uint64_t(saturatedMul(samples, 4 * (bitDepth / 8)))));
            read = decoded && reader.read(decoded, flipY);
            // 16-bit samples come most significant byte first: their high bytes are the 8-bit texture.
            if (read && bitDepth == 16) {
                // Works in place from the front: sample i is read from byte 2 * i, never behind
                // the byte being written, so nothing is overwritten before it is read. 0x1234
                // becomes 0x12.
                for (int64_t i = 0; i < samples * 4; i++)
                    decoded[i] = decoded[2 * i];
            }
        }
    } else {
        TJpegReader reader;
        const int size = fileBytes < INT_MAX ? int(fileBytes) : INT_MAX;
        if (!reader.open(in, size, false, path))
            return false;
        sameSize = reader.getWidth() == header.width && reader.getHeight() == header.height;
        if (sameSize) {
            // JPEG sides are at most 65535, so this product stays below 2^34 and needs no
            // saturation.
            decoded = static_cast<uint8_t*>(memAlloc(uint64_t(samples) * 3));
            read = decoded && reader.read(decoded, flipY);
        }
    }
    // read is still false in this case, so the block below ends the decode.
    if (!sameSize)
        refuse(path, "the file changed since it was judged");
    if (!read) {
        memFree(decoded);
        return false;
    }
    // Set only after a complete decode, so non-null pixels mean a whole image.
    pixels = decoded;
    // Done here so that the averaging runs on the thread that decodes, not during the upload.
    if (mipChain)
        makeMipChain(*this);
    return true;
}

// Uploads in one go. The pixels are freed afterwards, so a second call returns false; when the
// texture cannot be created they are kept.
bool TImageLoad::upload(TTexture& texture, bool mipmaps, bool linearize)
{
    if (!pixels || !texture.create(header.format, header.width, header.height))
        return false;
    // Changes the pixels in place, so it must come before the upload.
    if (linearize)
        TTexture::linearizePixels(pixels, int64_t(header.width) * header.height, texture.bytesPerPixel());
    texture.upload(pixels, mipmaps);
    memFree(pixels);
    pixels = nullptr;
    return true;
}

// Call repeatedly until Done or Failed: uploadLevel, uploadRow and building carry the progress
// from one call to the next. Allowance is in bytes and is drawn down for the caller, possibly
// below 0.
TImageLoad::UploadStep TImageLoad::uploadPart(int64_t& allowance, bool mipmaps)
{
    if (uploadLevel == 0 && uploadRow == 0 && !pixels)
        return UploadStep::Failed;
    if (allowance <= 0)
        return UploadStep::Partial;
    if (uploadLevel == 0 && uploadRow == 0) {
        if (!building.create(header.format, header.width, header.height))
            return UploadStep::Failed;
        // Without a prepared chain the image goes up in one step, however little allowance is
        // left.
        if (mipmaps && !mips) {
            building.upload(pixels, true);
            memFree(pixels);
            pixels = nullptr;
            allowance -= header.textureBytes(true);
            return UploadStep::Done;
        }
    }
    const int channels = building.bytesPerPixel();
    const int levels = mipmaps ? levelCount(header.width, header.height) : 1;
    while (uploadLevel < levels && allowance > 0) {
        const int width = levelSide(header.width, uploadLevel);
        const int height = levelSide(header.height, uploadLevel);
        const uint8_t* level = uploadLevel == 0 ? pixels : mips + mipOffset(header.width, header.height, channels, uploadLevel);
        const int64_t rowBytes = int64_t(width) * channels;
        const int64_t fit = allowance / rowBytes;
        // At least one row goes up, so even a row larger than the allowance makes progress. With
        // rows of 4096 bytes and 10000 allowed, two rows leave 1808; the next round fits none,
        // sends one anyway and ends at -2288.
        const int rows = int(std::clamp<int64_t>(fit, 1, height - uploadRow));
        building.uploadRows(uploadLevel, width, height, uploadRow, rows, level + rowBytes * uploadRow);
        allowance -= rowBytes * rows;
        uploadRow += rows;
        if (uploadRow < height)
            continue;
        // Level 0 is the largest, so its memory goes back as soon as it is handed over. That is
        // why null pixels count as failure only before the first row.
        if (uploadLevel == 0) {
            memFree(pixels);
            pixels = nullptr;
        }
        uploadLevel++;
        uploadRow = 0;
    }
    if (uploadLevel < levels)
        return UploadStep::Partial;
    memFree(mips);
    mips = nullptr;
    building.finishRows(levels > 1);
    return UploadStep::Done;
}

// Loads are marked before the pool goes, so decodes still queued return at once. Discarded loads
// are deleted after it, because the pool may still hold them; those in mLoads are not deleted
// here.
TImageLoader::~TImageLoader()
{
    for (TImageLoad* load : mLoads)
        load->dropped = true;
    // The pool lets the running decodes end before it goes.
    delete mPool;
    for (TImageLoad* load : mDiscarded)
        delete load;
}

int64_t TImageLoader::workerProcessorTicks() const
{
    return mPool ? mPool->taskProcessorTicks() : 0;
}

// The pool is made with the first load. From here the load must stay alive until the pool is done
// with it, which discard sees to.
void TImageLoader::start(TImageLoad* load)
{
    deleteEnded();
    if (!mPool)
        mPool = new TThreadPool(loadWorkers);
    mLoads.append(load);
    mPool->add(load);
}

// True once the load has ended, well or not, and is off the list; it is not deleted. Without a
// pool nothing was ever started, so there is nothing to wait for.
bool TImageLoader::finish(TImageLoad* load, bool wait)
{
    deleteEnded();
    if (!mPool)
        return true;
    if (wait)
        mPool->wait(load);
    else if (!mPool->isDone(load))
        return false;
    // Going backwards, a removal moves only entries already looked at.
    for (int i = mLoads.count() - 1; i >= 0; i--) {
        if (mLoads[i] == load)
            mLoads.removeAt(i, false);
    }
    return true;
}

// The allowance is a member, so loads uploaded one after another share it. The target texture is
// swapped in only when Done and keeps its earlier content until then.
TImageLoad::UploadStep TImageLoader::uploadInto(TImageLoad& load, TTexture& texture, bool mipmaps, bool whole)
{
    int64_t unbounded = INT64_MAX;
    const TImageLoad::UploadStep step = load.uploadPart(whole ? unbounded : mUploadAllowance, mipmaps);
    if (step == TImageLoad::UploadStep::Done)
        texture.swap(load.building);
    return step;
}

// Asks again every millisecond until the started loads have ended or the time is up; with 0
// seconds it looks once. The loads stay listed, so finish is still needed for each.
void TImageLoader::waitFor(float seconds)
{
    deleteEnded();
    if (!mPool)
        return;
    const TTimer waited;
    for (;;) {
        bool running = false;
        for (TImageLoad* load : mLoads)
            running = running || !mPool->isDone(load);
        if (!running || waited.getSeconds() >= seconds)
            return;
        sleepMs(1);
    }
}

// Takes over the load: the caller must not use it afterwards, as it is deleted at once or when its
// task has ended.
void TImageLoader::discard(TImageLoad* load)
{
    // A decode not begun skips its work when its turn comes; the task stays alive till then.
    load->dropped = true;
    for (int i = mLoads.count() - 1; i >= 0; i--) {
        if (mLoads[i] == load)
            mLoads.removeAt(i, false);
    }
    if (mPool && !mPool->isDone(load))
        mDiscarded.append(load);
    else
        delete load;
}

// mPool needs no test: discard fills this list only while a pool exists, and the pool lives until
// the destructor.
void TImageLoader::deleteEnded()
{
    for (int i = mDiscarded.count() - 1; i >= 0; i--) {
        if (mPool->isDone(mDiscarded[i]))
            delete mDiscarded.removeAt(i, false);
    }
}

// Decodes on the calling thread without the pool, so the load is ready, or has failed, on return
// and is not entered in mLoads.
void TImageLoader::decodeHere(TImageLoad* load)
{
    mDecodedHere++;
    load->run();
}
