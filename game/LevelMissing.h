// game/LevelMissing.h
// What a level names and is opened without (a file that does not load, an element that makes nothing
// where it stands): the first thing as the author wrote it, and how many there are, for the one notice
// shown when the level opens ("data/level/x.xml plays without: model gone.vox could not be read from
// data/vox/gone.vox (and 2 more)"). Play fills one while it builds the level; the editor may fill one as it
// opens the level, so that both say the same. Each finder prints its own line beside it.
// Threads: one user at a time.
#pragma once
#include "core/text/TString.h"

struct LevelMissing
{
    TString first;  // the first thing noted, as the notice names it
    int count = 0;

    void note(const TString& what);
    // A file as the author wrote it and where the game looked: "<what> <written> <failed> from <lookedFor>",
    // such as "ambience outdoor/gone.ogg could not be read from data/snd/ambience/outdoor/gone.ogg".
    void noteFile(const char* what, const TString& written, const TString& lookedFor,
                  const char* failed = "could not be read");
    // The notice for the level at levelPath; empty when nothing was noted.
    TString notice(const TString& levelPath) const;
};
