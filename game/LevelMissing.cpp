// game/LevelMissing.cpp
#include "game/LevelMissing.h"

void LevelMissing::note(const TString& what)
{
    if (count++ == 0)
        first = what;
}

void LevelMissing::noteFile(const char* what, const TString& written, const TString& lookedFor, const char* failed)
{
    note(TString(what) + " " + written + " " + failed + " from " + lookedFor);
}

TString LevelMissing::notice(const TString& levelPath) const
{
    if (count == 0)
        return TString();
    return levelPath + " plays without: " + first +
           (count > 1 ? TString(" (and ") + (count - 1) + " more)" : TString());
}
