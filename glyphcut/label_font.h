// The bitmap font of the review picture's labels: the ten digits, '?' and '#',
// built in, so that no font file is needed.
#pragma once

#include <array>
#include <string_view>

namespace glyphcut {

inline constexpr int kGlyphColumns = 5;
inline constexpr int kGlyphRows = 10;  // the text height at scale 1: the smallest label
inline constexpr int kGlyphAdvance = kGlyphColumns + 1;  // one column between two glyphs
inline constexpr int kSpaceAdvance = 4;                  // a space: three empty columns and the gap

// The rows of a glyph from the top, one character per column: '#' ink, '.' none.
using Glyph = std::array<const char*, kGlyphRows>;

// The glyph of '0' .. '9', '?' or '#'; null for every other character (a
// space is drawn as kSpaceAdvance empty columns).
const Glyph* labelGlyph(char c);

// The width of a text in font columns: the advances of its characters
// without the gap after the last one.
int labelColumns(std::string_view text);

}  // namespace glyphcut
