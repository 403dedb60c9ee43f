/*
 * Makes Ogg Vorbis test files, decodes them with libvorbisfile and maps or reseals their pages.
 * Samples go from sineSamples through encodeVorbis into a string, which the other functions take
 * as a whole file in memory. A span from oggPages stays usable for resealOggPage as long as edits
 * keep the page's place and length.
 */
#include "VorbisFixture.h"

#include "tools/VorbisEncoder.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>

std::vector<float> sineSamples(int frames, int channels, int rate, double frequency, float amplitude)
{
    std::vector<float> samples(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; i++) {
        const float value = amplitude * float(std::sin(2.0 * M_PI * frequency * i / rate));
        for (int c = 0; c < channels; c++)
            samples[size_t(i * channels + c)] = value;
    }
    return samples;
}

std::string encodeVorbis(const std::vector<float>& interleaved, int channels, int rate)
{
    return encodeOggVorbis(interleaved, channels, rate, 0.4f, 1234);
}

namespace {

// Borrows the string, which must outlive the decoder. position never passes the size, so the
// subtraction in readMemory cannot wrap.
struct MemoryFile
{
    const std::string* bytes;
    size_t position = 0;
};

// Follows the contract of fread: the result counts items, not bytes, and 0 at the end of the
// string tells the decoder that the file is over.
size_t readMemory(void* out, size_t size, size_t count, void* source)
{
    MemoryFile& file = *static_cast<MemoryFile*>(source);
    const size_t wanted = size * count;
    const size_t available = file.bytes->size() - file.position;
    const size_t n = std::min(wanted, available);
    std::memcpy(out, file.bytes->data() + file.position, n);
    file.position += n;
    return size ? n / size : 0;
}

} // namespace

std::vector<int16_t> decodeWithVorbisfile(const std::string& file)
{
    MemoryFile memory{&file};
    // Without a seek callback libvorbisfile treats the source as a plain stream, and without a
    // close callback ov_clear leaves the memory alone.
    ov_callbacks callbacks = {readMemory, nullptr, nullptr, nullptr};
    OggVorbis_File vf;
    if (ov_open_callbacks(&memory, &vf, nullptr, 0, callbacks) != 0)
        return {};
    std::vector<int16_t> samples;
    char block[4096];
    int section = 0;
    for (;;) {
        // Asks for little-endian, two-byte, signed samples. The result is in bytes and may be less
        // than the block; 0 is the end and a negative value an error, which also ends the decode
        // with the samples so far.
        const long got = ov_read(&vf, block, sizeof(block), 0, 2, 1, &section);
        if (got <= 0)
            break;
        const size_t first = samples.size();
        samples.resize(first + size_t(got) / 2);
        std::memcpy(samples.data() + first, block, size_t(got));
    }
    ov_clear(&vf);
    return samples;
}

std::vector<OggPageSpan> oggPages(const std::string& file)
{
    std::vector<OggPageSpan> pages;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(file.size()));
    std::memcpy(buffer, file.data(), file.size());
    ogg_sync_wrote(&sync, long(file.size()));
    ogg_page page;
    size_t offset = 0;
    // Offsets are summed from page lengths, which holds while pages touch from byte 0. Skipped
    // bytes or an incomplete page make the result differ from 1 and end the list there.
    while (ogg_sync_pageout(&sync, &page) == 1) {
        pages.push_back({offset, size_t(page.header_len), size_t(page.body_len)});
        offset += size_t(page.header_len + page.body_len);
    }
    ogg_sync_clear(&sync);
    return pages;
}

void resealOggPage(std::string& file, const OggPageSpan& span)
{
    ogg_page page;
    page.header = reinterpret_cast<unsigned char*>(file.data() + span.offset);
    page.header_len = long(span.headerBytes);
    page.body = reinterpret_cast<unsigned char*>(file.data() + span.offset + span.headerBytes);
    page.body_len = long(span.bodyBytes);
    // The checksum is written into the header bytes of the string itself, as both pointers lead
    // into file.
    ogg_page_checksum_set(&page);
}
