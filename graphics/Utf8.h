// graphics/Utf8.h
// Decoding of the UTF-8 texts that fonts and text drawing are given (interface scripts write them).
// Threads: any.
#pragma once
#include "core/containers/TArray.h"

#include <cstdint>

// Appends the code points of the zero-terminated text to out and answers true at its terminating zero.
// Sequences of one to four bytes are decoded by their lead byte alone: continuation bytes are taken as
// they come and overlong forms are accepted. A lead byte that starts no sequence (a continuation byte,
// or 0xF8 to 0xFF) prints "Malformed unicode " + the whole text and answers false; so does a text that
// ends inside a sequence, whose partial sequence is dropped (decoding never reads past the zero). A
// decoded code point of 0 (an overlong zero) answers false without a message. Code points appended
// before a failure stay in out.
bool decodeUtf8(const char* text, TArray<uint32_t>& out);
