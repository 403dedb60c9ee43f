/*
 * Turns a rectangle of the frame buffer into numbered image files, with an optional WAV track
 * paced by the same frame count. Creation vets and empties the folder, starts the workers and
 * swaps the mixer's device. Each frame is read into one shared buffer, copied into a free worker's
 * own buffer and marked pending; the worker encodes it and clears the mark. Stopping has to wait
 * for those marks to clear before the audio is closed, the old device restored and the workers
 * destroyed.
 */
#include "game/TScreenCapture.h"

#include "audioengine/TAudioDeviceWavFile.h"
#include "audioengine/TAudioMixer.h"
#include "core/files/DataPath.h"
#include "core/files/FileSystem.h"
#include "core/streams/TFileOutputStream.h"
#include "core/system/OperatingSystem.h"
#include "core/system/Print.h"
#include "core/threads/TMutex.h"
#include "core/threads/TThread.h"
#include "graphics/TJpegWriter.h"
#include "graphics/TPngWriter.h"
#include "graphics/TRenderContext.h"

#include <atomic>
#include <cstring>

// The WAV device and its file, made only with a mixer.
struct TScreenCaptureAudio
{
    TAudioDeviceWavFile device;
    TFileOutputStream file;
};

// One image encoder. The hand-over writes fileName and pixels only while pending is clear; the worker
// reads them only while it is set, so the two never touch them at once. The flags are atomic because
// both threads poll them.
class TScreenCaptureThread : public TThread
{
public:
    // Widening to size_t before multiplying keeps large sizes from overflowing int. A 1920 × 1080
    // capture takes 6,220,800 bytes per worker.
    TScreenCaptureThread(int width, int height, bool png)
        : width(width), height(height), png(png), pixels(new uint8_t[size_t(width) * size_t(height) * 3])
    {
    }
    ~TScreenCaptureThread() override
    {
        // The flag must be set before join, or run would never leave its loop. The pixels are
        // freed only after the join because write may still be reading them.
        stop = true;
        if (isStarted())
            join();
        delete[] pixels;
    }

    void run() override
    {
        // Tested only between images, so an image being written is finished, but one still waiting
        // when stop is set can be dropped. TScreenCapture::stop therefore waits for pending first.
        while (!stop) {
            if (pending) {
                mutex.lock();
                busy = true;
                mutex.unlock();
                // Runs outside the mutex, so handOver can look at pending without being held up
                // for the length of an encode.
                write();
                mutex.lock();
                busy = false;
                // Cleared only after write has returned; until then fileName and pixels belong to
                // this thread.
                pending = false;
                mutex.unlock();
            }
            sleepMs(1);
        }
        running = false;
    }

    void write()
    {
        TFileOutputStream out;
        if (!out.open(fileName.c_str(), false)) {
            printText("TScreenCapture: Could not write " + fileName + "\n");
            return;
        }
        bool written = false;
        if (png) {
            TPngWriter writer;
            written = writer.open(out, width, height, false) && writer.write(pixels, true);
        } else {
            TJpegWriter writer;
            written = writer.open(out, width, height, 85) && writer.write(pixels, true);
        }
        // close comes first in the condition so that the file is closed even when encoding failed.
        // A failure is only printed, and the worker goes on to later frames.
        if (!out.close() || !written)
            printText("TScreenCapture: Could not write " + fileName + "\n");
    }

    const int width, height;
    const bool png;
    uint8_t* const pixels;
    TString fileName;
    TMutex mutex;
    std::atomic<bool> stop{false};
    std::atomic<bool> busy{false};
    std::atomic<bool> pending{false};
    std::atomic<bool> running{true};
};

void TScreenCapture::start(TScreenCapture*& capture, const TString& folder, int x0, int y0, int x1, int y1,
                           TAudioMixer* mixer, int fps, bool png)
{
    // create leaves the handle alone on failure, so without this a failed start would keep the old
    // pointer.
    capture = nullptr;
    create(capture, folder, x0, y0, x1, y1, mixer, fps, png);
}

bool TScreenCapture::isAllowedFolder(const TString& folder)
{
    const TString documents = getDocumentsFolder();
    if (!documents.startsWith("/", true))
        return false;
    // The trailing slash makes the prefix test stop at a folder boundary: a sibling named
    // "BrokvaleOld" does not match.
    const TString userFolder = normalizePath(documents + "/Brokvale") + "/";
    const TString path = normalizePath(folder);
    if (!path.startsWith(userFolder, true) || path.length() <= userFolder.length())
        return false;
    // Inside it as written: no ".." step that could climb back out.
    const TString inside(path.c_str() + userFolder.length());
    // Refuses two dots anywhere in the remainder, so a harmless name such as "take..2" is turned
    // down as well.
    return isContainedPath(inside) && inside.find("..", 0, true) < 0;
}

bool TScreenCapture::create(TScreenCapture*& capture, const TString& folder, int x0, int y0, int x1, int y1,
                            TAudioMixer* mixer, int fps, bool png)
{
    if (!isAllowedFolder(folder)) {
        printText("TScreenCapture: Refused folder outside the user folder " + folder + "\n");
        return false;
    }
    // Tested before anything is deleted, so a bad rectangle or rate leaves an existing folder
    // intact. fps must be positive because advanceAudio divides by it.
    if (x1 <= x0 || y1 <= y0 || fps <= 0) {
        printText("TScreenCapture: Nothing to capture into " + folder + "\n");
        return false;
    }
    if (fileExists(folder) && !deletePath(folder, true)) {
        printText("TScreenCapture: Could not remove folder " + folder + "\n");
        return false;
    }
    if (!createDirectories(folder)) {
        printText("TScreenCapture: Could not create folder " + folder + "\n");
        return false;
    }
    TScreenCapture* made = new TScreenCapture(folder, x0, y0, x1, y1, png);
    made->mMixer = mixer;
    made->mFps = fps;
    if (mixer) {
        made->mAudio = new TScreenCaptureAudio();
        // Must be read before setDevice replaces it, since stop hands this device back to the
        // mixer.
        made->mPreviousDevice = mixer->device;
        mixer->setDevice(&made->mAudio->device);
        const TString wavPath = folder + "/audio.wav";
        // A WAV file that cannot be opened does not end the capture: images are still written and
        // create still returns true.
        if (made->mAudio->file.open(wavPath.c_str(), false))
            made->mAudio->device.startRecording(&made->mAudio->file);
        else
            printText("TScreenCapture: Could not write " + wavPath + "\n");
    }
    capture = made;
    return true;
}

void TScreenCapture::frame(TScreenCapture*& capture)
{
    if (!capture)
        return;
    capture->grabFrame();
    capture->advanceAudio();
}

// At 60 fps each call adds 735 sample frames (44,100 / 60), at 30 fps 1,470.
void TScreenCapture::advanceAudio()
{
    // The WAV device keeps its clock in double precision and rounds it to frames, so n frames at fps
    // hold round(n / fps × 44,100) sample frames after any length of recording.
    if (mAudio)
        mAudio->device.advance(1.0 / double(mFps));
}

void TScreenCapture::stop(TScreenCapture*& capture)
{
    if (!capture)
        return;
    // Every frame handed over is written before the workers stop.
    for (TScreenCaptureThread* worker : capture->mWorkers) {
        // Waits on pending, not busy, because busy is still clear between the hand-over and the
        // moment the worker picks the frame up.
        while (worker->pending)
            sleepMs(1);
    }
    if (capture->mAudio) {
        // Recording ends before its file is closed, and the mixer gets its old device back before
        // the delete, which destroys the WAV device it was using.
        capture->mAudio->device.stopRecording();
        capture->mAudio->file.close();
        capture->mMixer->setDevice(capture->mPreviousDevice);
    }
    delete capture;
    capture = nullptr;
}

// Frame 7 becomes "0007.png"; from 1000 on no zeros are added, so 12345 gives "12345.png".
TString TScreenCapture::frameFileName(int frameNumber, bool png)
{
    TString name;
    if (frameNumber < 1000)
        name += "0";
    if (frameNumber < 100)
        name += "0";
    if (frameNumber < 10)
        name += "0";
    name += frameNumber;
    name += png ? ".png" : ".jpg";
    return name;
}

TScreenCapture::TScreenCapture(const TString& folder, int x0, int y0, int x1, int y1, bool png)
    : mX0(x0), mY0(y0), mWidth(x1 - x0), mHeight(y1 - y0), mFolder(folder), mPng(png)
{
    mPixels = new uint8_t[size_t(mWidth) * size_t(mHeight) * 3];
    for (TScreenCaptureThread*& worker : mWorkers) {
        worker = new TScreenCaptureThread(mWidth, mHeight, png);
        worker->start();
    }
}

TScreenCapture::~TScreenCapture()
{
    // Raising the flags in a separate pass lets the workers wind down side by side, rather than
    // each one starting to stop only when its own join is reached.
    for (TScreenCaptureThread* worker : mWorkers)
        worker->stop = true;
    for (TScreenCaptureThread* worker : mWorkers)
        delete worker;  // joins
    delete[] mPixels;
    delete mAudio;
}

void TScreenCapture::grabFrame()
{
    TRenderContext::readPixelsRgb(mX0, mY0, mWidth, mHeight, mPixels);
    handOver(mPixels);
}

void TScreenCapture::handOver(const uint8_t* rgb)
{
    // The search starts at worker 0 for each frame, so with 0 and 1 busy it sleeps twice and takes
    // worker 2. It wraps around until one is free.
    int index = 0;
    for (;;) {
        TScreenCaptureThread* worker = mWorkers[index];
        worker->mutex.lock();
        const bool pending = worker->pending;
        worker->mutex.unlock();
        if (!pending)
            break;
        sleepMs(1);
        index = (index + 1) % workerCount;
    }
    TScreenCaptureThread* worker = mWorkers[index];
    worker->fileName = mFolder + "/" + frameFileName(mFrameNumber, mPng);
    // The copy must be complete before pending is set, as the worker may start reading at once.
    // Afterwards the caller is free to reuse rgb, as grabFrame does with mPixels.
    std::memcpy(worker->pixels, rgb, size_t(mWidth) * size_t(mHeight) * 3);
    worker->mutex.lock();
    worker->pending = true;
    worker->mutex.unlock();
    // Counts hand-overs, not files written, so an image that fails leaves a gap in the numbering.
    mFrameNumber++;
}
