// tests/audioengine/VorbisFixture.h
// Ogg Vorbis files made in the test with libvorbisenc, the reference decode of libvorbisfile, and the
// page layout of a file for tests that damage one page.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// frames frames of a sine of the given frequency and amplitude, the same on every channel, interleaved.
std::vector<float> sineSamples(int frames, int channels, int rate, double frequency, float amplitude);
// The bytes of an Ogg Vorbis file of the interleaved samples (quality 0.4).
std::string encodeVorbis(const std::vector<float>& interleaved, int channels, int rate);
// libvorbisfile's 16-bit decode of a file held in memory; empty when it cannot open it.
std::vector<int16_t> decodeWithVorbisfile(const std::string& file);

struct OggPageSpan
{
    size_t offset;
    size_t headerBytes;
    size_t bodyBytes;
};
// Where each page of the file lies.
std::vector<OggPageSpan> oggPages(const std::string& file);
// Recomputes the checksum of the page at span after its bytes were changed, so only the content is bad.
void resealOggPage(std::string& file, const OggPageSpan& span);
