// The exchange of the first and third byte of every 3-byte pixel: RGB in
// memory, BGR in TGA files.
#pragma once

#include <cstddef>
#include <cstdint>

// Pixels from `from` to `to` (the same place, or apart) with their first and
// third bytes exchanged.
void swapRedBlue(const std::uint8_t* from, std::uint8_t* to, std::size_t count);
