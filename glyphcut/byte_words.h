// Eight map bytes at a time as one 64-bit word (byte k of the word is the
// byte at p + k on a little-endian machine), for the ink map's scans.
#pragma once

#include <cstdint>
#include <cstring>

namespace glyphcut {

inline std::uint64_t load8(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store8(std::uint8_t* p, std::uint64_t v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace glyphcut
