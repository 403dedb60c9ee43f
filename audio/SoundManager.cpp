#include "audio/SoundManager.h"

#include "voxel/Material.h"

namespace {

// By material kind: none and hard masonry sound like masonry (1), hard metal like metal (2), unphysical
// like plastic (5).
constexpr int SoundSetOfKind[g_materialKindCount] = {1, 3, 0, 1, 1, 2, 2, 1, 6, 4, 5, 2, 1, 5};

} // namespace

int SoundManager::getSoundMaterial(int kind)
{
    return kind >= 0 && kind < g_materialKindCount ? SoundSetOfKind[kind] : 0;
}

SoundManager::~SoundManager()
{
    for (auto& pair : mScriptSounds)
        delete pair.value;
    for (auto& pair : mScriptLoops)
        delete pair.value;
}

TAudioBank* SoundManager::getScriptSound(const TString& name)
{
    if (auto* pair = mScriptSounds.find(name))
        return pair->value;
    TAudioBank* bank = new TAudioBank;
    mScriptSounds.set({name, bank});
    return bank;
}

TAudioLoop* SoundManager::getScriptLoop(const TString& name)
{
    if (auto* pair = mScriptLoops.find(name))
        return pair->value;
    TAudioLoop* loop = new TAudioLoop;
    mScriptLoops.set({name, loop});
    return loop;
}
