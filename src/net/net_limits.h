// The shapes the network library allocates.
#pragma once

#include <cstdint>

// Layer sizes beyond which the network library refuses to allocate: the total
// count of stored values (weights with their padding, activations, error terms).
inline constexpr std::int64_t kNetMaxValues = std::int64_t{1} << 28;

// Whether netCreate accepts this shape: at least one layer, every size at
// least 1, and the values to store within kNetMaxValues (checked without overflow).
bool netShapeAllowed(int layers, const int* sizes);
