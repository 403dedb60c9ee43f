// audioengine/TAudioFileStreamDecoder.h
// The TAudioStream of streamed music and ambience: decodes a file on demand with Decoder (only
// TVorbisDecoder exists) from the plain file, else its scrambled twin path + ".bve", kept open as a
// level's music file (core/files/LevelFile.h: one longer than any music file is refused from its size
// with one line, unread, and the stream opens as missing). A looping stream starts the file again when it
// reaches the end, inside the same read, so the loop is seamless; a file shorter than what is left of a
// request starts again once per read, and the read then comes back short. A file whose header does not
// decode delivers nothing and is never reopened; one whose header packets pass their bounds
// (TVorbisDecoder) is refused so with one line naming it, once no more than the first
// TVorbisDecoder::maxHeaderBytes and a piece were read.
// Threads: read under the mixer's lock (streaming thread or output thread), never two at once.
#pragma once
#include "audioengine/TAudioStream.h"
#include "audioengine/TVorbisDecoder.h"
#include "core/files/LevelFile.h"
#include "core/text/TString.h"

#include <cstdint>

template <class Decoder>
class TAudioFileStreamDecoder : public TAudioStream
{
public:
    TAudioFileStreamDecoder() = default;
    // Opens at once; a failed open leaves a stream that delivers nothing.
    TAudioFileStreamDecoder(const TString& path, bool loop) { open(path, loop); }

    // False when neither the file nor its twin exists, or the file is past the bound of music files. A
    // file with a bad header still opens and then delivers nothing, so its voice falls silent and stops.
    bool open(const TString& path, bool loop);
    int read(int16_t* out, int bytes) override;
    void skip(int bytes) override { bytesConsumed += bytes; }

    Decoder decoder;
    TString path;
    TInputStream* current = nullptr;  // file while it is open
    LevelFile file;
    // Bytes the mixer has taken so far.
    int64_t bytesConsumed = 0;
    bool loop = false;
};

extern template class TAudioFileStreamDecoder<TVorbisDecoder>;
