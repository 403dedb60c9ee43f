// graphics/TrueTypeCheck.h
// The font library reads a TrueType file through the offsets and counts written in it, without checking
// them against the file's size. Before a font is handed to it, this check walks every structure the
// library reads for what TFont asks of it (the table directory, "head", "hhea", "hmtx", "maxp", the
// character map it chooses, "loca" with every glyph in "glyf", "kern" and the pair adjustments of "GPOS")
// and answers whether all those reads stay inside the bytes, so that a damaged or hostile file is refused
// instead of read out of bounds.
// It also refuses what the library cannot handle safely: fonts without "glyf" outlines (its CFF reader is
// not covered), character-map formats other than 0, 4, 6, 12 and 13, composite glyphs positioned by
// matching points, composite glyphs that contain themselves or nest deeper than 16 levels, glyphs of more
// than 131072 outline vertices, and simple glyphs whose last contour starts with a lone off-curve point.
// Cost: one pass over the glyphs and the kerning tables, O(file size). Threads: any.
#pragma once
#include <cstdint>

// True when the first font of the size bytes at data passes every check above.
bool checkTrueTypeFont(const uint8_t* data, int size);
