/*
 * Wraps one mkdtemp folder: the constructor fixes mPath, which the helpers prefix to their
 * relative names, and files are opened in binary so that bytes pass through unchanged.
 */
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

TempFolder::TempFolder()
{
    // mkdtemp needs the six trailing X and overwrites them in place, so pattern itself holds the
    // final name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "brokvale-test-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    if (!made)
        ADD_FAILURE() << "cannot create a temporary folder";
    mPath = pattern;
}

TempFolder::~TempFolder()
{
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code error;
    std::filesystem::remove_all(mPath, error);
}

void TempFolder::writeFile(const std::string& relative, const std::string& content) const
{
    const std::filesystem::path file = std::filesystem::path(mPath) / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream stream(file, std::ios::binary);
    stream << content;
}

void TempFolder::makeFolder(const std::string& relative) const
{
    std::filesystem::create_directories(std::filesystem::path(mPath) / relative);
}

std::string TempFolder::readFile(const std::string& relative) const
{
    std::ifstream stream(std::filesystem::path(mPath) / relative, std::ios::binary);
    if (!stream)
        return std::string();
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}
