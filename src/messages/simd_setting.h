// How the programs take GLYPH_SIMD, and word a name that cannot be used.
#pragma once

#include <string>

// The one-line message for a GLYPH_SIMD value that is not one of the
// instruction sets this processor runs, listing those it does.
std::string simdRefusedText(const std::string& name);

// simdChoose(getenv("GLYPH_SIMD")); when the name cannot be used, prints
// simdRefusedText on standard error and returns false.
bool simdChooseFromEnvironment();
