/*
 * Captures standard output to show that printText writes its text as it is, percent signs
 * included.
 */
#include "core/system/Print.h"

#include "core/text/TString.h"

#include <gtest/gtest.h>

TEST(Print, writesTheTextUnchanged)
{
    testing::internal::CaptureStdout();
    printText("Using ");
    printText(TString() + 7 + " threads\n");
    printText("100% done %s\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Using 7 threads\n100% done %s\n");
}
