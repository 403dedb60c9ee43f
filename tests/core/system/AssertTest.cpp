/*
 * Checks that a broken TASSERT aborts with its expression where NDEBUG is not defined, and a kept
 * one passes.
 */
#include "core/system/Assert.h"

#include <gtest/gtest.h>

#ifndef NDEBUG
TEST(Assert, brokenPreconditionAbortsWithItsExpression)
{
    const int count = 3;
    EXPECT_DEATH(TASSERT(count < 2), "Assertion failed: count < 2");
}
#endif

TEST(Assert, keptPreconditionDoesNothing)
{
    const int count = 1;
    TASSERT(count < 2);
    SUCCEED();
}
