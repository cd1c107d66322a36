// Gray paper: the ink threshold that a user may choose, and the paper's
// intensity measured on the page so that the paper can be made white.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "glyphcut.h"

namespace glyphcut {

namespace {

constexpr int kWhiteSum = 765;  // r + g + b of white
using SumHistogram = std::array<std::uint64_t, kWhiteSum + 1>;

bool allDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The digits after the point of "0.<digits>" or ".<digits>"; empty for any other text.
std::string fractionDigits(const std::string& text) {
  const std::size_t point = text.starts_with("0.") ? 1 : 0;
  if (text.size() <= point || text[point] != '.') return {};
  const std::string digits = text.substr(point + 1);
  return allDigits(digits) ? digits : std::string();
}

// The largest sum s with s < 765 t for t = 0.<digits> > 0: the digits are
// multiplied by 765 from the last one up, as on paper, so that the product's
// integer part and whether a fraction is left over are exact for any length.
int largestSumBelow(const std::string& digits) {
  int carry = 0;
  bool fractionLeft = false;
  for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) {
    const int product = (*digit - '0') * kWhiteSum + carry;
    fractionLeft = fractionLeft || product % 10 != 0;
    carry = product / 10;
  }
  // 765 t is `carry` exactly, or lies between carry and carry + 1.
  return fractionLeft ? carry : carry - 1;
}

// The page's histogram of channel sums. Four counters per sum are filled in
// turn, so that long runs of one sum (the paper) do not wait on one counter.
SumHistogram sumHistogram(const Image& page) {
  std::vector<SumHistogram> parts(4, SumHistogram{});
  const std::uint8_t* p = page.buf.data();
  const std::size_t pixels = page.buf.size() / 3;
  std::size_t i = 0;
  for (; i + 4 <= pixels; i += 4, p += 12) {
    ++parts[0][p[0] + p[1] + p[2]];
    ++parts[1][p[3] + p[4] + p[5]];
    ++parts[2][p[6] + p[7] + p[8]];
    ++parts[3][p[9] + p[10] + p[11]];
  }
  for (; i < pixels; ++i, p += 3) ++parts[0][p[0] + p[1] + p[2]];
  SumHistogram histogram{};
  for (const SumHistogram& part : parts)
    for (int s = 0; s <= kWhiteSum; ++s) histogram[s] += part[s];
  return histogram;
}

// The last sum of the dark class by Otsu's rule; -1 when no split separates
// two classes (a page of one sum).
int otsuSplit(const SumHistogram& histogram) {
  double total = 0, weightedTotal = 0;
  for (int s = 0; s <= kWhiteSum; ++s) {
    total += static_cast<double>(histogram[s]);
    weightedTotal += static_cast<double>(histogram[s]) * s;
  }
  double darkCount = 0, darkWeighted = 0, best = 0;
  int split = -1;
  for (int k = 0; k < kWhiteSum; ++k) {
    darkCount += static_cast<double>(histogram[k]);
    darkWeighted += static_cast<double>(histogram[k]) * k;
    const double lightCount = total - darkCount;
    if (darkCount == 0) continue;
    if (lightCount == 0) break;
    const double gap = darkWeighted / darkCount - (weightedTotal - darkWeighted) / lightCount;
    const double between = darkCount * lightCount * gap * gap;
    if (between > best) {
      best = between;
      split = k;
    }
  }
  return split;
}

// The lower median of the sums above `split`; 0 when there are none.
int medianAbove(const SumHistogram& histogram, int split) {
  std::uint64_t count = 0;
  for (int s = split + 1; s <= kWhiteSum; ++s) count += histogram[s];
  if (count == 0) return 0;
  const std::uint64_t middle = (count - 1) / 2;
  std::uint64_t seen = 0;
  for (int s = split + 1; s <= kWhiteSum; ++s) {
    seen += histogram[s];
    if (seen > middle) return s;
  }
  return kWhiteSum;  // not reached: the counts add up to `count`
}

}  // namespace

ThresholdSetting parseThreshold(const std::string& text) {
  ThresholdSetting setting;
  if (text == "auto" || text == "local") {
    setting.valid = true;
    setting.mode = text == "auto" ? ThresholdMode::automatic : ThresholdMode::local;
    return setting;
  }
  const std::string digits = fractionDigits(text);
  if (digits.empty() || digits.find_first_not_of('0') == std::string::npos) return setting;
  setting.valid = true;
  setting.mode = ThresholdMode::fixed;
  setting.maxInkSum = largestSumBelow(digits);
  return setting;
}

int estimatePaperSum(const Image& page) {
  const SumHistogram histogram = sumHistogram(page);
  return medianAbove(histogram, otsuSplit(histogram));
}

void normalizeToPaper(Image& page, int paperSum) {
  if (paperSum <= 0 || paperSum >= kWhiteSum) return;
  std::array<std::uint8_t, 256> scaled{};
  for (int v = 0; v < 256; ++v) {
    const int rounded = (2 * v * kWhiteSum + paperSum) / (2 * paperSum);
    scaled[v] = static_cast<std::uint8_t>(std::min(rounded, 255));
  }
  for (std::uint8_t& byte : page.buf) byte = scaled[byte];
}

}  // namespace glyphcut
