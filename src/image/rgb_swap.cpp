// The red/blue exchange of the TGA reader and writer.
#include "rgb_swap.h"

#include <cstring>

namespace {

void swapRedBlueScalar(const std::uint8_t* from, std::uint8_t* to, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, from += 3, to += 3) {
    const std::uint8_t first = from[0];
    const std::uint8_t second = from[1];
    to[0] = from[2];
    to[1] = second;
    to[2] = first;
  }
}

}  // namespace

#if defined(__SSSE3__) || defined(__ARM_NEON)
// Where the processor has a byte shuffle, 16 pixels (48 bytes, three 16-byte
// vectors) are exchanged at a time. The compiler does not do this itself, as
// pixels straddle its vectors: each output vector takes bytes from its
// neighbours, so every shuffle reads two of them.
typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));

void swapRedBlue(const std::uint8_t* from, std::uint8_t* to, std::size_t count) {
  constexpr std::size_t kPixelsPerStep = 16;
  std::size_t done = 0;
  for (; done + kPixelsPerStep <= count; done += kPixelsPerStep) {
    const std::uint8_t* in = from + done * 3;
    std::uint8_t* at = to + done * 3;
    Bytes16 a, b, c;  // bytes 0..15, 16..31, 32..47 of the step
    std::memcpy(&a, in, 16);
    std::memcpy(&b, in + 16, 16);
    std::memcpy(&c, in + 32, 16);
    // Indices 0..15 name the first operand's bytes, 16..31 the second's.
    const Bytes16 first =
        __builtin_shufflevector(a, b, 2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 17);
    // Bytes 16..31 come from b, except byte 17 (a's last) and byte 30 (c's first).
    const Bytes16 mostOfSecond = __builtin_shufflevector(a, b, 16, 15, 20, 19, 18, 23, 22, 21, 26,
                                                         25, 24, 29, 28, 27, 30, 31);
    const Bytes16 second = __builtin_shufflevector(mostOfSecond, c, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                                   10, 11, 12, 13, 16, 15);
    const Bytes16 third = __builtin_shufflevector(b, c, 14, 19, 18, 17, 22, 21, 20, 25, 24, 23, 28,
                                                  27, 26, 31, 30, 29);
    std::memcpy(at, &first, 16);
    std::memcpy(at + 16, &second, 16);
    std::memcpy(at + 32, &third, 16);
  }
  swapRedBlueScalar(from + done * 3, to + done * 3, count - done);
}
#else
void swapRedBlue(const std::uint8_t* from, std::uint8_t* to, std::size_t count) {
  swapRedBlueScalar(from, to, count);
}
#endif
