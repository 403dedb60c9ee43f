#include "audioengine/TVorbisDecoder.h"

#include "core/files/LevelFile.h"
#include "core/memory/Memory.h"
#include "core/streams/TInputStream.h"
#include "core/streams/TOutputStream.h"
#include "core/system/Print.h"
#include "core/text/TString.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

struct TVorbisDecoder::State
{
    ogg_sync_state sync;
    ogg_stream_state stream;
    ogg_page page;
    ogg_packet packet;
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
};

namespace {

constexpr int pieceSize = 4096;

void printLine(const char* text)
{
    printText(TString(text) + "\n");
}

// The codebook entries a setup packet's codebooks declare, counted book by book: limit + 1 as soon as
// the count passes limit, -1 when the books are damaged (the library would refuse them too). The library
// allocates and sorts for every entry declared, and a length-ordered book declares millions in a few
// bits, so the count is what unpacking costs. The layout is that of the Vorbis setup header: "\x05vorbis",
// the book count - 1 in 8 bits, then each book; what follows the books is left to the library.
int64_t codebookEntries(const uint8_t* packet, long bytes, int64_t limit)
{
    oggpack_buffer bits;
    oggpack_readinit(&bits, const_cast<uint8_t*>(packet), bytes);
    const int64_t totalBits = int64_t(bytes) * 8;
    const auto left = [&] { return totalBits - int64_t(oggpack_bits(&bits)); };
    const auto bitsOf = [](uint64_t v) {
        int n = 0;
        for (; v; v >>= 1)
            n++;
        return n;
    };
    oggpack_adv(&bits, 7 * 8);
    const long books = oggpack_read(&bits, 8) + 1;
    int64_t total = 0;
    for (long book = 0; book < books; book++) {
        if (oggpack_read(&bits, 24) != 0x564342)
            return -1;
        const long dim = oggpack_read(&bits, 16);
        const long entries = oggpack_read(&bits, 24);
        if (dim < 0 || entries < 0)
            return -1;
        total += entries;
        if (total > limit)
            return limit + 1;
        const long ordered = oggpack_read(&bits, 1);
        if (ordered == 0) {
            // A 5-bit length an entry, or for each entry a flag and the length of those used.
            const long sparse = oggpack_read(&bits, 1);
            for (long i = 0; i < entries; i++) {
                if (sparse == 0 || oggpack_read(&bits, 1) == 1)
                    oggpack_adv(&bits, 5);
                if (left() < 0)
                    return -1;
            }
        } else if (ordered == 1) {
            // A first length, then for each length from there (up to 32) the entries that have it.
            long length = oggpack_read(&bits, 5) + 1;
            for (long i = 0; i < entries; length++) {
                const long count = oggpack_read(&bits, bitsOf(uint64_t(entries - i)));
                if (count < 0 || count > entries - i || length > 32)
                    return -1;
                i += count;
            }
        } else {
            return -1;
        }
        const long lookup = oggpack_read(&bits, 4);
        if (lookup == 1 || lookup == 2) {
            oggpack_adv(&bits, 64);
            const long valueBits = oggpack_read(&bits, 4) + 1;
            oggpack_adv(&bits, 1);
            // Lookup 1: the largest v with v^dim <= entries values; lookup 2: one a dimension an entry.
            int64_t values = 0;
            if (lookup == 2) {
                values = int64_t(entries) * int64_t(dim);
            } else if (dim > 0 && entries > 0) {
                const auto fits = [&](int64_t v) {
                    if (v <= 1)
                        return true;
                    int64_t product = 1;
                    for (long d = 0; d < dim; d++) {
                        product *= v;
                        if (product > entries)
                            return false;
                    }
                    return true;
                };
                values = std::max<int64_t>(int64_t(std::floor(std::pow(double(entries), 1.0 / double(dim)))), 1);
                while (values > 1 && !fits(values))
                    values--;
                while (fits(values + 1))
                    values++;
            }
            if (valueBits <= 0 || values * valueBits > left())
                return -1;
            oggpack_adv(&bits, int(values * valueBits));
        } else if (lookup != 0) {
            return -1;
        }
        if (left() < 0)
            return -1;
    }
    return total;
}

int16_t toSample(float x)
{
    const float v = std::floor(x * 32767.0f + 0.5f);
    if (!(v == v))
        return 0;
    return int16_t(std::clamp(v, -32767.0f, 32767.0f));
}

} // namespace

TVorbisDecoder::TVorbisDecoder() : mState(new State)
{
    std::memset(static_cast<void*>(mState), 0, sizeof(State));
}

TVorbisDecoder::TVorbisDecoder(TInputStream* stream, int size) : TVorbisDecoder()
{
    open(stream, size);
}

TVorbisDecoder::~TVorbisDecoder()
{
    clearState();
    delete mState;
}

void TVorbisDecoder::clearState()
{
    // Each clear function accepts an object that is zero-filled, so the same order serves an open
    // decoder and one whose open stopped half-way.
    vorbis_block_clear(&mState->block);
    vorbis_dsp_clear(&mState->dsp);
    ogg_stream_clear(&mState->stream);
    vorbis_comment_clear(&mState->comment);
    vorbis_info_clear(&mState->info);
    ogg_sync_clear(&mState->sync);
    std::memset(static_cast<void*>(mState), 0, sizeof(State));
    mSetup = TArray<uint8_t>();
    mHeadersRead = false;
    mOpen = false;
}

void TVorbisDecoder::close()
{
    clearState();
}

bool TVorbisDecoder::refuse(const TString& reason)
{
    refusal = reason;
    clearState();
    return false;
}

int TVorbisDecoder::readPiece()
{
    char* buffer = ogg_sync_buffer(&mState->sync, pieceSize);
    const int wanted = std::min(mBytesLeft, pieceSize);
    if (!buffer || wanted <= 0)
        return 0;
    mBytesLeft -= wanted;
    // A source shorter than the size it was given ends the data here, rather than handing the
    // library bytes that were never read.
    const int got = int(mSource->readUpTo(buffer, uint64_t(wanted)));
    if (got < wanted)
        mBytesLeft = 0;
    ogg_sync_wrote(&mState->sync, got);
    return got;
}

bool TVorbisDecoder::open(TInputStream* stream, int size)
{
    return openHeaders(stream, size) && startSynthesis();
}

bool TVorbisDecoder::openHeaders(TInputStream* stream, int size)
{
    clearState();
    refusal = TString();
    if (!stream)
        return false;
    mSource = stream;
    mBytesLeft = std::max(size, 0);
    mHeaderStart = mBytesLeft;
    State& s = *mState;
    ogg_sync_init(&s.sync);
    readPiece();
    if (ogg_sync_pageout(&s.sync, &s.page) != 1) {
        clearState();
        return false;
    }
    ogg_stream_init(&s.stream, ogg_page_serialno(&s.page));
    vorbis_info_init(&s.info);
    vorbis_comment_init(&s.comment);
    if (ogg_stream_pagein(&s.stream, &s.page) < 0) {
        printLine("Error reading first page of Ogg bitstream data.");
        clearState();
        return false;
    }
    if (ogg_stream_packetout(&s.stream, &s.packet) != 1) {
        printLine("Error reading initial header packet.");
        clearState();
        return false;
    }
    if (vorbis_synthesis_headerin(&s.info, &s.comment, &s.packet) < 0) {
        printLine("This Ogg bitstream does not contain Vorbis audio data.");
        clearState();
        return false;
    }
    // A frame is budgeted as 2 or 4 bytes by every reader; more channels would overrun their blocks.
    // Known from the first packet, so nothing more is read for such a stream.
    if (s.info.channels < 1 || s.info.channels > 2 || s.info.rate <= 0) {
        printLine("TVorbisDecoder: only mono and stereo streams can be played.");
        clearState();
        return false;
    }

    // The comment and the setup packets. Each is held whole by the stream layer until it ends, so the
    // packet still in the making is measured after every page: a header past its bound is refused
    // before more of it is read. Pages of other streams and bytes between pages count towards the
    // headers' bound, which ends the search for them.
    const auto tooLarge = [](int header, long bytes) {
        const bool comment = header == 0;
        return TString(comment ? "its comment header" : "its setup header") + " holds more than " +
               int(comment ? maxCommentBytes : maxSetupBytes) + " bytes (" + int(bytes) + " read)";
    };
    const auto bound = [](int header) { return header == 0 ? maxCommentBytes : maxSetupBytes; };
    int headers = 0;
    while (headers < 2) {
        if (mHeaderStart - mBytesLeft > maxHeaderBytes)
            return refuse(TString("its Vorbis headers do not end within its first ") + maxHeaderBytes + " bytes");
        const int result = ogg_sync_pageout(&s.sync, &s.page);
        if (result == 0) {
            if (readPiece() == 0) {
                printLine("End of file before finding all Vorbis headers!\n");
                clearState();
                return false;
            }
            continue;
        }
        if (result < 0)
            continue;
        ogg_stream_pagein(&s.stream, &s.page);
        while (headers < 2) {
            const int packet = ogg_stream_packetout(&s.stream, &s.packet);
            if (packet == 0)
                break;
            if (packet < 0) {
                printLine("Corrupt secondary header.  Exiting.\n");
                clearState();
                return false;
            }
            if (s.packet.bytes > bound(headers))
                return refuse(tooLarge(headers, s.packet.bytes));
            if (headers == 0) {
                if (vorbis_synthesis_headerin(&s.info, &s.comment, &s.packet) < 0) {
                    printLine("Corrupt secondary header.\n");
                    clearState();
                    return false;
                }
            } else {
                // Only its kind and its codebooks' sizes are looked at here; startSynthesis unpacks it.
                const bool setup = s.packet.bytes >= 8 && std::memcmp(s.packet.packet, "\x05vorbis", 7) == 0;
                const int64_t entries = setup ? codebookEntries(s.packet.packet, s.packet.bytes, maxCodebookEntries) : -1;
                if (entries > maxCodebookEntries)
                    return refuse(TString("its setup header's codebooks hold more than ") + maxCodebookEntries +
                                  " entries");
                if (entries < 0) {
                    printLine("Corrupt secondary header.\n");
                    clearState();
                    return false;
                }
                mSetup.resizeForOverwrite(int(s.packet.bytes));
                std::memcpy(mSetup.data(), s.packet.packet, size_t(s.packet.bytes));
            }
            headers++;
        }
        const long pending = s.stream.body_fill - s.stream.body_returned;
        if (headers < 2 && pending > bound(headers))
            return refuse(tooLarge(headers, pending));
    }
    mHeadersRead = true;
    return true;
}

bool TVorbisDecoder::startSynthesis()
{
    if (mOpen || !mHeadersRead)
        return mOpen;
    State& s = *mState;
    ogg_packet setup;
    std::memset(&setup, 0, sizeof(setup));
    setup.packet = mSetup.data();
    setup.bytes = mSetup.count();
    setup.packetno = 2;
    if (vorbis_synthesis_headerin(&s.info, &s.comment, &setup) < 0) {
        printLine("Corrupt secondary header.\n");
        clearState();
        return false;
    }
    mSetup = TArray<uint8_t>();
    readPiece();
    // Without a synthesis state there is nothing to decode into: refused rather than used half set up.
    if (vorbis_synthesis_init(&s.dsp, &s.info) != 0) {
        clearState();
        return false;
    }
    vorbis_block_init(&s.dsp, &s.block);
    mOpen = true;
    return true;
}

int TVorbisDecoder::getChannels() const
{
    return mHeadersRead ? mState->info.channels : 0;
}

int TVorbisDecoder::getRate() const
{
    return mHeadersRead ? int(mState->info.rate) : 0;
}

bool TVorbisDecoder::decodePacket()
{
    if (!mOpen)
        return false;
    State& s = *mState;
    for (;;) {
        const int packet = ogg_stream_packetout(&s.stream, &s.packet);
        if (packet < 0)
            return false;
        if (packet > 0)
            break;
        for (;;) {
            const int page = ogg_sync_pageout(&s.sync, &s.page);
            if (page > 0) {
                ogg_stream_pagein(&s.stream, &s.page);
                break;
            }
            if (page < 0) {
                printLine("TVorbisDecoder: Corrupt data stream.");
                return false;
            }
            if (mBytesLeft <= 0 || readPiece() == 0)
                return false;
        }
    }
    if (vorbis_synthesis(&s.block, &s.packet) == 0)
        vorbis_synthesis_blockin(&s.dsp, &s.block);
    return true;
}

int TVorbisDecoder::read(int16_t* out, int bytes)
{
    if (!mOpen || bytes <= 0)
        return 0;
    State& s = *mState;
    const int channels = s.info.channels;
    const int bytesPerFrame = channels == 1 ? 2 : 4;
    const int wanted = bytes / bytesPerFrame;
    int written = 0;
    while (written < wanted) {
        float** pcm = nullptr;
        const int offered = vorbis_synthesis_pcmout(&s.dsp, &pcm);
        if (offered <= 0) {
            if (!decodePacket())
                break;
            continue;
        }
        const int count = std::min(offered, wanted - written);
        int16_t* target = out + written * channels;
        for (int i = 0; i < count; i++) {
            for (int c = 0; c < channels; c++)
                target[i * channels + c] = toSample(pcm[c][i]);
        }
        vorbis_synthesis_read(&s.dsp, count);
        written += count;
    }
    return written * bytesPerFrame;
}

int TVorbisDecoder::readStream(int16_t* out, int bytes)
{
    int total = 0;
    for (;;) {
        const int got = read(reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(out) + total), bytes - total);
        total += got;
        if (got == 0 || total >= bytes)
            return total;
    }
}

bool TVorbisDecoder::decodeAll(TOutputStream& out, uint64_t maxBytes)
{
    constexpr int blockBytes = 8192;
    int16_t block[blockBytes / 2];
    uint64_t written = 0;
    while (written < maxBytes) {
        // The last block may be shorter, so that no more than maxBytes are decoded (read keeps to whole
        // frames; a partial frame's bytes are never asked for by a caller counting in frames).
        const int wanted = int(std::min<uint64_t>(blockBytes, maxBytes - written));
        int filled = 0;
        for (;;) {
            const int got = read(reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(block) + filled), wanted - filled);
            if (got == 0)
                break;
            filled += got;
            if (filled >= wanted)
                break;
        }
        if (filled == 0)
            return true;
        out.writeData(block, uint64_t(filled));
        written += uint64_t(filled);
    }
    return true;
}

int64_t oggFileFrames(LevelFile& file)
{
    // A page is at most 27 + 255 header bytes and 255 x 255 data bytes: the last page begins in this tail.
    constexpr int64_t tailBytes = 27 + 255 + 255 * 255;
    const int64_t size = file.size();
    if (!file.isOpen() || file.scrambled() || size < 27)
        return -1;
    const int64_t start = size > tailBytes ? size - tailBytes : 0;
    auto* tail = static_cast<uint8_t*>(memAlloc(uint64_t(size - start)));
    if (!tail)
        return -1;
    const int64_t length = file.skipBytes(uint64_t(start)) ? int64_t(file.readAvailable(tail, uint64_t(size - start))) : 0;
    int64_t frames = -1;
    // The last page with a position, found from the end: "OggS", stream structure version 0, then the
    // 64-bit little-endian granule position at byte 6 (-1 where no packet ends on the page).
    for (int64_t at = length - 27; at >= 0 && frames < 0; at--) {
        if (std::memcmp(tail + at, "OggS", 4) != 0 || tail[at + 4] != 0)
            continue;
        uint64_t granule = 0;
        for (int i = 7; i >= 0; i--)
            granule = (granule << 8) | tail[at + 6 + i];
        if (int64_t(granule) >= 0)
            frames = int64_t(granule);
    }
    memFree(tail);
    if (!file.rewind())
        return -1;
    return frames;
}
