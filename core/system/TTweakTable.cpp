/*
 * Keeps one stored value per TWEAK use site and hands it out in place of the compiled default. The
 * typed getters go through tweakValue, which registers a site with its default at the first call
 * and copies the stored bytes out at later ones. reloadTweaks walks the same entries, fetches the
 * edited text with readTweakText and overwrites those bytes, so getter and reload must agree on
 * each type's layout. A site called before createTweakTable just returns its default and is
 * registered at its first call afterwards.
 */
#include "core/system/TTweakTable.h"

#include "core/system/Assert.h"
#include "core/files/FileSystem.h"
#include "core/memory/Memory.h"
#include "core/system/Print.h"
#include "core/streams/TFileInputStream.h"

#include <cstring>
#include <new>

TTweakTable* g_tweakTable = nullptr;

namespace {

// The "(" is part of the text: readTweakText steps back one character from its end to give
// cutBalanced its starting point.
constexpr const char* macroText = "TWEAK(";

// The stored value of the use site, or the default stored as the site's first value.
template <class T>
T tweakValue(TTweakType type, const T& value, const char* file, int line)
{
    // The copies below move sizeof(T) bytes, and value has 16, enough for four floats.
    static_assert(sizeof(T) <= sizeof(TTweakEntry::value));
    if (g_tweakTable == nullptr)
        return value;
    bool found;
    TTweakEntry* entry = g_tweakTable->findOrInsert(TTweakKey{file, line}, found);
    if (entry == nullptr)
        return value;
    if (found) {
        T stored;
        std::memcpy(&stored, entry->value, sizeof(T));
        return stored;
    }
    // Taken at the first call, not at build time: an edit saved before that call does not count as
    // a change, and the compiled default stays until the file's time moves on again.
    entry->modifiedTime = fileModificationTime(TString(file));
    entry->type = type;
    std::memcpy(entry->value, &value, sizeof(T));
    return value;
}

// The text between the "(" at open and its matching ")"; false when the line ends first.
bool cutBalanced(const TString& line, int open, TString& out)
{
    const char* characters = line.c_str();
    // The scan starts on the "(" itself, so depth is 1 after the first character and returns to 0
    // at its partner. From the "(" of "TWEAK(TVec3(1, 2, 3))" it runs 1, 2, 1, 0.
    int depth = 0;
    for (int i = open; characters[i] != 0; i++) {
        if (characters[i] == '(')
            depth++;
        else if (characters[i] == ')' && --depth == 0) {
            out = line.substr(open + 1, i);
            return true;
        }
    }
    return false;
}

// Removes typeName, the surrounding parentheses and the commas; the numbers that remain, when there are
// between 1 and 4 of them, go to values. Returns how many there were (0 when the text is not of the type).
int parseTweakNumbers(const TString& typeName, TString text, float* values)
{
    if (!text.contains(typeName, true))
        return 0;
    text = text.replace(typeName.c_str(), "", true);
    text.trim();
    const int length = text.length();
    if (length < 2 || !text.startsWith("(", true) || !text.endsWith(")", true))
        return 0;
    // "TVec3(1, 2, 3)" has become "(1, 2, 3)" by now; without the parentheses and commas it is
    // three tokens split at blanks.
    text = text.substr(1, length - 1).replace(",", " ", true);
    const int count = text.tokenCount();
    // The callers' arrays hold four floats, so a longer list is only counted; the count alone
    // makes them reject it.
    if (count < 1 || count > 4)
        return count;
    for (int i = 0; i < count; i++)
        values[i] = parseTweakFloat(text.token(i));
    return count;
}

} // namespace

TTweakEntry* TTweakTable::findOrInsert(const TTweakKey& key, bool& found)
{
    THashMap<TTweakKey, TTweakEntry>::Pair fresh{key, TTweakEntry()};
    // The entry repeats its key because reloadTweaks works from the entry alone.
    fresh.value.file = key.file;
    fresh.value.line = key.line;
    THashMap<TTweakKey, TTweakEntry>::Pair* pair = mEntries.insert(fresh, found);
    return pair == nullptr ? nullptr : &pair->value;
}

void TTweakTable::set(const TTweakEntry& entry)
{
    mEntries.set({TTweakKey{entry.file, entry.line}, entry});
}

void createTweakTable()
{
    TASSERT(g_tweakTable == nullptr);
    g_tweakTable = new (memAllocInternal(sizeof(TTweakTable))) TTweakTable();
}

void destroyTweakTable()
{
    if (g_tweakTable == nullptr)
        return;
    // The table was built in place in memory from memAllocInternal, so its destructor is called by
    // hand before the memory goes back. Clearing the pointer then lets createTweakTable run again.
    g_tweakTable->~TTweakTable();
    memFree(g_tweakTable);
    g_tweakTable = nullptr;
}

int tweakInt(int value, const char* file, int line)
{
    return tweakValue<int32_t>(TweakInt, value, file, line);
}

float tweakFloat(float value, const char* file, int line)
{
    return tweakValue<float>(TweakFloat, value, file, line);
}

// Kept as one byte 0 or 1: a bool must never be read from bytes another type left behind.
bool tweakBool(bool value, const char* file, int line)
{
    return tweakValue<uint8_t>(TweakBool, value ? 1 : 0, file, line) != 0;
}

TVec2 tweakVec2(const TVec2& value, const char* file, int line)
{
    return tweakValue<TVec2>(TweakVec2, value, file, line);
}

TVec3 tweakVec3(const TVec3& value, const char* file, int line)
{
    return tweakValue<TVec3>(TweakVec3, value, file, line);
}

TVec4 tweakVec4(const TVec4& value, const char* file, int line)
{
    return tweakValue<TVec4>(TweakVec4, value, file, line);
}

TColor tweakColor(const TColor& value, const char* file, int line)
{
    return tweakValue<TColor>(TweakColor, value, file, line);
}

void reloadTweaks()
{
    if (g_tweakTable == nullptr)
        return;
    for (THashMap<TTweakKey, TTweakEntry>::Pair& pair : g_tweakTable->entries()) {
        TTweakEntry& entry = pair.value;
        const uint64_t time = fileModificationTime(TString(entry.file));
        // Only a later time counts as a change; an older copy put back over the file is not read.
        if (entry.modifiedTime < time) {
            printText(TString(entry.file) + " changed\n");
            const TString text = readTweakText(entry.file, entry.line);
            // Each failure in readTweakText gives the empty text, and so does a site with nothing
            // between its parentheses.
            if (text.length() == 0) {
                printText(TString("Could not read TWEAK value at ") + entry.file + ":" + entry.line + "\n");
            } else {
                float numbers[4];
                // The type is the one registered by the running code, whatever the edited text
                // looks like.
                switch (entry.type) {
                case TweakInt: {
                    // Reads leading digits only: "3.5" gives 3, "2 * 8" gives 2, and text that is
                    // no number gives 0.
                    const int32_t value = text.toInt();
                    std::memcpy(entry.value, &value, sizeof value);
                    break;
                }
                case TweakFloat: {
                    const float value = parseTweakFloat(text);
                    std::memcpy(entry.value, &value, sizeof value);
                    break;
                }
                case TweakBool:
                    // Only the exact text "true" gives 1; anything else, "1" included, stores 0.
                    entry.value[0] = text == "true" ? 1 : 0;
                    break;
                case TweakVec2:
                case TweakVec3:
                case TweakVec4: {
                    static const char* const names[] = {"TVec2", "TVec3", "TVec4"};
                    // Relies on the vector types being numbered in a row: TweakVec3 is 4, so count
                    // is 4 - 3 + 2 = 3 and the name is names[1].
                    const int count = entry.type - TweakVec2 + 2;
                    if (parseTweakVector(names[count - 2], count, text, numbers))
                        std::memcpy(entry.value, numbers, sizeof(float) * size_t(count));
                    break;
                }
                case TweakColor: {
                    TColor color;
                    std::memcpy(&color, entry.value, sizeof color);
                    if (parseTweakColor(text, color))
                        std::memcpy(entry.value, &color, sizeof color);
                    break;
                }
                default:
                    break;
                }
            }
        }
        // Stored even when the time went backwards, so the next edit is measured against the older
        // copy.
        entry.modifiedTime = time;
    }
}

TString readTweakText(const char* file, int line)
{
    TFileInputStream stream(file);
    if (!stream.isOpen() || line < 1)
        return TString();
    TString source;
    for (int i = 0; i < line; i++) {
        if (stream.eof() || stream.error())
            return TString();
        source = stream.readLine();
    }
    const int first = source.find(macroText, 0, true);
    if (first < 0)
        return TString();
    // Index of the macro's "(": in "x = TWEAK(1)" first is 4 and open is 4 + 6 - 1 = 9.
    const int open = first + int(std::strlen(macroText)) - 1;
    // The search begins past the start of the first macro, so a hit is a second one, nested or
    // following.
    if (source.find(macroText, open, true) >= 0) {
        printText("ERROR: Multiple TWEAK macros on same line.\n");
        return TString();
    }
    // Cut at the ")" that closes "TWEAK(", so that "TWEAK(TVec3(1, 2, 3))" keeps the vector's own ")".
    TString text;
    if (!cutBalanced(source, open, text))
        return TString();
    text.trim();
    return text;
}

float parseTweakFloat(TString text)
{
    // With the suffix gone, toFloat can take its plain-decimal path, which needs the number to
    // reach the end of the text.
    if (text.endsWith("f", true))
        text = text.substr(0, text.length() - 1);
    return text.toFloat();
}

bool parseTweakVector(const TString& typeName, int count, TString text, float* values)
{
    TASSERT(count >= 1 && count <= 4);
    // Parsed into a local array of four because parseTweakNumbers may write more floats than
    // count, and because values must stay untouched on a mismatch.
    float numbers[4];
    if (parseTweakNumbers(typeName, text, numbers) != count)
        return false;
    std::memcpy(values, numbers, sizeof(float) * size_t(count));
    return true;
}

bool parseTweakColor(TString text, TColor& out)
{
    float numbers[4];
    // The count picks the form: "TColor(0.5)" becomes 0.5, 0.5, 0.5 with alpha 1. No numbers, two,
    // or more than four leave out as it was.
    switch (parseTweakNumbers("TColor", text, numbers)) {
    case 1:
        out = TColor(numbers[0], numbers[0], numbers[0], 1.0f);
        return true;
    case 3:
        out = TColor(numbers[0], numbers[1], numbers[2], 1.0f);
        return true;
    case 4:
        out = TColor(numbers[0], numbers[1], numbers[2], numbers[3]);
        return true;
    default:
        return false;
    }
}
