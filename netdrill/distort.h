// Distorted copies of a training sample: thicker or thinner strokes, a small
// rotation, shear and scale, then the copy boxed again and laid on the 20 x 20
// grid as glyphcut lays a symbol it cut.
#pragma once

#include <vector>

#include "drill.h"
#include "sample_grid.h"

namespace netdrill {

// The ranges the distortions are drawn from, each uniformly (the ends of the
// thickness half as likely as the steps between them).
inline constexpr int kSampleMagnification = 4;    // the sample is taken up 4 x first
inline constexpr int kMaxThicknessSteps = 2;      // 3 x 3 dilations (+) or erosions (-) there
inline constexpr float kMaxRotationDegrees = 15.0f;
inline constexpr float kMaxShear = 0.3f;          // x moves by shear * y
inline constexpr float kMaxScaleChange = 0.12f;   // each axis by 1 -/+ this

struct Distortion {
  int thickness = 0;     // -kMaxThicknessSteps .. kMaxThicknessSteps
  float rotation = 0.0f; // radians
  float shear = 0.0f;
  float scaleX = 1.0f;
  float scaleY = 1.0f;
};

// A distortion from five draws in 0..1, taken in this order: thickness,
// rotation, shear, scale across, scale down.
template <typename Draw>
Distortion drawDistortion(Draw&& draw) {
  Distortion d;
  d.thickness = static_cast<int>(draw() * (2 * kMaxThicknessSteps) + 0.5) - kMaxThicknessSteps;
  d.rotation = (2.0f * draw() - 1.0f) * kMaxRotationDegrees * 3.14159265f / 180.0f;
  d.shear = (2.0f * draw() - 1.0f) * kMaxShear;
  d.scaleX = 1.0f + (2.0f * draw() - 1.0f) * kMaxScaleChange;
  d.scaleY = 1.0f + (2.0f * draw() - 1.0f) * kMaxScaleChange;
  return d;
}

// The pictures a distortion works on, kept between copies so that making
// one allocates nothing per pixel.
struct DistortScratch {
  GrayRaster large;  // the sample taken up 4 x
  GrayRaster spare;  // the other half of each dilation or erosion
  GrayRaster moved;  // the large sample rotated, sheared and scaled
};

// The distorted copy of the training vector `sample` (kInputs darkness values
// 0..1 at x * 20 + y) into `copy`: the sample taken up 4 x, its strokes
// thickened or thinned, moved by the distortion about its centre, boxed
// again around its ink (the pixels glyphcut would take for ink), laid on the
// grid of that box by `shape`, and stored as the darkness of the gray bytes
// that glyphcut would write. A copy without ink two lines wide and high is
// the sample itself.
void distortSample(const float* sample, const Distortion& distortion, SampleShape shape,
                   DistortScratch& scratch, float* copy);

}  // namespace netdrill
