// The sums of many neurons at once, each in double over its own lines of
// weights in ascending order: the forward pass sums over the columns of a
// matrix, the error terms of the layer below over the rows of its copy by rows.
// A multiply-add of doubles is exact-equal to a product followed by a sum,
// since the product of two floats fits a double without rounding.

// Per-target include guard.
#if defined(NET_SUMS_SIMD_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef NET_SUMS_SIMD_INL_H_
#undef NET_SUMS_SIMD_INL_H_
#else
#define NET_SUMS_SIMD_INL_H_
#endif

#include <algorithm>
#include <cstddef>

#include <hwy/highway.h>

#include "net_lanes_simd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace netkernels {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Vectors of running sums held in registers by one block of neurons.
constexpr int kSumVectors = 8;

// The sums of the neurons first .. first + V*N - 1 (N the lanes of dd) over
// `count` lines of weights: line n is lines[n] (or n, without a list), its
// weights of those neurons at base + line * stride, its input inputs[n]. Each
// sum runs over the lines in order; `bias`, when given, holds weights added
// last. The V vectors of sums stay in registers.
template <int V, class D>
void lineSums(D dd, const float* HWY_RESTRICT base, std::size_t stride,
              const int* HWY_RESTRICT lines, int count, const double* HWY_RESTRICT inputs,
              const float* HWY_RESTRICT bias, double* HWY_RESTRICT sums) {
  static_assert(V >= 1 && V <= kSumVectors);
  const hn::Rebind<float, D> df;
  const std::size_t lanes = hn::Lanes(dd);
  hn::Vec<D> a[V];
  unroll<V>([&](auto v) { a[v] = hn::Zero(dd); });
  for (int n = 0; n < count; ++n) {
    const std::size_t line = lines != nullptr ? static_cast<std::size_t>(lines[n]) : n;
    const float* w = base + line * stride;
    const auto x = hn::Set(dd, inputs[n]);
    unroll<V>([&](auto v) {
      a[v] = hn::MulAdd(hn::PromoteTo(dd, hn::Load(df, w + v * lanes)), x, a[v]);
    });
  }
  if (bias != nullptr) {
    unroll<V>(
        [&](auto v) { a[v] = hn::Add(a[v], hn::PromoteTo(dd, hn::Load(df, bias + v * lanes))); });
  }
  unroll<V>([&](auto v) { hn::Store(a[v], dd, sums + v * lanes); });
}

// lineSums<vectors> (1 .. kSumVectors), for a count known at run time.
template <class D>
void lineSumsOf(int vectors, D dd, const float* base, std::size_t stride, const int* lines,
                int count, const double* inputs, const float* bias, double* sums) {
  using Sums =
      void (*)(D, const float*, std::size_t, const int*, int, const double*, const float*, double*);
  static constexpr Sums kSums[kSumVectors] = {lineSums<1, D>, lineSums<2, D>, lineSums<3, D>,
                                              lineSums<4, D>, lineSums<5, D>, lineSums<6, D>,
                                              lineSums<7, D>, lineSums<8, D>};
  kSums[vectors - 1](dd, base, stride, lines, count, inputs, bias, sums);
}

// One block of neurons: the first, how many vectors of sums, how many neurons.
struct Block {
  int first = 0;
  int vectors = 0;
  int neurons = 0;
};

// Splits `neurons` into as few blocks as `maxVectors` vectors per block allow,
// their widths at most one vector apart (a narrow block would wait on its
// sums' latency instead of filling the multiply-add units); block b of the
// count is blockOf(b).
struct Blocks {
  int lanes = 1;
  int neurons = 0;
  int count = 0;
  int narrow = 0;  // vectors of the narrower blocks
  int wide = 0;    // how many blocks have one vector more, the first ones
};

// The blocks of `neurons`, in vectors of dd.
template <class D>
Blocks blocksOf(D dd, int neurons, int maxVectors) {
  Blocks b;
  b.lanes = static_cast<int>(hn::Lanes(dd));
  b.neurons = neurons;
  const int vectors = (neurons + b.lanes - 1) / b.lanes;
  b.count = (vectors + maxVectors - 1) / maxVectors;
  b.narrow = vectors / b.count;
  b.wide = vectors % b.count;
  return b;
}

inline Block blockOf(const Blocks& blocks, int index) {
  Block b;
  b.first = (index * blocks.narrow + std::min(index, blocks.wide)) * blocks.lanes;
  b.vectors = blocks.narrow + (index < blocks.wide ? 1 : 0);
  b.neurons = std::min(blocks.neurons - b.first, b.vectors * blocks.lanes);
  return b;
}

}  // namespace HWY_NAMESPACE
}  // namespace netkernels
HWY_AFTER_NAMESPACE();

#endif  // NET_SUMS_SIMD_INL_H_
