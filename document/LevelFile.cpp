/*
 * Derives a level's id from its path by two independent trims.
 */
#include "document/LevelFile.h"

TString levelIdOfPath(const TString& path)
{
    const char* prefix = "data/level/";
    const char* extension = ".xml";
    // "data/level/a/b.xml" becomes "a/b.xml" here, then "a/b"; a path without the prefix stays
    // whole.
    TString id = path.startsWith(prefix, true) ? path.substr(TString(prefix).length()) : path;
    return id.endsWith(extension, true) ? id.substr(0, id.length() - TString(extension).length()) : id;
}
