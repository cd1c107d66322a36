// The vector instruction set that the programs' kernels run on. Every kernel
// is compiled for each instruction set of the platform and dispatched to the
// best one this processor runs; GLYPH_SIMD names another one instead.
#pragma once

#include <string>
#include <vector>

// The lowercase names of the instruction sets this build holds and this
// processor runs, best first ("avx2", "sse4", ..., then the portable fallback).
std::vector<std::string> simdRunnableTargets();

// Restricts dispatch to the instruction set `name` (null or empty: the best
// one, as without a call). False, and nothing changed, for a name that is not
// one of simdRunnableTargets().
bool simdChoose(const char* name);
