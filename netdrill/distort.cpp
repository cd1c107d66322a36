#include "distort.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "image.h"

namespace netdrill {

namespace {

constexpr int kLargeSide = kSampleSide * kSampleMagnification;  // 80
// Paper around the large sample: room for the dilations to spread and for the
// outermost ring, which stays paper, that moved coordinates are clamped onto.
constexpr int kPad = kMaxThicknessSteps + 2;
constexpr int kPaddedSide = kLargeSide + 2 * kPad;
// The moved picture has half the large one's resolution: a pixel of it spans
// 2 x 2 large pixels, still 2 x 2 of the sample's. It holds the large sample
// under every distortion of the ranges: its half side, in large pixels,
// exceeds 40 * 1.12 * (1 + 0.3) * (cos 15 + sin 15).
constexpr int kMovedPixel = 2;
constexpr int kMovedSide = 72;
// The largest channel sum of a pixel glyphcut takes for ink at its standard threshold.
constexpr int kInkMaxSum = 665;

std::size_t at(const GrayRaster& raster, int x, int y) {
  return static_cast<std::size_t>(x) * static_cast<std::size_t>(raster.height) +
         static_cast<std::size_t>(y);
}

void sizeRaster(GrayRaster& raster, int side) {
  raster.width = raster.height = side;
  raster.values.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 1.0f);
}

// One axis of the 4 x enlargement: the two source lines of each large line
// and the weight of the second, with the source's edge lines repeated.
struct Enlargement {
  int low[kLargeSide];
  int high[kLargeSide];
  float weight[kLargeSide];
};

Enlargement enlargement() {
  Enlargement axis{};
  for (int i = 0; i < kLargeSide; ++i) {
    const float source = (static_cast<float>(i) + 0.5f) / kSampleMagnification - 0.5f;
    const float clamped = std::clamp(source, 0.0f, static_cast<float>(kSampleSide - 1));
    axis.low[i] = std::min(static_cast<int>(clamped), kSampleSide - 2);
    axis.high[i] = axis.low[i] + 1;
    axis.weight[i] = clamped - static_cast<float>(axis.low[i]);
  }
  return axis;
}

// The sample's intensities (1 - darkness) taken up 4 x by bilinear
// interpolation into the middle of `large`, paper around.
void enlargeSample(const float* sample, GrayRaster& large) {
  static const Enlargement axis = enlargement();
  sizeRaster(large, kPaddedSide);
  for (int x = 0; x < kLargeSide; ++x) {
    const float* left = sample + axis.low[x] * kSampleSide;
    const float* right = sample + axis.high[x] * kSampleSide;
    const float fx = axis.weight[x];
    float* column = large.values.data() + at(large, kPad + x, kPad);
    for (int y = 0; y < kLargeSide; ++y) {
      const int y0 = axis.low[y], y1 = axis.high[y];
      const float fy = axis.weight[y];
      const float low = (1.0f - left[y0]) * (1.0f - fx) + (1.0f - right[y0]) * fx;
      const float high = (1.0f - left[y1]) * (1.0f - fx) + (1.0f - right[y1]) * fx;
      column[y] = low * (1.0f - fy) + high * fy;
    }
  }
}

// One 3 x 3 gray dilation of the ink (the darkest of the neighbours, `pick`
// std::min) or erosion (the lightest, std::max), through `spare`.
template <typename Pick>
void spreadOnce(GrayRaster& raster, GrayRaster& spare, Pick pick) {
  const int side = raster.width;
  sizeRaster(spare, side);
  for (int x = 0; x < side; ++x) {
    const float* left = raster.values.data() + at(raster, std::max(x - 1, 0), 0);
    const float* middle = raster.values.data() + at(raster, x, 0);
    const float* right = raster.values.data() + at(raster, std::min(x + 1, side - 1), 0);
    float* out = spare.values.data() + at(spare, x, 0);
    for (int y = 0; y < side; ++y) out[y] = pick(pick(left[y], middle[y]), right[y]);
  }
  for (int x = 0; x < side; ++x) {
    const float* in = spare.values.data() + at(spare, x, 0);
    float* out = raster.values.data() + at(raster, x, 0);
    out[0] = pick(in[0], in[1]);
    for (int y = 1; y < side - 1; ++y) out[y] = pick(pick(in[y - 1], in[y]), in[y + 1]);
    out[side - 1] = pick(in[side - 2], in[side - 1]);
  }
}

void changeThickness(GrayRaster& large, GrayRaster& spare, int steps) {
  const auto darkest = [](float a, float b) { return std::min(a, b); };
  const auto lightest = [](float a, float b) { return std::max(a, b); };
  for (int i = 0; i < steps; ++i) spreadOnce(large, spare, darkest);
  for (int i = 0; i < -steps; ++i) spreadOnce(large, spare, lightest);
}

// The lines of the moved picture that the distortion can bring ink to.
struct MovedSpan {
  int first = 0;
  int last = kMovedSide;  // one past
};
struct MovedArea {
  MovedSpan across;
  MovedSpan down;
};

// `moved`: the large picture at the point that the distortion (scale, then
// shear, then rotation, about the centres) carries to each pixel, by bilinear
// interpolation, over the area that the large picture's inked part reaches;
// paper elsewhere. Points beyond the large picture are clamped onto its
// outermost ring, which is paper. Returns that area.
MovedArea moveSample(const GrayRaster& large, const Distortion& d, GrayRaster& moved) {
  sizeRaster(moved, kMovedSide);
  // The forward map A = rotation * shear * scale, and its inverse.
  const float c = std::cos(d.rotation), s = std::sin(d.rotation);
  const float a00 = c * d.scaleX, a01 = (c * d.shear - s) * d.scaleY;
  const float a10 = s * d.scaleX, a11 = (s * d.shear + c) * d.scaleY;
  const float det = a00 * a11 - a01 * a10;
  const float i00 = a11 / det, i01 = -a01 / det, i10 = -a10 / det, i11 = a00 / det;
  const float centreIn = static_cast<float>(kPaddedSide) / 2.0f;
  const float centreOut = static_cast<float>(kMovedSide) / 2.0f;
  const float limit = static_cast<float>(kPaddedSide - 2);
  // The inked part lies within the pad's inner ring, at most this far from the centre.
  const float reach = centreIn - 2.0f;
  const float extentX = (std::abs(a00) + std::abs(a01)) * reach / kMovedPixel + 2.0f;
  const float extentY = (std::abs(a10) + std::abs(a11)) * reach / kMovedPixel + 2.0f;
  const auto span = [&](float extent) {
    return MovedSpan{std::max(0, static_cast<int>(centreOut - extent)),
                     std::min(kMovedSide, static_cast<int>(centreOut + extent) + 1)};
  };
  const MovedArea area{span(extentX), span(extentY)};
  for (int x = area.across.first; x < area.across.last; ++x) {
    const float dx = (static_cast<float>(x) + 0.5f - centreOut) * kMovedPixel;
    float* column = moved.values.data() + at(moved, x, 0);
    for (int y = area.down.first; y < area.down.last; ++y) {
      const float dy = (static_cast<float>(y) + 0.5f - centreOut) * kMovedPixel;
      const float u = std::clamp(i00 * dx + i01 * dy + centreIn - 0.5f, 0.0f, limit);
      const float v = std::clamp(i10 * dx + i11 * dy + centreIn - 0.5f, 0.0f, limit);
      const int u0 = static_cast<int>(u), v0 = static_cast<int>(v);
      const float fu = u - static_cast<float>(u0), fv = v - static_cast<float>(v0);
      const float* p = large.values.data() + at(large, u0, v0);
      const float* q = p + large.height;
      const float low = p[0] * (1.0f - fu) + q[0] * fu;
      const float high = p[1] * (1.0f - fu) + q[1] * fu;
      column[y] = low * (1.0f - fv) + high * fv;
    }
  }
  return area;
}

bool isInk(float intensity) {
  return 3 * static_cast<int>(valueToByte(intensity)) <= kInkMaxSum;
}

// The box of the moved picture's ink (all of it lies in `area`) as glyphcut samples it: from its first
// ink line up to, not including, its last; width or height 0 when there is
// too little ink.
GridRegion inkBox(const GrayRaster& moved, const MovedArea& area) {
  int minX = moved.width, minY = moved.height, maxX = -1, maxY = -1;
  for (int x = area.across.first; x < area.across.last; ++x) {
    const float* column = moved.values.data() + at(moved, x, 0);
    for (int y = area.down.first; y < area.down.last; ++y) {
      if (!isInk(column[y])) continue;
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
  }
  if (maxX < 0) return {.x0 = 0, .y0 = 0, .width = 0, .height = 0};
  return {.x0 = minX, .y0 = minY, .width = maxX - minX, .height = maxY - minY};
}

}  // namespace

void distortSample(const float* sample, const Distortion& distortion, SampleShape shape,
                   DistortScratch& scratch, float* copy) {
  enlargeSample(sample, scratch.large);
  changeThickness(scratch.large, scratch.spare, distortion.thickness);
  const MovedArea area = moveSample(scratch.large, distortion, scratch.moved);
  const GridRegion box = inkBox(scratch.moved, area);
  if (box.width == 0 || box.height == 0) {
    std::copy(sample, sample + kInputs, copy);
    return;
  }
  const SampleGridMeans grid = sampleGridMeans(scratch.moved, shapedRegion(box, shape));
  for (int x = 0; x < kSampleSide; ++x) {
    for (int y = 0; y < kSampleSide; ++y) {
      const float darkness = 1.0f - byteToValue(valueToByte(grid.means[x][y]));
      copy[x * kSampleSide + y] = std::clamp(darkness, 0.0f, 1.0f);
    }
  }
}

}  // namespace netdrill
