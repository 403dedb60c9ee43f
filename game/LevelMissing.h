// game/LevelMissing.h
// What a level names and is opened without (a file that does not load, an element that makes nothing
// where it stands), each thing as the author wrote it, for the one notice shown when the level opens:
// "data/level/x.xml plays without: " and the first things, a line each ("model gone.vox could not be read
// from data/vox/gone.vox"), with the count of the rest and where the whole list is. Play fills one while it
// builds the level; the editor may fill one as it opens the level, so that both say the same. A file is
// printed here in the notice's words, once however often the level names it; the finder of anything else
// prints its own line beside it.
// Threads: one user at a time.
#pragma once
#include "core/containers/TArray.h"
#include "core/containers/THashMap.h"
#include "core/text/TString.h"

struct LevelMissing
{
    // The things the notice names, one a line: as many as its place on screen holds beside the rest's count.
    static constexpr int maxNamed = 4;

    TArray<TString> named;  // the first maxNamed different things noted, as the notice names them
    int count = 0;          // the different things noted

    // Notes what, unless the same was noted before. Whether it is new.
    bool note(const TString& what);
    // A file as the author wrote it and where the game looked: "<what> <written> <failed> from <lookedFor>",
    // such as "ambience outdoor/gone.ogg could not be read from data/snd/ambience/outdoor/gone.ogg";
    // printed with "Level: " before it the first time.
    void noteFile(const char* what, const TString& written, const TString& lookedFor,
                  const char* failed = "could not be read");
    // The notice for the level at levelPath; empty when nothing was noted. Past maxNamed things it ends
    // with "(and 3 more, all printed to standard output)": the one place the whole list is.
    TString notice(const TString& levelPath) const;

private:
    THashMap<TString, bool> mNoted;
};
