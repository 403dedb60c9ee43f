// editor/NamedValues.h
// The lists of {name; text} pairs that property values, group overrides, schema defaults and template
// values are kept in: short, searched linearly, names compared exactly.
// Threads: main thread only.
#pragma once
#include "core/containers/TArray.h"
#include "core/text/TStringPair.h"

#include <cstring>

// The index of the first pair named name, or -1. Lists differ only in their inline room.
template <int N>
int findNamedValue(const TArray<TStringPair, N>& list, const char* name)
{
    // Most names differ in their first character: only those that agree there are compared in full.
    for (int i = 0; i < list.count(); i++) {
        const char* own = list[i].name.c_str();
        if (own[0] == name[0] && std::strcmp(own, name) == 0)
            return i;
    }
    return -1;
}

// Replaces the text of the pair named name, or appends a new pair.
template <int N>
void storeNamedValue(TArray<TStringPair, N>& list, const char* name, const TString& value)
{
    const int i = findNamedValue(list, name);
    if (i >= 0) {
        list[i].value = value;
        return;
    }
    TStringPair& pair = list.add();
    pair.name = name;
    pair.value = value;
}
