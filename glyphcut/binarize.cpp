// Binarisation: which pixels are ink, recorded in the ink map and painted
// green on the result image.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#if defined(__AVX512BW__) && defined(__AVX512VBMI__)
#include <immintrin.h>
#endif

#include "byte_words.h"
#include "glyphcut.h"

namespace glyphcut {

namespace {

// The page is stored by rows and the map by columns. The page is read in
// strips of kStripRows whole rows, front to back (ink decided and painted in
// one vectorisable pass per row); each strip's ink bytes are then stored
// column by column into the map.
constexpr int kStripRows = 64;

// Ink bytes of `count` pixels into `ink`; ink pixels of `painted` become
// (0, 255, 0), every other pixel keeps its bytes. The ink is decided for the
// whole row first (one vectorisable pass); then only the groups of eight
// pixels that hold ink are painted. Most of a page is background, so most of
// the result image is neither read nor written.
void binarizeRowPortable(const std::uint8_t* __restrict pixels, std::uint8_t* __restrict painted,
                         std::uint8_t* __restrict ink, int count, int maxInkSum) {
  for (int c = 0; c < count; ++c)
    ink[c] = isInk(pixels[3 * c], pixels[3 * c + 1], pixels[3 * c + 2], maxInkSum) ? 0xFF : 0;
  for (int c0 = 0; c0 < count; c0 += 8) {
    const int end = std::min(c0 + 8, count);
    if (end - c0 == 8 && load8(ink + c0) == 0) continue;
    for (int c = c0; c < end; ++c) {
      const std::uint8_t mask = ink[c];
      std::uint8_t* q = painted + 3 * c;
      q[0] = static_cast<std::uint8_t>(q[0] & ~mask);
      q[1] = static_cast<std::uint8_t>(q[1] | mask);
      q[2] = static_cast<std::uint8_t>(q[2] & ~mask);
    }
  }
}

#if defined(__AVX512BW__) && defined(__AVX512VBMI__)
#define GLYPHCUT_BINARIZE_AVX512 1

// Byte tables of the vector pass, built once.
struct RowTables {
  // Byte 2k of channel c's index: byte 3k + c of a 128-byte window.
  __m512i channel[3];
  // Byte i of spread j: the pixel (64j + i) / 3 whose bytes hold byte 64j + i.
  __m512i spread[3];
  // Byte i of green j: 255 where byte 64j + i is a green channel, else 0.
  __m512i green[3];
};

RowTables makeRowTables() {
  alignas(64) std::uint8_t bytes[9][64] = {};
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 32; ++k) bytes[c][2 * k] = static_cast<std::uint8_t>(3 * k + c);
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 64; ++i) {
      bytes[3 + j][i] = static_cast<std::uint8_t>((64 * j + i) / 3);
      bytes[6 + j][i] = (64 * j + i) % 3 == 1 ? 0xFF : 0;
    }
  }
  RowTables t;
  for (int j = 0; j < 3; ++j) {
    t.channel[j] = _mm512_load_si512(bytes[j]);
    t.spread[j] = _mm512_load_si512(bytes[3 + j]);
    t.green[j] = _mm512_load_si512(bytes[6 + j]);
  }
  return t;
}

// Ink bits of the 32 pixels whose 96 bytes start at byte `offset` of the
// 128-byte window lo:hi: channel sums in 16-bit lanes, compared with maxInkSum.
__mmask32 inkOf32(const RowTables& t, __m512i lo, __m512i hi, int offset, __m512i maxInkSum) {
  const __m512i shift = _mm512_set1_epi16(static_cast<short>(offset));
  constexpr __mmask64 kLowBytes = 0x5555555555555555ull;
  __m512i sum = _mm512_setzero_si512();
  for (int c = 0; c < 3; ++c) {
    const __m512i index = _mm512_add_epi16(t.channel[c], shift);
    sum = _mm512_add_epi16(sum, _mm512_maskz_permutex2var_epi8(kLowBytes, lo, index, hi));
  }
  return _mm512_cmple_epu16_mask(sum, maxInkSum);
}

// binarizeRowPortable 64 pixels at a time: the ink bytes of a group are
// stored at once, and only its ink pixels are written to `painted`, by masked
// stores of the green bytes; a group without ink does not touch `painted`.
void binarizeRow(const std::uint8_t* __restrict pixels, std::uint8_t* __restrict painted,
                 std::uint8_t* __restrict ink, int count, int maxInkSum) {
  static const RowTables t = makeRowTables();
  const __m512i bound = _mm512_set1_epi16(static_cast<short>(maxInkSum));
  int c = 0;
  for (; c + 64 <= count; c += 64) {
    const std::uint8_t* p = pixels + 3 * c;
    const __m512i a0 = _mm512_loadu_si512(p);
    const __m512i a1 = _mm512_loadu_si512(p + 64);
    const __m512i a2 = _mm512_loadu_si512(p + 128);
    // Pixels 0 .. 31 lie in bytes 0 .. 95 (a0:a1), pixels 32 .. 63 in bytes 96 .. 191 (a1:a2).
    const std::uint64_t bits = static_cast<std::uint64_t>(inkOf32(t, a0, a1, 0, bound)) |
                               static_cast<std::uint64_t>(inkOf32(t, a1, a2, 32, bound)) << 32;
    const __m512i inkBytes = _mm512_movm_epi8(bits);
    _mm512_storeu_si512(ink + c, inkBytes);
    if (bits == 0) continue;
    std::uint8_t* q = painted + 3 * c;
    for (int j = 0; j < 3; ++j) {
      const __mmask64 store =
          _mm512_movepi8_mask(_mm512_maskz_permutexvar_epi8(~__mmask64{0}, t.spread[j], inkBytes));
      if (store != 0) _mm512_mask_storeu_epi8(q + 64 * j, store, t.green[j]);
    }
  }
  if (c < count)
    binarizeRowPortable(pixels + 3 * c, painted + 3 * c, ink + c, count - c, maxInkSum);
}
#else
void binarizeRow(const std::uint8_t* __restrict pixels, std::uint8_t* __restrict painted,
                 std::uint8_t* __restrict ink, int count, int maxInkSum) {
  binarizeRowPortable(pixels, painted, ink, count, maxInkSum);
}
#endif

// Transposes 8 x 8 bytes held as 8 words (byte c of word r is element (r, c)):
// the off-diagonal halves are exchanged for blocks of 1, 2 and 4 bytes.
void transpose8x8(std::uint64_t (&a)[8]) {
  for (int r = 0; r < 8; r += 2) {
    const std::uint64_t t = ((a[r] >> 8) ^ a[r + 1]) & 0x00FF00FF00FF00FFull;
    a[r + 1] ^= t;
    a[r] ^= t << 8;
  }
  for (int r : {0, 1, 4, 5}) {
    const std::uint64_t t = ((a[r] >> 16) ^ a[r + 2]) & 0x0000FFFF0000FFFFull;
    a[r + 2] ^= t;
    a[r] ^= t << 16;
  }
  for (int r = 0; r < 4; ++r) {
    const std::uint64_t t = ((a[r] >> 32) ^ a[r + 4]) & 0x00000000FFFFFFFFull;
    a[r + 4] ^= t;
    a[r] ^= t << 32;
  }
}

// The ink of rows y0 .. y0 + rows - 1 of every column, from the strip (row
// after row) into the map, in blocks of 8 x 8 bytes where they fit. The map
// starts all 0, so only blocks and bytes with ink are stored: most of the map
// is never written here.
void storeStrip(const std::uint8_t* strip, int width, int rows, std::uint8_t* map, int height,
                int y0) {
  const int fullColumns = width - width % 8;
  const int fullRows = rows - rows % 8;
  for (int x = 0; x < fullColumns; x += 8) {
    for (int r = 0; r < fullRows; r += 8) {
      std::uint64_t block[8];
      std::uint64_t any = 0;
      for (int i = 0; i < 8; ++i) {
        block[i] = load8(strip + static_cast<std::size_t>(r + i) * width + x);
        any |= block[i];
      }
      if (any == 0) continue;
      transpose8x8(block);
      for (int c = 0; c < 8; ++c)
        store8(map + static_cast<std::size_t>(x + c) * height + y0 + r, block[c]);
    }
  }
  for (int x = 0; x < width; ++x) {
    std::uint8_t* column = map + static_cast<std::size_t>(x) * height + y0;
    for (int r = x < fullColumns ? fullRows : 0; r < rows; ++r) {
      const std::uint8_t ink = strip[static_cast<std::size_t>(r) * width + x];
      if (ink != 0) column[r] = ink;
    }
  }
}

// The ink entries among `count` map bytes, each 0 or 0xFF: eight set bits per entry.
std::uint64_t countInk(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t bits = 0;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8)
    bits += static_cast<std::uint64_t>(std::popcount(load8(bytes + i)));
  for (; i < count; ++i) bits += bytes[i] != 0 ? 8 : 0;
  return bits / 8;
}

// The number of marks the page's columns call for.
int marksOfPage(int width, int height) {
  ColumnProgress progress = progressStart(width, height);
  return progressColumnsDone(progress, width);
}

}  // namespace

bool allocateInkMap(RunState& state) {
  const std::size_t entries = static_cast<std::size_t>(state.pageWidth) * state.pageHeight;
  try {
    state.inkMap.assign(entries, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void binarizePage(RunState& state) {
  const Image& page = *state.pageImage;
  Image& result = *state.resultImage;
  const int width = state.pageWidth, height = state.pageHeight;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  // The marks stand for finished columns; the strips finish all columns
  // together, so the marks are shown in step with the rows done instead.
  const int marks = marksOfPage(width, height);
  int marksShown = 0;
  std::vector<std::uint8_t> strip(static_cast<std::size_t>(kStripRows) * width);
  state.inkPixels = 0;
  for (int y0 = 0; y0 < height; y0 += kStripRows) {
    const int rows = std::min(kStripRows, height - y0);
    for (int r = 0; r < rows; ++r) {
      const std::size_t offset = static_cast<std::size_t>(y0 + r) * rowBytes;
      binarizeRow(page.buf.data() + offset, result.buf.data() + offset,
                  strip.data() + static_cast<std::size_t>(r) * width, width, state.maxInkSum);
    }
    state.inkPixels += countInk(strip.data(), static_cast<std::size_t>(rows) * width);
    storeStrip(strip.data(), width, rows, state.inkMap.data(), height, y0);
    const int due = static_cast<int>(static_cast<long long>(marks) * (y0 + rows) / height);
    printProgressMarks(due - marksShown);
    marksShown = due;
  }
  printProgressMarks(marks - marksShown);
  std::fputs("\n", stdout);
}

bool mostlyInk(const RunState& state) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(state.pageWidth) * state.pageHeight;
  return state.inkPixels > pixels / 2;
}

}  // namespace glyphcut
