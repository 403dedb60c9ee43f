// game/LevelMissing.cpp
#include "game/LevelMissing.h"

#include "core/system/Print.h"

bool LevelMissing::note(const TString& what)
{
    bool existed = false;
    mNoted.insert({what, true}, existed);
    if (existed)
        return false;
    // count grows past maxNamed while named stops there, so their difference is the rest that
    // notice() reports: six different things give four lines and "(and 2 more".
    if (count++ < maxNamed)
        named.append(what);
    return true;
}

void LevelMissing::noteFile(const char* what, const TString& written, const TString& lookedFor, const char* failed)
{
    const TString line = TString(what) + " " + written + " " + failed + " from " + lookedFor;
    // The finished line is the key, so one file that fails in two ways, or was looked for in two
    // places, is printed and counted twice.
    if (note(line))
        printText("Level: " + line + "\n");
}

TString LevelMissing::notice(const TString& levelPath) const
{
    if (count == 0)
        return TString();
    TString text = levelPath + " plays without: " + named[0];
    for (int i = 1; i < named.count(); i++)
        text = text + "\n" + named[i];
    if (count > named.count())
        text = text + " (and " + (count - named.count()) + " more, all printed to standard output)";
    return text;
}
