// core/text/TCommandLine.h
// The program's command line as one text: the arguments after the program name, each followed by one
// blank. Options are found by whole words; the words after an option are its values. The program builds
// it from an empty argument list and asks nothing of it, so these operations serve tools and tests.
// Threads: one user at a time.
#pragma once
#include "core/text/TString.h"

class TCommandLine
{
public:
    TCommandLine() = default;
    // argv[1] .. argv[argc - 1], each followed by one blank.
    TCommandLine(int argc, char** argv);

    // Appends argv[1] .. argv[argc - 1] the same way.
    void append(int argc, char** argv);

    // Position of the first occurrence of option (exact case) whose word, up to the next blank, tab,
    // carriage return or line feed, is the option itself; -1 when there is none.
    int find(const TString& option) const;
    bool has(const TString& option) const { return find(option) != -1; }
    // The index-th word (from 0) after the option; "" when the option is absent or has fewer words.
    TString value(const TString& option, int index) const;
    // Cuts the option and the valueCount words after it out of the text; nothing when it is absent.
    void remove(const TString& option, int valueCount);

    const TString& text() const { return mText; }

private:
    TString mText;
};
