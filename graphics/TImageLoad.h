// graphics/TImageLoad.h
// The load of one PNG or JPEG file in two halves, so that the slow one can leave the main thread:
// - judge, on the caller's thread, from the file's first bytes: the file is opened as a level's image
//   (core/files/LevelFile.h, which refuses one longer than any image unread), then the PNG chunks or JPEG
//   segments before the image data (at most maxHeadBytes of them), the size and format the header states,
//   and the file's length against what an image of that size can need. It reads nothing past the start
//   of the image data, whatever the file's length.
// - run (a TTask, on a loading worker of TImageLoader or in place), which decodes: it goes on from the
//   bytes the judgement kept, so the file is read once, and keeps the pixels only when they are the size
//   the judgement stated (a file rewritten in between is dropped with a line).
// - upload, on the main thread with the GL context current, which makes the texture from the pixels.
// TImageLoader owns the two loading workers and the list of loads queued on them.
// Threads: judge, upload and every TImageLoader call on the owner's thread; run on any one thread.
#pragma once
#include "core/containers/TArray.h"
#include "core/streams/TMemoryStream.h"
#include "core/text/TString.h"
#include "core/threads/TTask.h"
#include "graphics/TTexture.h"

#include <atomic>
#include <cstdint>

class TInputStream;
class TThreadPool;

struct TImageLoad : public TTask
{
    // The bytes the PNG chunks or JPEG segments before the image data may take: far past a header, a
    // palette, a colour profile and the usual text, thumbnail and metadata blocks, and read in well
    // under a millisecond.
    static constexpr int64_t maxHeadBytes = int64_t(256) << 10;
    // What a file may hold beyond its head and what its image data can take at most (2 bytes a raw PNG
    // byte, 8 a JPEG sample): the chunks after the image, padding and the like.
    static constexpr int64_t fileHeadroomBytes = int64_t(1) << 20;

    enum class Verdict : int
    {
        Ready,       // the header was read: run may decode
        Unreadable,  // missing, of another ending, not an image, or cut short before its image data
        Refused,     // past a bound: a side above maxSide, a head past maxHeadBytes or a file too long
    };

    TImageLoad() = default;
    ~TImageLoad() override;

    // Judges the file at path, or its scrambled twin ".bve" when only that exists, as described above,
    // keeping path, header and head; flipY gives the bottom row first (the GL order). Unreadable and
    // Refused print one line naming the file and the reason (the reader's line for a file past the bound
    // of images). maxSide above 0 bounds each side of the
    // image (the renderer's texture size); for Refused by it, the header keeps the size it states.
    Verdict judge(const TString& path, int maxSide, bool flipY = true);
    // The same over data already open: in delivers the file from its start, fileBytes long; png chooses
    // the reader. name is the file's name in the lines.
    Verdict judgeStream(TInputStream& in, int64_t fileBytes, bool png, const TString& name, int maxSide);
    // Decodes the judged file into pixels (null when it does not decode, with the reader's line). Nothing
    // once dropped is set.
    void run() override;
    // Decodes from the judged head followed by rest, which delivers the file's bytes after the head.
    bool decodeFrom(TInputStream& rest);
    // Creates texture from the decoded pixels (each colour byte linearized when asked) and uploads them
    // with mipmaps when asked, then frees the pixels. False, with nothing made, when there are none.
    bool upload(TTexture& texture, bool mipmaps, bool linearize);

    // The upload in parts, which TImageLoader::uploadInto runs within a frame's allowance.
    enum class UploadStep : int
    {
        Done,     // every level is up: building holds the texture
        Partial,  // the allowance ran out first: the next part goes on where this one stopped
        Failed,   // there were no pixels (the decode failed): nothing made
    };
    // Sends rows of the pixels (and, with mipmaps, of the mipmaps run made) into building, level by level,
    // while allowance lasts (at least one row a call), taking their bytes from it. Level 0's pixels are
    // freed once they are up, so that what is held never passes the pixels and the texture with its
    // mipmaps. Mipmaps without the chain (mipChain was not set) go up whole, made by the GL.
    UploadStep uploadPart(int64_t& allowance, bool mipmaps);

    TString path;
    bool png = true;
    bool flipY = true;
    TImageHeader header;          // as judged
    int64_t fileBytes = 0;        // the file's length when judged
    TMemoryStream head;           // the bytes judge read, from the file's start
    uint8_t* pixels = nullptr;    // by run: header.pixelBytes() bytes, or null
    // Set before start: run also makes the mipmaps below the pixels (each level the mean of 2 x 2 texels of
    // the level above), so that the main thread only sends them.
    bool mipChain = false;
    uint8_t* mips = nullptr;      // by run with mipChain: levels 1, 2, ... one after the other, or null
    TTexture building;            // the texture uploadPart fills
    int uploadLevel = 0;          // where the next part starts
    int uploadRow = 0;
    // Set by a holder that lets the image go: a decode not begun is skipped.
    std::atomic<bool> dropped{false};
};

class TImageLoader
{
public:
    // Each image a level hands over is one decode: two workers bring a level's few dozen in while leaving
    // the frame's jobs their cores.
    static constexpr int loadWorkers = 2;

    TImageLoader() = default;
    // Drops the loads not begun and waits for the ones running; the holders still own their loads, the
    // loader those discarded.
    ~TImageLoader();
    TImageLoader(const TImageLoader&) = delete;
    TImageLoader& operator=(const TImageLoader&) = delete;

    // The bytes of pixels sent to the GL a frame in play, over the uploads of every holder: a large image
    // goes up over several frames, each under a few milliseconds of copying.
    static constexpr int64_t maxUploadBytesPerFrame = int64_t(16) << 20;

    // A drawn frame begins: its upload allowance is whole again.
    void beginFrame() { mUploadAllowance = maxUploadBytesPerFrame; }
    // Sends what the frame's allowance lets of load's decoded image (done with finish) into texture, with
    // mipmaps when asked; whole ignores the allowance (a level's load, which waits for its images). Done
    // when texture has the image (until then texture is left as it was, without a GL texture of its own);
    // Partial when the next frame goes on; Failed when there was nothing to send.
    TImageLoad::UploadStep uploadInto(TImageLoad& load, TTexture& texture, bool mipmaps, bool whole);
    // Queues load on the workers (made by the first start). The holder keeps load and takes it back by
    // finish or discard.
    void start(TImageLoad* load);
    // True once load is decoded, waiting for it when wait: the loader lets it go. False while it decodes
    // and wait is false.
    bool finish(TImageLoad* load, bool wait);
    // Waits at most seconds for every load queued so far to be decoded; what is done stays with the
    // loader until its holder's finish.
    void waitFor(float seconds);
    // A holder lets load go: a decode not begun is dropped, and load is deleted with what it decoded, at
    // once when its decode is not running, else by a later call once it ends (the holder never waits for
    // a decode of a level's file).
    void discard(TImageLoad* load);
    // Decodes load at once on the calling thread, for the game's own files (its interfaces), counted.
    void decodeHere(TImageLoad* load);
    // Loads queued and not yet taken back.
    int pending() const { return mLoads.count(); }
    // The decodes run by decodeHere since construction: a level's files never count here.
    int64_t decodedHere() const { return mDecodedHere; }
    // The processor time the loading workers have spent decoding, in TTimer's ticks.
    int64_t workerProcessorTicks() const;

private:
    // Deletes the discarded loads whose decode has ended.
    void deleteEnded();

    TArray<TImageLoad*> mLoads;
    TArray<TImageLoad*> mDiscarded;  // let go while their decode ran; deleted once it ends
    TThreadPool* mPool = nullptr;
    int64_t mDecodedHere = 0;
    int64_t mUploadAllowance = maxUploadBytesPerFrame;
};
