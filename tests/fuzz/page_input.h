// The page fuzz target's input layout, shared by the target and the seed
// writer. Bytes 0-1 and 2-3 (little-endian) give the width and height, each
// taken modulo kMaxPageSide + 1; the page starts white, and the rest of the
// bytes are drawing commands, each an operation byte followed by its operands:
//   op % 4 == 0  filled rectangle   x, y, w, h, gray   (w, h in pixels, cut to the page)
//   op % 4 == 1  straight line      x0, y0, x1, y1, gray
//   op % 4 == 2  raw gray run       x, y, n, then n gray bytes along the rows from (x, y)
//   op % 4 == 3  one colour pixel   x, y, r, g, b
// A coordinate byte c stands for c * (side - 1) / 255, so 255 is the last
// column or row whatever the page's size. A command cut short is dropped.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "image.h"

namespace pageinput {

inline constexpr int kMaxPageSide = 320;

enum Op : std::uint8_t { kRect = 0, kLine = 1, kRun = 2, kPixel = 3 };

struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  bool has(std::size_t n) const { return bytes.size() - at >= n; }
  std::uint8_t next() { return bytes[at++]; }
};

inline int scaled(std::uint8_t c, int side) {
  return side <= 1 ? 0 : c * (side - 1) / 255;
}

inline void putGray(Image& page, int x, int y, std::uint8_t level) {
  if (x < 0 || y < 0 || x >= page.width || y >= page.height) return;
  std::uint8_t* p = page.buf.data() + pixelOffset(page, x, y);
  p[0] = p[1] = p[2] = level;
}

inline void drawLine(Image& page, int x0, int y0, int x1, int y1, std::uint8_t level) {
  const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int error = dx + dy;
  for (;;) {
    putGray(page, x0, y0, level);
    if (x0 == x1 && y0 == y1) return;
    const int twice = 2 * error;
    if (twice >= dy) error += dy, x0 += sx;
    if (twice <= dx) error += dx, y0 += sy;
  }
}

// The page the bytes describe; never larger than kMaxPageSide on either side.
inline ImagePtr pageFromBytes(std::span<const std::uint8_t> bytes) {
  Reader in{bytes};
  if (!in.has(4)) return imageNew(0, 0);
  const int width = (in.next() | in.next() << 8) % (kMaxPageSide + 1);
  const int height = (in.next() | in.next() << 8) % (kMaxPageSide + 1);
  ImagePtr page = imageNew(width, height);
  std::fill(page->buf.begin(), page->buf.end(), 255);
  const auto x = [&](std::uint8_t c) { return scaled(c, width); };
  const auto y = [&](std::uint8_t c) { return scaled(c, height); };
  while (in.has(1)) {
    const int op = in.next() % 4;
    if (op == kRect && in.has(5)) {
      const int x0 = x(in.next()), y0 = y(in.next());
      const int w = in.next(), h = in.next();
      const std::uint8_t level = in.next();
      for (int i = x0; i < x0 + w; ++i)
        for (int j = y0; j < y0 + h; ++j) putGray(*page, i, j, level);
    } else if (op == kLine && in.has(5)) {
      const int x0 = x(in.next()), y0 = y(in.next()), x1 = x(in.next()), y1 = y(in.next());
      drawLine(*page, x0, y0, x1, y1, in.next());
    } else if (op == kRun && in.has(3)) {
      int i = x(in.next()), j = y(in.next());
      for (int n = in.next(); n > 0 && in.has(1); --n) {
        putGray(*page, i, j, in.next());
        if (++i >= width) i = 0, ++j;
      }
    } else if (op == kPixel && in.has(5)) {
      const int i = x(in.next()), j = y(in.next());
      const std::uint8_t r = in.next(), g = in.next(), b = in.next();
      if (i < width && j < height) {
        std::uint8_t* p = page->buf.data() + pixelOffset(*page, i, j);
        p[0] = r, p[1] = g, p[2] = b;
      }
    } else {
      break;
    }
  }
  return page;
}

// Writes inputs in this layout (for the seed corpus).
struct PageBuilder {
  std::vector<std::uint8_t> bytes;
  PageBuilder(int width, int height)
      : bytes{static_cast<std::uint8_t>(width & 0xFF), static_cast<std::uint8_t>(width >> 8),
              static_cast<std::uint8_t>(height & 0xFF), static_cast<std::uint8_t>(height >> 8)} {}
  PageBuilder& rect(int x, int y, int w, int h, int gray) { return add({kRect, x, y, w, h, gray}); }
  PageBuilder& line(int x0, int y0, int x1, int y1, int gray) {
    return add({kLine, x0, y0, x1, y1, gray});
  }
  PageBuilder& pixel(int x, int y, int r, int g, int b) { return add({kPixel, x, y, r, g, b}); }
  PageBuilder& run(int x, int y, const std::vector<std::uint8_t>& grays) {
    add({kRun, x, y, static_cast<int>(grays.size())});
    bytes.insert(bytes.end(), grays.begin(), grays.end());
    return *this;
  }

 private:
  PageBuilder& add(std::initializer_list<int> values) {
    for (int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
};

}  // namespace pageinput
