#include "platform/SdlAudioDevice.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// True when the kernel lists a sound card ("/proc/asound/cards" starts with the number of the first; with
// none it reads "--- no soundcards ---", and without ALSA in the kernel it is missing).
bool kernelListsSoundCard()
{
    std::FILE* cards = std::fopen("/proc/asound/cards", "r");
    if (!cards)
        return false;
    char line[128] = {};
    const bool read = std::fgets(line, sizeof(line), cards) != nullptr;
    std::fclose(cards);
    const char* c = line;
    while (*c == ' ')
        c++;
    return read && std::isdigit(static_cast<unsigned char>(*c));
}

// "alsa" talks to ALSA, and "sndio" falls back to it without its own server.
bool reachesCardThroughAlsa(const char* driver)
{
    return std::strcmp(driver, "alsa") == 0 || std::strcmp(driver, "sndio") == 0;
}

// SDL's own probe skips these too: they play to a file or to nothing, and are for asking by name.
bool isOnlyByName(const char* driver)
{
    return std::strcmp(driver, "disk") == 0 || std::strcmp(driver, "dummy") == 0;
}

} // namespace

SdlAudioDevice::~SdlAudioDevice()
{
    close();
}

bool SdlAudioDevice::open(PullFunction pull, void* user)
{
    close();
    mFailure = TString();
    const char* chosen = SDL_getenv("SDL_AUDIODRIVER");
    if (chosen && *chosen)
        return openOnDriver(pull, user);
    const bool alsaHasCard = kernelListsSoundCard();
    bool opened = false;
    TString tried;
    for (int i = 0; i < SDL_GetNumAudioDrivers() && !opened; i++) {
        const char* driver = SDL_GetAudioDriver(i);
        if (!driver || isOnlyByName(driver) || (reachesCardThroughAlsa(driver) && !alsaHasCard))
            continue;
        // A hint of normal priority: it names the driver for this start of the subsystem only.
        SDL_SetHint(SDL_HINT_AUDIODRIVER, driver);
        opened = openOnDriver(pull, user);
        tried = tried + (tried.length() > 0 ? ", " : "") + driver;
    }
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (!opened) {
        // Each driver's own error says little on its own: the list says what was looked for.
        mFailure = tried.length() > 0 ? "tried " + tried : TString("no sound driver to try");
        if (!alsaHasCard)
            mFailure = mFailure + "; the system lists no sound card";
    }
    return opened;
}

bool SdlAudioDevice::openOnDriver(PullFunction pull, void* user)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        mFailure = SDL_GetError();
        return false;
    }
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
        mFailure = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    mDevice = device;
    mFailure = TString();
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
