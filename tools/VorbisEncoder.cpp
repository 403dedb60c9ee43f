/*
 * Turns interleaved float samples into an Ogg Vorbis file in memory, and can rebuild such a file
 * with comment and setup headers grown by a chosen number of bytes. The rebuild encodes normally
 * first, then cuts the result into pages and reads its three header packets back. The
 * identification page goes out unchanged, the other two headers are laid out on new pages, and the
 * audio pages follow with new numbers and checksums. One running page number passes through these
 * steps, so their order must match the order in the file.
 */
#include "tools/VorbisEncoder.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>

namespace {

// Copies at once, because the page points into libogg's buffers, which later calls on the stream
// may reuse.
void appendPage(std::string& file, const ogg_page& page)
{
    file.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
    file.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
}

} // namespace

// An empty string means failure. Empty input with a valid channel count passes the checks and goes
// straight to the end-of-stream call.
std::string encodeOggVorbis(const std::vector<float>& interleaved, int channels, int rate, float quality,
                            int serial)
{
    if (channels < 1 || interleaved.size() % size_t(channels) != 0)
        return std::string();
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
        vorbis_info_clear(&info);
        return std::string();
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);

    std::string file;
    ogg_packet identification, commentHeader, setup;
    vorbis_analysis_headerout(&dsp, &comment, &identification, &commentHeader, &setup);
    ogg_stream_packetin(&stream, &identification);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &setup);
    ogg_page page;
    // Flushing here forces the headers out, so the first audio packet starts on a fresh page.
    // writeOggVorbisWithHeaders relies on that boundary to replace header pages without touching
    // audio.
    while (ogg_stream_flush(&stream, &page) != 0)
        appendPage(file, page);

    const int frames = int(interleaved.size() / size_t(channels));
    constexpr int Chunk = 1024;
    // Runs one pass beyond the samples to signal the end: 2500 frames give counts of 1024, 1024,
    // 452 and then -572, which is passed on as 0.
    for (int start = 0;; start += Chunk) {
        const int count = std::min(Chunk, frames - start);
        if (count > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, count);
            for (int i = 0; i < count; i++) {
                for (int c = 0; c < channels; c++)
                    buffer[c][i] = interleaved[size_t(start + i) * size_t(channels) + size_t(c)];
            }
        }
        // Zero marks the end of the stream, so it must be sent once and only after the last
        // samples; the loop below then drains the final blocks.
        vorbis_analysis_wrote(&dsp, std::max(count, 0));
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            // No packet is taken here, since the bitrate manager hands the packets out below.
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0)
                    appendPage(file, page);
            }
        }
        if (count <= 0)
            break;
    }
    while (ogg_stream_flush(&stream, &page) != 0)
        appendPage(file, page);
    // The info goes last because the analysis state refers to it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return file;
}

namespace {

// A page's place in the encoded file, kept as an offset because libogg's page pointers do not
// outlive its sync buffer.
struct PageSpan
{
    size_t offset;
    size_t bytes;
};

// Least significant byte first on any host, as Ogg and Vorbis store integers: 258 becomes 2, 1, 0,
// 0.
void putUint32(unsigned char* at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        at[i] = (unsigned char)(value >> (8 * i));
}

// Writes one page with its checksum.
void writePage(std::ostream& out, unsigned char* header, long headerBytes, unsigned char* body, long bodyBytes)
{
    ogg_page page;
    page.header = header;
    page.header_len = headerBytes;
    page.body = body;
    page.body_len = bodyBytes;
    // The checksum covers header and body and is stored in the header, so every other field must
    // be final by now.
    ogg_page_checksum_set(&page);
    out.write(reinterpret_cast<const char*>(header), headerBytes);
    out.write(reinterpret_cast<const char*>(body), bodyBytes);
}

// Writes a packet of total bytes, of which fill delivers each page's part, on pages of its own from number
// page on: 255 lacing values a page, the last page's granule position 0 (a header packet's) and -1 on the
// pages where it does not end.
void writePacketPages(std::ostream& out, uint32_t serial, uint32_t& page, uint64_t total,
                      const std::function<void(unsigned char* to, uint64_t offset, size_t bytes)>& fill)
{
    // The extra segment ends the packet with a lacing value below 255, even for exact multiples:
    // 510 bytes need 255, 255, 0. A packet of 65025 bytes therefore fills one page and ends on a
    // second with an empty body.
    const uint64_t segments = total / 255 + 1;
    std::vector<unsigned char> body(255 * 255);
    uint64_t offset = 0;
    for (uint64_t first = 0; first < segments; first += 255) {
        const int count = int(std::min<uint64_t>(255, segments - first));
        const bool ends = first + uint64_t(count) == segments;
        unsigned char header[27 + 255] = {'O', 'g', 'g', 'S', 0};
        // Flag 1 marks a page that continues the packet of the page before.
        header[5] = first > 0 ? 1 : 0;
        const uint64_t granule = ends ? 0 : ~uint64_t(0);
        putUint32(header + 6, uint32_t(granule));
        putUint32(header + 10, uint32_t(granule >> 32));
        putUint32(header + 14, serial);
        putUint32(header + 18, page++);
        header[26] = (unsigned char)count;
        size_t bytes = 0;
        for (int i = 0; i < count; i++) {
            const uint64_t segment = first + uint64_t(i);
            const int lacing = segment + 1 < segments ? 255 : int(total % 255);
            header[27 + i] = (unsigned char)lacing;
            bytes += size_t(lacing);
        }
        fill(body.data(), offset, bytes);
        offset += bytes;
        writePage(out, header, 27 + count, body.data(), long(bytes));
    }
}

} // namespace

// A false result can come after part of the file has already reached out.
bool writeOggVorbisWithHeaders(std::ostream& out, const std::vector<float>& interleaved, int channels, int rate,
                               uint64_t commentBytes, uint64_t setupPadding)
{
    std::string plain = encodeOggVorbis(interleaved, channels, rate, 0.0f, 1);
    if (plain.empty())
        return false;
    // The plain file's pages and its three header packets: the first page holds the identification
    // header alone, the pages up to the one where the setup packet ends the other two.
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(plain.size()));
    std::memcpy(buffer, plain.data(), plain.size());
    ogg_sync_wrote(&sync, long(plain.size()));
    ogg_stream_state stream;
    // The serial must equal the one given to the encoder above, or the stream refuses the pages;
    // the rebuilt header pages carry it too.
    ogg_stream_init(&stream, 1);
    std::vector<PageSpan> pages;
    std::string packets[3];
    int packetCount = 0;
    size_t headerPages = 0;
    size_t offset = 0;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        const size_t bytes = size_t(page.header_len + page.body_len);
        pages.push_back({offset, bytes});
        offset += bytes;
        ogg_stream_pagein(&stream, &page);
        ogg_packet packet;
        // Stops at the third packet, while the outer loop goes on recording the spans of the audio
        // pages.
        while (packetCount < 3 && ogg_stream_packetout(&stream, &packet) == 1) {
            packets[packetCount++].assign(reinterpret_cast<const char*>(packet.packet), size_t(packet.bytes));
            if (packetCount == 3)
                headerPages = pages.size();
        }
    }
    ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    // Eleven bytes are the packet type, the six letters of "vorbis" and the four-byte vendor
    // length read below.
    if (packetCount < 3 || packets[1].size() < 11)
        return false;

    // The identification page as it is; the comment packet: the vendor's part of the plain one, one
    // comment, the framing bit.
    out.write(plain.data() + pages[0].offset, std::streamsize(pages[0].bytes));
    uint32_t pageNumber = 1;
    uint32_t vendorBytes = 0;
    for (int i = 3; i >= 0; i--)
        vendorBytes = (vendorBytes << 8) | (unsigned char)packets[1][7 + size_t(i)];
    if (packets[1].size() < 11 + size_t(vendorBytes))
        return false;
    std::string head = packets[1].substr(0, 11 + size_t(vendorBytes));
    const std::string tag = "PADDING=";
    unsigned char numbers[8];
    putUint32(numbers, 1);
    // The comment's length includes its tag: 100 padding bytes give 108.
    putUint32(numbers + 4, uint32_t(tag.size() + commentBytes));
    head.append(reinterpret_cast<const char*>(numbers), 8);
    head += tag;
    const uint64_t total = head.size() + commentBytes + 1;
    writePacketPages(out, 1, pageNumber, total, [&](unsigned char* to, uint64_t at, size_t bytes) {
        for (size_t i = 0; i < bytes; i++) {
            const uint64_t where = at + i;
            // With a head of 60 bytes and 100 of padding, total is 161: offsets 60 to 159 are 'x'
            // and 160 is the framing byte.
            to[i] = where < head.size() ? (unsigned char)head[size_t(where)] : where + 1 < total ? 'x' : 1;
        }
    });
    // The decoder reads the setup header up to its last codebook's end bit, so zero bytes after it are
    // never looked at.
    const std::string& setup = packets[2];
    writePacketPages(out, 1, pageNumber, setup.size() + setupPadding, [&](unsigned char* to, uint64_t at, size_t bytes) {
        for (size_t i = 0; i < bytes; i++)
            to[i] = at + i < setup.size() ? (unsigned char)setup[size_t(at + i)] : 0;
    });
    // The audio pages, numbered on from there.
    for (size_t i = headerPages; i < pages.size(); i++) {
        unsigned char* at = reinterpret_cast<unsigned char*>(plain.data() + pages[i].offset);
        // The fixed part is 27 bytes, its last one counting the lacing values that follow.
        const long headerBytes = 27 + at[26];
        // Decoders take a jump in page numbers for lost data, so the audio continues from the last
        // header page. Granule positions and flags stay as encoded.
        putUint32(at + 18, pageNumber++);
        writePage(out, at, headerBytes, at + headerBytes, long(pages[i].bytes) - headerBytes);
    }
    return bool(out);
}
