// tests/support/CapturedOutput.h
// Runs code with standard output and standard error captured and returns what it printed to standard
// output (messages through printText); what the libraries wrote to standard error is dropped. Check the
// results after the call: a failed check inside would print into the capture and go unseen.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>

template <class Function>
std::string printedBy(Function&& function)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::forward<Function>(function)();
    testing::internal::GetCapturedStderr();
    return testing::internal::GetCapturedStdout();
}
