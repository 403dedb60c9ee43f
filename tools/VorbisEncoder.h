// tools/VorbisEncoder.h
// Ogg Vorbis files made with libvorbisenc, for the build's sound generator and for tests that need real
// files. The same samples, quality and serial give the same bytes on every run.
// Threads: any; nothing shared.
#pragma once
#include <string>
#include <vector>

// The bytes of an Ogg Vorbis file of interleaved samples (channels of them per frame, -1..1) at rate, with
// the encoder's variable-bit-rate quality (-0.1..1) and the stream serial; empty when the encoder refuses
// the format or the sample count is not a whole number of frames.
std::string encodeOggVorbis(const std::vector<float>& interleaved, int channels, int rate, float quality,
                            int serial);
