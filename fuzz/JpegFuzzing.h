// fuzz/JpegFuzzing.h
// The start-up of the targets that decode JPEG data. A progressive image's decoder holds all its
// coefficients from open on, and open reads every scan into them: far more than the fuzzer's memory
// limit for a large frame header, and seconds of work for one of 50 MB. The library gets a memory budget
// (its JPEGMEM setting), beyond which it refuses such an image with an error, which the reader reports as
// false. 16 MB holds the coefficients of every image the targets decode (at most 1 million pixels, 6 MB
// at full size in three components) with room to spare. The readers print a line for nearly every input, so standard
// output goes to /dev/null; libFuzzer's own report goes to standard error.
#pragma once
#include <cstdio>
#include <cstdlib>

inline void prepareJpegFuzzing()
{
    setenv("JPEGMEM", "16M", 1);
    // When it cannot be redirected the lines only clutter the log.
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
}
