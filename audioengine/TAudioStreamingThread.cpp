#include "audioengine/TAudioStreamingThread.h"

#include "audioengine/TAudioMixer.h"
#include "core/system/OperatingSystem.h"
#include "graphics/TProfiler.h"

TAudioStreamingThread::~TAudioStreamingThread()
{
    // TThread joins too, but only after this part of the object is gone while run still uses it.
    if (isStarted()) {
        stop = true;
        join();
    }
}

void TAudioStreamingThread::run()
{
    while (!stop) {
        TProfiler::beginCpu("streaming");
        mixer->fillStreams();
        TProfiler::endCpu();
        sleepMs(33);
    }
}
