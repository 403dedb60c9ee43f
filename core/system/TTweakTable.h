// core/system/TTweakTable.h
// Tweak values: a constant written TWEAK(2.5f) in a source file can be edited while the program runs. The
// first call at a use site remembers the default under (file, line); reloadTweaks re-reads the line of
// every use site whose file has changed since and parses the text inside TWEAK( ) into the stored value.
// A developer's tool: the program's own sources are read, nothing else. Without a table (the normal
// case) every getter returns its default and costs a pointer test.
// Modification times are whole seconds, so two edits within one second count as one.
// Threads: the table is global and unlocked; getters and the reload belong on one thread.
#pragma once
#include "core/math/TColor.h"
#include "core/containers/THashMap.h"
#include "core/text/TString.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"
#include "core/math/TVec4.h"

#include <cstdint>

// Use sites are keyed by the address of the file-name text (each __FILE__ literal of a translation unit),
// not by its characters.
struct TTweakKey
{
    const char* file;
    int32_t line;

    uint64_t hash() const { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(file)) + uint64_t(line); }
    bool operator==(const TTweakKey& other) const { return file == other.file && line == other.line; }
};

enum TTweakType : int32_t
{
    TweakInt = 0,
    TweakFloat = 1,
    TweakBool = 2,
    TweakVec2 = 3,
    TweakVec3 = 4,
    TweakVec4 = 5,
    TweakColor = 6,
};

struct TTweakEntry
{
    const char* file = nullptr;
    int32_t line = 0;
    // Of the file when it was last read, in seconds.
    uint64_t modifiedTime = 0;
    int32_t type = TweakInt;
    // The value in its type's layout: int32, float, one byte 0/1, or two to four floats (r, g, b, a).
    alignas(4) uint8_t value[16] = {};
};

class TTweakTable
{
public:
    // The entry for key, inserted zeroed (with key's file and line) when new. Null when memory runs out.
    TTweakEntry* findOrInsert(const TTweakKey& key, bool& found);
    // Stores entry under its own file and line, replacing what was there.
    void set(const TTweakEntry& entry);

    THashMap<TTweakKey, TTweakEntry>& entries() { return mEntries; }

private:
    THashMap<TTweakKey, TTweakEntry> mEntries;
};

// The one table; null until createTweakTable.
extern TTweakTable* g_tweakTable;

// Creates the empty table; there must be none yet.
void createTweakTable();
// Frees the table (nothing when there is none); getters return their defaults again.
void destroyTweakTable();

int tweakInt(int value, const char* file, int line);
float tweakFloat(float value, const char* file, int line);
bool tweakBool(bool value, const char* file, int line);
TVec2 tweakVec2(const TVec2& value, const char* file, int line);
TVec3 tweakVec3(const TVec3& value, const char* file, int line);
TVec4 tweakVec4(const TVec4& value, const char* file, int line);
TColor tweakColor(const TColor& value, const char* file, int line);

// For every use site whose file's modification time moved on: prints "<file> changed", re-reads the
// line and parses it by the site's type. A line that cannot be read prints "Could not read TWEAK value
// at <file>:<line>" and keeps the value. The new time is stored either way, so a broken line is not
// retried until the file changes again.
void reloadTweaks();

// The argument text of the use site on line (counted from 1) of file: what stands between "TWEAK(" and
// its matching ")", trimmed. "" when the file cannot be read, the line has no "TWEAK(", the parentheses
// do not close on that line, or the line holds two macros (which also prints "ERROR: Multiple TWEAK
// macros on same line.").
TString readTweakText(const char* file, int line);
// The number with one trailing "f" dropped ("2.5f" is 2.5); 0 when it is not a number.
float parseTweakFloat(TString text);
// Reads text such as "TVec3(1, 2, 3)": typeName must occur in it, and what remains after removing it
// must be "(" count numbers ")" separated by commas or blanks. False, and values untouched, otherwise.
bool parseTweakVector(const TString& typeName, int count, TString text, float* values);
// As parseTweakVector with "TColor" and one (grey), three (opaque) or four numbers.
bool parseTweakColor(TString text, TColor& out);

namespace tweak_detail {
// TWEAK picks the getter by the type of its argument; a double literal is read as a float.
inline int get(int value, const char* file, int line) { return tweakInt(value, file, line); }
inline float get(float value, const char* file, int line) { return tweakFloat(value, file, line); }
inline float get(double value, const char* file, int line) { return tweakFloat(float(value), file, line); }
inline bool get(bool value, const char* file, int line) { return tweakBool(value, file, line); }
inline TVec2 get(const TVec2& value, const char* file, int line) { return tweakVec2(value, file, line); }
inline TVec3 get(const TVec3& value, const char* file, int line) { return tweakVec3(value, file, line); }
inline TVec4 get(const TVec4& value, const char* file, int line) { return tweakVec4(value, file, line); }
inline TColor get(const TColor& value, const char* file, int line) { return tweakColor(value, file, line); }
} // namespace tweak_detail

// One use site per line: the reload cannot tell two apart.
#define TWEAK(value) tweak_detail::get(value, __FILE__, __LINE__)
