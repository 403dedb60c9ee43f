// Random bytes as "options.xml": whatever loads, the defaults and the ranges leave every option the game
// reads within what a player can choose, and holding them a second time changes nothing.
#include "core/data/Registry.h"
#include "game/GameOptions.h"

#include "QuietStandardOutput.h"
#include "ScratchFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool within(float value, float minimum, float maximum)
{
    return value >= minimum && value <= maximum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    scratchFolder::enter("options");
    if (!scratchFolder::writeFile("options.xml", data, size))
        std::abort();
    Registry registry;
    registry.load("options", "options.xml");
    scratchFolder::leave();
    GameOptions options;
    options.writeDefaults(registry);
    GameOptions::holdToRanges(registry);
    options.read(registry);
    const bool held = within(float(options.renderScale), 25, 100) && within(float(options.quality), 1, 3) &&
                      within(float(options.fov), 60, 120) && within(float(options.gamma), 50, 150) &&
                      within(float(options.dof), 0, 1) && within(float(options.barrel), 0, 1) &&
                      within(float(options.motionBlur), 0, 1) && within(float(options.vsync), 0, 1) &&
                      within(options.soundVolume, 0, 100) && within(options.ambienceVolume, 0, 100) &&
                      within(options.musicVolume, 0, 100) && within(float(options.smoothing), 0, 100) &&
                      within(float(options.sensitivity), 10, 400) && within(float(options.invert), 0, 1) &&
                      within(float(options.headBob), 0, 100);
    if (!held || GameOptions::holdToRanges(registry))
        __builtin_trap();
    return 0;
}
