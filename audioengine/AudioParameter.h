// audioengine/AudioParameter.h
// A mixer parameter (volume, pitch, pan, a loop or enabled flag, an effect amount) that the main thread
// writes without the mixer's lock while the output thread reads it inside mix. Each value is read and
// written whole, with relaxed ordering: a block may mix a blend of old and new values of different
// parameters, never a torn value. Reads as a plain field: voice->volume = 0.5f; float v = voice->volume.
// Threads: any.
#pragma once
#include <atomic>

template <class T>
class AudioParameter
{
public:
    AudioParameter(T value = T()) : mValue(value) {}
    AudioParameter(const AudioParameter& other) : mValue(other.get()) {}
    AudioParameter& operator=(const AudioParameter& other)
    {
        set(other.get());
        return *this;
    }
    AudioParameter& operator=(T value)
    {
        set(value);
        return *this;
    }
    operator T() const { return get(); }

    T get() const { return mValue.load(std::memory_order_relaxed); }
    void set(T value) { mValue.store(value, std::memory_order_relaxed); }

private:
    std::atomic<T> mValue;
};
