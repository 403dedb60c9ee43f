// tools/VorbisEncoder.h
// Ogg Vorbis files made with libvorbisenc, for the build's sound generator and for tests that need real
// files. The same samples, quality and serial give the same bytes on every run.
// Threads: any; nothing shared.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// The bytes of an Ogg Vorbis file of interleaved samples (channels of them per frame, -1..1) at rate, with
// the encoder's variable-bit-rate quality (-0.1..1) and the stream serial; empty when the encoder refuses
// the format or the sample count is not a whole number of frames.
std::string encodeOggVorbis(const std::vector<float>& interleaved, int channels, int rate, float quality,
                            int serial);

// The file encodeOggVorbis makes of the samples (quality 0, serial 1) with larger headers: its comment
// header carries one comment of commentBytes bytes besides the vendor's, and its setup header
// setupPadding zero bytes after its end (which a decoder never reads). Written to out page by page, so a
// header of hundreds of megabytes is never held whole. False when the encoder refuses the format or out
// fails.
bool writeOggVorbisWithHeaders(std::ostream& out, const std::vector<float>& interleaved, int channels, int rate,
                               uint64_t commentBytes, uint64_t setupPadding = 0);
