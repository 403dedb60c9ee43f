/*
 * Turns names into paths below the data folder or the user folder. Both builders run the name
 * through isContainedPath before putting their folder in front, so depth is counted from that
 * folder. A refusal prints a line and returns an empty string, which callers have to expect.
 */
#include "core/files/DataPath.h"

#include "core/files/FileSystem.h"
#include "core/system/OperatingSystem.h"
#include "core/system/Print.h"

TString dataFolder()
{
    return "data";
}

TString dataPath(const TString& levelId, const TString& name)
{
    TString relative = name;
    const int level = name.find("LEVEL", 0, true);
    if (level != -1) {
        TString rest = name.substr(level + 5);
        // Only one slash goes; a second one stays as an empty step, which the depth count ignores.
        if (rest.startsWith("/", true))
            rest = rest.substr(1);
        relative = "level/" + levelId + "/" + rest;
    }
    // The level id joins the checked text: it comes from mission and script commands too.
    if (!isContainedPath(relative)) {
        printText("Refused data path outside the data folder: " + relative + "\n");
        return TString();
    }
    return dataFolder() + "/" + relative;
}

TString userPath(const TString& /*levelId*/, const TString& name)
{
    // Checked before anything else, so a refused name never causes the folder to be created.
    if (!isContainedPath(name)) {
        printText("Refused user path outside the user folder: " + name + "\n");
        return TString();
    }
    // Without a home folder the path would start at the file-system root.
    const TString documents = getDocumentsFolder();
    if (!documents.startsWith("/", true)) {
        printText("No user folder for " + name + ": the home folder cannot be found\n");
        return TString();
    }
    const TString folder = documents + "/Brokvale";
    if (!fileExists(folder))
        createDirectories(folder);  // a failure shows when the file is opened
    return folder + "/" + name;
}

bool isContainedPath(const TString& name)
{
    const char* text = name.c_str();
    if (text[0] == '/' || text[0] == '\\')
        return false;
    int depth = 0;
    int start = 0;
    // The terminating NUL closes the last step just as a separator would, so the loop needs no
    // length.
    for (int i = 0;; i++) {
        const char c = text[i];
        if (c != '\0' && c != '/' && c != '\\')
            continue;
        const int length = i - start;
        if (length == 2 && text[start] == '.' && text[start + 1] == '.') {
            // With a level id of "../..", "level/../../x" runs through depths 1, 0 and -1 and is
            // refused at the second "..".
            if (--depth < 0)
                return false;
        } else if (length > 0 && !(length == 1 && text[start] == '.')) {
            depth++;
        }
        if (c == '\0')
            return true;
        start = i + 1;
    }
}
