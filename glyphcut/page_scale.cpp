// The page's scale: the digits' height measured on the ink, the factor that
// brings it into the range the window growth handles, the page resampled by
// it, and boxes and ink on the working page mapped back to the page as read.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "byte_words.h"
#include "glyphcut.h"

namespace glyphcut {

namespace {

bool isDecimal(const std::string& text) {
  int digits = 0, points = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return false;
    }
  }
  return digits > 0 && points <= 1;
}

// How the pixels of the page along one axis fall into the pixels of the
// resampled one: new pixel k takes source pixels first[k] .. first[k] + count[k] - 1
// with weights weight[offset[k] ...], which add up to 1.
struct AxisWeights {
  std::vector<int> first, count, offset;
  std::vector<float> weight;
};

// Shrinking: new pixel k covers [k / f, (k + 1) / f) of the source, and each
// source pixel weighs the part of it covered.
AxisWeights areaWeights(int length, int scaled, double factor) {
  AxisWeights axis;
  for (int k = 0; k < scaled; ++k) {
    const double from = k / factor, to = std::min((k + 1) / factor, static_cast<double>(length));
    const int i0 = static_cast<int>(std::floor(from));
    const int i1 = std::min(static_cast<int>(std::ceil(to)), length);
    axis.first.push_back(i0);
    axis.count.push_back(i1 - i0);
    axis.offset.push_back(static_cast<int>(axis.weight.size()));
    const double span = to - from;
    for (int i = i0; i < i1; ++i) {
      const double covered = std::min(to, i + 1.0) - std::max(from, static_cast<double>(i));
      axis.weight.push_back(static_cast<float>(covered / span));
    }
  }
  return axis;
}

// Enlarging: new pixel k has its centre at (k + 0.5) / f - 0.5 of the source
// and takes the two source pixels around it, clamped at the edges.
AxisWeights bilinearWeights(int length, int scaled, double factor) {
  AxisWeights axis;
  for (int k = 0; k < scaled; ++k) {
    const double centre = std::clamp((k + 0.5) / factor - 0.5, 0.0, length - 1.0);
    const int i0 = std::min(static_cast<int>(centre), length - 1);
    const double beyond = centre - i0;
    axis.first.push_back(i0);
    axis.offset.push_back(static_cast<int>(axis.weight.size()));
    if (i0 + 1 < length && beyond > 0) {
      axis.count.push_back(2);
      axis.weight.push_back(static_cast<float>(1.0 - beyond));
      axis.weight.push_back(static_cast<float>(beyond));
    } else {
      axis.count.push_back(1);
      axis.weight.push_back(1.0f);
    }
  }
  return axis;
}

AxisWeights axisWeights(int length, int scaled, double factor) {
  return factor < 1.0 ? areaWeights(length, scaled, factor)
                      : bilinearWeights(length, scaled, factor);
}

// One source row resampled across: 3 floats per new pixel.
void resampleRow(const std::uint8_t* row, const AxisWeights& across, float* out) {
  const std::size_t columns = across.first.size();
  for (std::size_t k = 0; k < columns; ++k) {
    const float* w = across.weight.data() + across.offset[k];
    const std::uint8_t* p = row + static_cast<std::size_t>(across.first[k]) * 3;
    float r = 0, g = 0, b = 0;
    for (int i = 0; i < across.count[k]; ++i, p += 3) {
      r += w[i] * p[0];
      g += w[i] * p[1];
      b += w[i] * p[2];
    }
    out[3 * k] = r;
    out[3 * k + 1] = g;
    out[3 * k + 2] = b;
  }
}

std::uint8_t roundedByte(float value) {
  return static_cast<std::uint8_t>(std::clamp(static_cast<int>(value + 0.5f), 0, 255));
}

}  // namespace

ScaleSetting parseScale(const std::string& text) {
  ScaleSetting setting;
  if (text == "auto") {
    setting.valid = true;
    setting.mode = ScaleMode::automatic;
    return setting;
  }
  if (!isDecimal(text)) return setting;
  const double factor = std::strtod(text.c_str(), nullptr);
  if (!(factor >= kLeastScale && factor <= kMostScale)) return setting;
  setting.valid = true;
  setting.mode = ScaleMode::fixed;
  setting.factor = factor;
  return setting;
}

InkMeasure measureInk(RunState& state) {
  InkMeasure measure;
  std::vector<std::uint64_t> inkByHeight(static_cast<std::size_t>(state.pageHeight) + 1, 0);
  std::uint64_t total = 0;
  forEachInkComponent(state, [&](RunState&, const InkComponent& c) {
    if (isSpeck(c, kMostDigitHeight)) measure.small.push_back(c);
    if (c.pixels < kLeastComponentPixels) return;
    inkByHeight[static_cast<std::size_t>(c.box.maxY - c.box.minY + 1)] +=
        static_cast<std::uint64_t>(c.pixels);
    total += static_cast<std::uint64_t>(c.pixels);
  });
  if (total == 0) return measure;
  std::uint64_t seen = 0;
  for (std::size_t height = 0; height < inkByHeight.size(); ++height) {
    seen += inkByHeight[height];
    if (2 * seen >= total) {
      measure.digitHeight = static_cast<int>(height);
      break;
    }
  }
  return measure;
}

double scaleFactorFor(int digitHeight) {
  if (digitHeight == 0 || (digitHeight >= kLeastDigitHeight && digitHeight <= kMostDigitHeight))
    return 1.0;
  const double factor = static_cast<double>(kWorkingDigitHeight) / digitHeight;
  const double whole = factor < 1.0 ? std::round(1.0 / factor) : std::round(factor);
  const double wholeFactor = factor < 1.0 ? 1.0 / whole : whole;
  if (std::abs(wholeFactor - factor) <= 0.1 * factor) return wholeFactor;
  return factor;
}

int scaledLength(int length, double factor) {
  // A hair below the product first, so that 300 * (1 / 3.0) stays 100.
  return std::max(1, static_cast<int>(std::ceil(length * factor - 1e-9)));
}

ImagePtr resampleImage(const Image& page, double factor) {
  const int width = scaledLength(page.width, factor), height = scaledLength(page.height, factor);
  ImagePtr scaled = imageNew(width, height);
  const AxisWeights across = axisWeights(page.width, width, factor);
  const AxisWeights down = axisWeights(page.height, height, factor);
  const std::size_t rowFloats = static_cast<std::size_t>(width) * 3;
  std::vector<float> row(rowFloats), sum(rowFloats);
  const std::size_t sourceRowBytes = static_cast<std::size_t>(page.width) * 3;
  for (int y = 0; y < height; ++y) {
    std::fill(sum.begin(), sum.end(), 0.0f);
    const float* w = down.weight.data() + down.offset[static_cast<std::size_t>(y)];
    for (int i = 0; i < down.count[static_cast<std::size_t>(y)]; ++i) {
      const int source = down.first[static_cast<std::size_t>(y)] + i;
      resampleRow(page.buf.data() + static_cast<std::size_t>(source) * sourceRowBytes, across,
                  row.data());
      for (std::size_t k = 0; k < rowFloats; ++k) sum[k] += w[i] * row[k];
    }
    std::uint8_t* out = scaled->buf.data() + static_cast<std::size_t>(y) * rowFloats;
    for (std::size_t k = 0; k < rowFloats; ++k) out[k] = roundedByte(sum[k]);
  }
  return scaled;
}

SymbolBox pageBoxOf(const PageScale& scale, const SymbolBox& box) {
  if (scale.factor == 1.0) return box;
  const double f = scale.factor;
  const auto low = [f](int v) { return static_cast<int>(std::floor(v / f + 1e-9)); };
  const auto high = [f](int v, int length) {
    return std::min(length - 1, static_cast<int>(std::ceil((v + 1) / f - 1e-9)) - 1);
  };
  SymbolBox mapped;
  mapped.minX = std::min(low(box.minX), scale.pageWidth - 1);
  mapped.minY = std::min(low(box.minY), scale.pageHeight - 1);
  mapped.maxX = std::max(high(box.maxX, scale.pageWidth), mapped.minX);
  mapped.maxY = std::max(high(box.maxY, scale.pageHeight), mapped.minY);
  return mapped;
}

namespace {

void paintGreen(std::uint8_t* p) {
  p[0] = 0;
  p[1] = 255;
  p[2] = 0;
}

// Paints pure green the pixels of one row whose entries in `ink` are set, the
// row and the ink the same width: eight entries without ink at a time.
void paintInkRow(const std::uint8_t* ink, int width, std::uint8_t* row) {
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    std::uint64_t word = load8(ink + x);
    while (word != 0) {
      const int k = std::countr_zero(word) / 8;
      word &= ~(std::uint64_t{0xFF} << (8 * k));
      paintGreen(row + static_cast<std::size_t>(x + k) * 3);
    }
  }
  for (; x < width; ++x) {
    if (ink[x] != 0) paintGreen(row + static_cast<std::size_t>(x) * 3);
  }
}

}  // namespace

void paintInkMappedBack(RunState& state) {
  Image& result = *state.resultImage;
  const int width = state.pageWidth, height = state.pageHeight;
  // The working rows in strips, row after row, as the page's rows need them.
  constexpr int kStripRows = 64;
  std::vector<std::uint8_t> strip(static_cast<std::size_t>(kStripRows) * width);
  if (state.scale.factor == 1.0) {
    for (int y0 = 0; y0 < height; y0 += kStripRows) {
      const int rows = std::min(kStripRows, height - y0);
      loadInkStrip(state.inkMap.data(), height, y0, rows, width, strip.data());
      for (int r = 0; r < rows; ++r)
        paintInkRow(strip.data() + static_cast<std::size_t>(r) * width, width,
                    result.buf.data() + pixelOffset(result, 0, y0 + r));
    }
    return;
  }
  const double f = state.scale.factor;
  std::vector<int> workingX(result.width);
  for (int x = 0; x < result.width; ++x)
    workingX[static_cast<std::size_t>(x)] = std::min(static_cast<int>(x * f + 1e-9), width - 1);
  int stripStart = -kStripRows;
  for (int y = 0; y < result.height; ++y) {
    const int wy = std::min(static_cast<int>(y * f + 1e-9), height - 1);
    if (wy >= stripStart + kStripRows) {
      stripStart = wy;
      loadInkStrip(state.inkMap.data(), height, stripStart,
                   std::min(kStripRows, height - stripStart), width, strip.data());
    }
    const std::uint8_t* ink = strip.data() + static_cast<std::size_t>(wy - stripStart) * width;
    std::uint8_t* row = result.buf.data() + pixelOffset(result, 0, y);
    for (int x = 0; x < result.width; ++x) {
      // Eight working pixels without ink at a time: most of a page is paper.
      if (workingX[static_cast<std::size_t>(x)] + 8 <= width &&
          load8(ink + workingX[static_cast<std::size_t>(x)]) == 0) {
        const int past = workingX[static_cast<std::size_t>(x)] + 8;
        while (x + 1 < result.width && workingX[static_cast<std::size_t>(x + 1)] < past) ++x;
        continue;
      }
      if (ink[workingX[static_cast<std::size_t>(x)]] != 0)
        paintGreen(row + static_cast<std::size_t>(x) * 3);
    }
  }
}

}  // namespace glyphcut
