// core/system/BuildChecks.h
// Whether this build runs with checks: assertions on (no NDEBUG), or AddressSanitizer, which the test trees
// use. Such a build runs the same work many times slower, so the bounds the game measures in processor time
// give it more.
#pragma once

#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
constexpr bool checkedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool checkedBuild = true;
#else
constexpr bool checkedBuild = false;
#endif
#else
constexpr bool checkedBuild = false;
#endif
