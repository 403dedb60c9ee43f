/*
 * Joins the arguments into one text and answers questions by searching it. value and remove both
 * start from the position find returns. Joining loses the borders between arguments, so one that
 * contains blanks counts as several words.
 */
#include "core/text/TCommandLine.h"

namespace {

bool isWordEnd(char c)
{
    return c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

TCommandLine::TCommandLine(int argc, char** argv)
{
    append(argc, argv);
}

void TCommandLine::append(int argc, char** argv)
{
    for (int i = 1; i < argc; i++) {
        mText += argv[i];
        mText += ' ';
    }
}

int TCommandLine::find(const TString& option) const
{
    const int optionLength = option.length();
    // The search below advances by optionLength, so an empty option would be found at the same
    // place forever.
    if (optionLength == 0)
        return -1;
    const char* text = mText.c_str();
    int at = mText.find(option, 0, true);
    while (at != -1) {
        // The word starting here must end right after the option: "-x" is not found inside "-xy".
        if (isWordEnd(text[at + optionLength]))
            return at;
        at = mText.find(option, at + optionLength, true);
    }
    return -1;
}

TString TCommandLine::value(const TString& option, int index) const
{
    const int at = find(option);
    if (at == -1)
        return TString();
    return mText.substr(at + option.length()).token(index);
}

void TCommandLine::remove(const TString& option, int valueCount)
{
    const int at = find(option);
    if (at == -1)
        return;
    const TString before = mText.substr(0, at);
    TString rest = mText.substr(at + option.length());
    rest.trim();
    // Stops early when fewer words follow than asked for.
    for (int i = 0; i < valueCount && rest.length() > 0; i++) {
        const char* text = rest.c_str();
        int end = 0;
        while (!isWordEnd(text[end]))
            end++;
        rest = rest.substr(end);
        rest.trim();
    }
    // Removing "-w" and one value from "-a -w 5 -b " leaves "-a  -b"; token takes the double blank
    // as one separator.
    mText = before + " " + rest;
}
