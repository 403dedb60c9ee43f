#include "platform/SdlAudioDevice.h"

#include <SDL.h>

SdlAudioDevice::~SdlAudioDevice()
{
    close();
}

bool SdlAudioDevice::open(PullFunction pull, void* user)
{
    close();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    SDL_AudioSpec want = {};
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    want.callback = pull;
    want.userdata = user;
    SDL_AudioSpec have = {};
    // No changes allowed: SDL converts to the hardware's rate and format behind the callback.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    mDevice = device;
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void SdlAudioDevice::close()
{
    if (mDevice == 0)
        return;
    // Joins the audio thread: the callback has returned for good afterwards.
    SDL_CloseAudioDevice(mDevice);
    mDevice = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
