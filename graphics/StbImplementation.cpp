// The one compilation of the font rasteriser and the rectangle packer from Debian's stb headers
// (libstb-dev). Debian also ships them precompiled (libstb), but compiled here they take their memory from
// memAlloc and are built with the sanitizers and the fuzzer's coverage like the rest of our code, which is
// how their reads of a font are watched. Fonts reach the rasteriser only after checkTrueTypeFont
// (graphics/TrueTypeCheck.h). The build leaves out the undefined-behaviour checks for this one file: the
// library's byte arithmetic shifts into the sign bit by design (graphics/CMakeLists.txt).
#include "core/memory/Memory.h"

// The packer goes first: without it the rasteriser's implementation brings a stand-in packer of its own.
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb_rect_pack.h>

#define STBTT_malloc(size, user) ((void)(user), memAlloc(uint64_t(size)))
#define STBTT_free(pointer, user) ((void)(user), memFree(pointer))
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
