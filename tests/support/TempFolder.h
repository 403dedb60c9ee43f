// tests/support/TempFolder.h
// A fresh folder under the system's temporary folder for one test, removed with everything in it when the
// fixture goes (symbolic links inside are removed, never followed). Helpers write small fixture files.
#pragma once
#include <string>

class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's absolute path, without a trailing slash.
    const std::string& path() const { return mPath; }
    // path() + "/" + relative.
    std::string operator/(const std::string& relative) const { return mPath + "/" + relative; }

    // Writes content to path() + "/" + relative, creating the folders on the way.
    void writeFile(const std::string& relative, const std::string& content) const;
    // Creates path() + "/" + relative and its parents.
    void makeFolder(const std::string& relative) const;
    // Reads a whole file; "" when it cannot be read.
    std::string readFile(const std::string& relative) const;

private:
    std::string mPath;
};
