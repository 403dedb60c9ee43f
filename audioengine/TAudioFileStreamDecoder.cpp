#include "audioengine/TAudioFileStreamDecoder.h"

#include "audioengine/TVorbisDecoder.h"
#include "core/system/Print.h"

template <class Decoder>
bool TAudioFileStreamDecoder<Decoder>::open(const TString& newPath, bool newLoop)
{
    // The decoder may hold the stream about to be reopened.
    decoder.close();
    file.close();
    current = nullptr;
    path = newPath;
    // The file or its twin; one past the bound says so in its own line and plays nothing.
    if (!file.open(LevelFileKind::Music, newPath))
        return false;
    current = &file;
    const int size = int(file.size());
    // A bad header is not an error here: the stream then ends at once. A header past its bound is
    // refused there before more of it is read, with one line naming the file.
    if (!decoder.open(current, size) && decoder.refusal.length() > 0)
        printText("Sound " + newPath + " was not loaded: " + decoder.refusal + "\n");
    loop = newLoop;
    return true;
}

template <class Decoder>
int TAudioFileStreamDecoder<Decoder>::read(int16_t* out, int bytes)
{
    const int got = decoder.readStream(out, bytes);
    // A file whose header did not decode is not reopened: it would only fail (and print) again on
    // every pass of the streaming thread.
    if (got >= bytes || !loop || !current || !decoder.isOpen())
        return got;
    // Reopen a copy: open assigns path, which must not be the argument it reads.
    const TString again = path;
    if (!open(again, true))
        return got;
    return got + decoder.readStream(reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(out) + got), bytes - got);
}

template class TAudioFileStreamDecoder<TVorbisDecoder>;
