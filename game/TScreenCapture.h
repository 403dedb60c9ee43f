// game/TScreenCapture.h
// Records the running game as a folder of numbered images ("0000.png", "0001.png", ...) and "audio.wav":
// every captured frame moves an offline WAV device on by exactly one frame period, so sound and pictures
// stay in step whatever the real frame rate. The main thread reads each frame back; eight worker threads
// encode and write the images, so the game waits only when all eight still hold a frame.
// The folder must lie inside the user folder: it is emptied first, so a folder from anywhere else could
// erase anything. Nothing in the game starts a capture; the Game advances one while its handle is set.
// Threads: start, frame and stop on the main thread (with the GL context current); workers of its own.
#pragma once
#include "core/text/TString.h"

#include <cstdint>

class TAudioMixer;
class TAudioDevice;
class TScreenCaptureThread;
struct TScreenCaptureAudio;

class TScreenCapture
{
public:
    static constexpr int workerCount = 8;

    // capture = null, then create; the result is dropped (a failure prints its reason).
    static void start(TScreenCapture*& capture, const TString& folder, int x0, int y0, int x1, int y1,
                      TAudioMixer* mixer, int fps, bool png);
    // Empties or makes folder, builds the capture into capture and, with a mixer, switches it to the WAV
    // device recording folder + "/audio.wav". False with a printed reason, capture unchanged and nothing
    // made, when folder is not a folder below the user folder or cannot be emptied or made.
    static bool create(TScreenCapture*& capture, const TString& folder, int x0, int y0, int x1, int y1,
                       TAudioMixer* mixer, int fps, bool png);
    // Grabs the current frame, then mixes one frame period of sound into the WAV file.
    static void frame(TScreenCapture*& capture);
    // Writes every frame handed over, finishes the WAV file, gives the mixer its device back and deletes
    // the capture; capture becomes null. Nothing for null.
    static void stop(TScreenCapture*& capture);

    // The file name of a frame: the number left-padded with zeros to four digits, then ".png" or ".jpg".
    static TString frameFileName(int frameNumber, bool png);
    // Whether folder may be emptied and written: inside the user folder, not the user folder itself, no
    // ".." part.
    static bool isAllowedFolder(const TString& folder);

    // Reads the rectangle of the current read frame buffer and hands it to a free worker, waiting 1 ms
    // per busy worker tried.
    void grabFrame();
    // Hands pixels (width × height × 3 bytes, bottom row first) to a free worker as the next frame.
    void handOver(const uint8_t* rgb);
    // With a mixer, mixes one frame period more into the WAV file.
    void advanceAudio();

    int getFrameNumber() const { return mFrameNumber; }
    int getWidth() const { return mWidth; }
    int getHeight() const { return mHeight; }

private:
    TScreenCapture(const TString& folder, int x0, int y0, int x1, int y1, bool png);
    ~TScreenCapture();
    TScreenCapture(const TScreenCapture&) = delete;
    TScreenCapture& operator=(const TScreenCapture&) = delete;

    int mX0 = 0, mY0 = 0;
    int mWidth = 0, mHeight = 0;
    uint8_t* mPixels = nullptr;
    int mFrameNumber = 0;
    TString mFolder;
    TAudioMixer* mMixer = nullptr;
    TAudioDevice* mPreviousDevice = nullptr;
    TScreenCaptureAudio* mAudio = nullptr;
    int mFps = 60;
    bool mPng = true;
    TScreenCaptureThread* mWorkers[workerCount] = {};
};
