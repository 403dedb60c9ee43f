/*
 * Expands files and folders into one flat list, which the thread then cycles through by index. The
 * list has no lock, so it must be filled before the start. Stopping is a flag polled between
 * sleeps.
 */
#include "game/RandomFileReader.h"

#include "core/files/FileSystem.h"
#include "core/math/Random.h"
#include "core/streams/TFileInputStream.h"
#include "core/system/OperatingSystem.h"

RandomFileReader::RandomFileReader()
{
    addPath("data/snd/alarm-background.ogg");
    addPath("data/vox/tool");
    addPath("data/snd/ambience");
    addPath("data/ui/common");
    addPath("data/ui/tv");
}

RandomFileReader::~RandomFileReader()
{
    // Ends the thread before the members it reads are destroyed.
    stopAndJoin();
}

void RandomFileReader::addPath(const TString& path)
{
    if (fileExists(path)) {
        if (isFile(path)) {
            paths.append(path);
            return;
        }
        TArray<TString> names;
        if (!listDirectory(path, names, true))
            return;
        for (const TString& name : names)
            addPath(path + "/" + name);
        return;
    }
    // The length test keeps the pointer from starting before the text.
    if (path.length() >= 4 && TString(path.c_str() + path.length() - 4) == ".ogg" && fileExists(path + ".bve"))
        paths.append(path + ".bve");
}

void RandomFileReader::stopAndJoin()
{
    stop = true;
    if (isStarted())
        join();
}

void RandomFileReader::run()
{
    float c = 1.0f;
    int n = 0;
    while (!stop) {
        // With no file listed there is nothing to pick: the thread only waits to be stopped.
        if (c < 0.0f && paths.count() > 0) {
            c = 1.0f;
            TFileInputStream file;
            const bool opened = file.open(paths[n % paths.count()].c_str());
            // Counts failed opens too, so an unreadable file is passed over.
            n++;
            if (opened) {
                uint8_t byte = 0;
                if (file.size() > 0 && file.skip(uint64_t(randomInt(0, file.size()))) && file.read(&byte, 1))
                    filesRead++;
                file.close();
            }
        }
        sleepMs(50);
        // Twenty steps of 0.05 use up 1.0, so reads come about a second apart.
        c -= 0.05f;
    }
}
