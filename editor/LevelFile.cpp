/*
 * Strips a level path to its name: "data/level/a/b.xml" becomes "a/b".
 */
#include "editor/LevelFile.h"

TString levelIdOfPath(const TString& path)
{
    return path.replace("data/level/", "", true).replace(".xml", "", true);
}
