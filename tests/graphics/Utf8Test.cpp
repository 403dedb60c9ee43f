/*
 * Feeds a table of byte strings to the UTF-8 decoder and compares the returned flag, the appended
 * codepoints and the printed text. Codepoints decoded before a malformed sequence stay in the
 * output, so failing cases list them too. Failure and message are separate: the overlong zero
 * returns false without printing anything.
 */
#include "graphics/Utf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Utf8Case
{
    const char* name;
    std::string bytes;
    std::vector<uint32_t> codepoints;
    bool result;
    bool message;
};

// A two-byte sequence joins the low 5 bits of the lead byte and the low 6 of the next: C3 A9 gives
// 3 * 64 + 41 = 233, and C3 41 gives 192 + 1 = 0xC1 although 41 is no continuation byte.
const Utf8Case utf8Cases[] = {
    {"empty", "", {}, true, false},
    {"ASCII and two bytes", "\x41\xC3\xA9", {65, 233}, true, false},
    {"three bytes", "\xE2\x82\xAC", {0x20AC}, true, false},
    {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}, true, false},
    {"stray continuation byte", "\x41\x80\x42", {65}, false, true},
    {"lead byte 0xF8", "\x41\xF8\x80\x80\x80\x80", {65}, false, true},
    {"lead byte 0xFF", "\xFF", {}, false, true},
    {"ends inside two bytes", "\x41\xC3", {65}, false, true},
    {"ends inside four bytes", "\x41\xF0\x9F\x98", {65}, false, true},
    {"overlong zero", "\x41\xC0\x80\x42", {65}, false, false},
    // Continuation bytes are taken as they come, as the texts have always been read.
    {"continuation byte not checked", "\xC3\x41", {0xC1}, true, false},
    {"overlong slash accepted", "\xC0\xAF", {0x2F}, true, false},
};

TEST(Utf8, decodeTable)
{
    for (const Utf8Case& c : utf8Cases) {
        SCOPED_TRACE(c.name);
        // An exact heap copy, so that the address sanitizer sees any read past the terminating zero.
        std::unique_ptr<char[]> text(new char[c.bytes.size() + 1]);
        std::memcpy(text.get(), c.bytes.c_str(), c.bytes.size() + 1);
        TArray<uint32_t> out;
        out.append(7); // earlier contents are kept
        testing::internal::CaptureStdout();
        const bool result = decodeUtf8(text.get(), out);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result);
        std::vector<uint32_t> expected = {7};
        expected.insert(expected.end(), c.codepoints.begin(), c.codepoints.end());
        EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.end()), expected);
        // The message repeats the whole input, not just the bytes from the malformed place on.
        EXPECT_EQ(printed, c.message ? "Malformed unicode " + c.bytes + "\n" : "");
    }
}

} // namespace
