// tests/support/ScopedWorkingDirectory.h
// Makes a folder the working folder for one scope and goes back afterwards, for code that reads paths
// relative to the working folder ("data/...", "shaders/...").
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class ScopedWorkingDirectory
{
public:
    explicit ScopedWorkingDirectory(const std::string& folder) : mPrevious(std::filesystem::current_path())
    {
        std::error_code error;
        std::filesystem::current_path(folder, error);
        if (error)
            ADD_FAILURE() << "cannot enter " << folder;
    }
    ~ScopedWorkingDirectory()
    {
        std::error_code error;
        std::filesystem::current_path(mPrevious, error);
    }
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

private:
    std::filesystem::path mPrevious;
};
