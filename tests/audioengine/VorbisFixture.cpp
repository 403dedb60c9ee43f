#include "VorbisFixture.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>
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

namespace {

void appendPage(std::string& file, const ogg_page& page)
{
    file.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
    file.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
}

} // namespace

std::string encodeVorbis(const std::vector<float>& interleaved, int channels, int rate)
{
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.4f) != 0) {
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
    ogg_stream_init(&stream, 1234);

    std::string file;
    ogg_packet identification, commentHeader, setup;
    vorbis_analysis_headerout(&dsp, &comment, &identification, &commentHeader, &setup);
    ogg_stream_packetin(&stream, &identification);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &setup);
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0)
        appendPage(file, page);

    const int frames = int(interleaved.size()) / channels;
    constexpr int chunk = 1024;
    for (int start = 0; start <= frames; start += chunk) {
        const int count = std::min(chunk, frames - start);
        if (count > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, count);
            for (int i = 0; i < count; i++)
                for (int c = 0; c < channels; c++)
                    buffer[c][i] = interleaved[size_t((start + i) * channels + c)];
            vorbis_analysis_wrote(&dsp, count);
        } else {
            vorbis_analysis_wrote(&dsp, 0);
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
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

    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return file;
}

namespace {

struct MemoryFile
{
    const std::string* bytes;
    size_t position = 0;
};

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
    ov_callbacks callbacks = {readMemory, nullptr, nullptr, nullptr};
    OggVorbis_File vf;
    if (ov_open_callbacks(&memory, &vf, nullptr, 0, callbacks) != 0)
        return {};
    std::vector<int16_t> samples;
    char block[4096];
    int section = 0;
    for (;;) {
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
    ogg_page_checksum_set(&page);
}
