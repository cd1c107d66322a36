// The hot loops of the network library. The matrices are stored column by
// column, so column k holds the weights of input k into every neuron j, and
// the forward pass adds one column at a time into many neurons' running sums.
//
// Two builds of each loop give the same floats: the AVX-512 one (when the
// compiler targets it) and a portable one. Both keep one double sum per neuron
// in ascending k; the fused multiply-add of the AVX-512 sums is exact here,
// since the product of two floats fits a double without rounding.
//
// Work that cannot change a value is skipped, in both builds alike:
// - a sum starts at +0 and can never become -0, so adding w * 0 (which is +0
//   or -0 for finite w) leaves it as it is: an input of 0 skips its column
//   when the column holds no infinity or NaN;
// - an update with input 0 adds +0 or -0, which changes nothing unless the
//   weight is -0 or a NaN: such a column is skipped when it is ordinary (and
//   every error term is finite, so that no product is NaN);
// - an update of an ordinary column with finite factors stays ordinary unless
//   a sum overflows: `largest` bounds the weights, so that this is known
//   without looking at the new values.
// And two shortcuts give the same floats by a different road (see below): a
// rate that is a power of two lets a change be formed as (rate * e) * y, one
// product per weight; the AVX-512 sigmoid takes a fast exponential and falls
// back to std::exp wherever the float could depend on the difference.
#include "net_kernels.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <utility>

#if defined(__AVX512F__) && defined(__AVX512VL__) && defined(__AVX512DQ__) && defined(__AVX512BW__)
#define NET_KERNELS_AVX512 1
#include <immintrin.h>
#endif

namespace {

bool isOrdinary(float w) {
  return std::isfinite(w) && !(w == 0.0f && std::signbit(w));
}

// Brings `ordinary` and `largest` up to date after weights were written from outside.
void surveyColumns(NetMatrix& w) {
  if (w.ordinaryKnown) return;
  w.ordinary.assign(static_cast<std::size_t>(w.cols), 1);
  w.largest = 0.0;
  for (int k = 0; k < w.cols; ++k) {
    const float* column = w.v.data() + static_cast<std::size_t>(k) * w.stride;
    double largest = 0.0;
    bool usual = true;
    for (int j = 0; j < w.stride; ++j) {
      usual = usual && isOrdinary(column[j]);
      largest = std::max(largest, std::fabs(static_cast<double>(column[j])));
    }
    w.ordinary[static_cast<std::size_t>(k)] = usual;
    if (usual) w.largest = std::max(w.largest, largest);
  }
  w.ordinaryKnown = true;
}

// Lists in w.visit, ascending, the columns k < count where one of the
// `batch` inputs is not 0 (or every column when `all`) and every column whose
// weights are not ordinary; returns how many. `alone`, when given, receives
// the sum over the inputs of the columns each would visit by itself.
int columnsToVisit(NetMatrix& w, int count, int batch, const float* const* inputs, bool all,
                   int* alone = nullptr) {
  w.visit.resize(static_cast<std::size_t>(w.cols) + 16);
  int* visit = w.visit.data();
  const std::uint8_t* ordinary = w.ordinary.data();
  int n = 0;
  int each = 0;
  int k = 0;
#if defined(NET_KERNELS_AVX512)
  // Sixteen columns at a time, the chosen indexes packed by a compress.
  const __m512i sixteen = _mm512_set1_epi32(16);
  __m512i index = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  for (; k + 16 <= count; k += 16, index = _mm512_add_epi32(index, sixteen)) {
    const __mmask16 unusual = _mm_cmpeq_epi8_mask(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(ordinary + k)), _mm_setzero_si128());
    __mmask16 chosen = unusual;
    for (int b = 0; b < batch; ++b) {
      const __mmask16 own =
          _mm512_cmp_ps_mask(_mm512_loadu_ps(inputs[b] + k), _mm512_setzero_ps(), _CMP_NEQ_UQ) |
          unusual;
      each += __builtin_popcount(own);
      chosen |= own;
    }
    if (all) chosen = static_cast<__mmask16>(0xffff);
    _mm512_storeu_si512(visit + n, _mm512_maskz_compress_epi32(chosen, index));
    n += __builtin_popcount(chosen);
  }
#endif
  for (; k < count; ++k) {
    bool chosen = all || !ordinary[k];
    for (int b = 0; b < batch; ++b) {
      const bool own = !ordinary[k] || inputs[b][k] != 0.0f;
      each += own;
      chosen = chosen || own;
    }
    if (chosen) visit[n++] = k;
  }
  if (alone != nullptr) *alone = each;
  return n;
}

int columnsToVisit(NetMatrix& w, int count, const float* input, bool all) {
  return columnsToVisit(w, count, 1, &input, all);
}

bool allOrdinary(const NetMatrix& w) {
  return std::find(w.ordinary.begin(), w.ordinary.end(), 0) == w.ordinary.end();
}

// What an update may rely on, from its factors alone.
struct UpdatePlan {
  bool scaled = false;         // (rate * e) * y gives every change rate * (e * y) gives
  bool keepsOrdinary = false;  // ordinary columns stay ordinary, and inputs of 0 change nothing
  double largest = 0.0;        // the bound on |weight| after the update, when keepsOrdinary
};

// The range of magnitudes of some floats (meaningful when all are finite).
struct Magnitudes {
  float smallest = HUGE_VALF;  // the smallest that is not 0 (HUGE_VALF: all are 0)
  float largest = 0.0f;
  bool finite = true;
};

Magnitudes magnitudesOf(const std::vector<float>& values) {
  Magnitudes m;
  const float* v = values.data();
  const std::size_t n = values.size();
  std::size_t i = 0;
#if defined(NET_KERNELS_AVX512)
  // Eight at a time, on the bit patterns: without the sign bit, the order of
  // the patterns as unsigned integers is that of the magnitudes, with infinity
  // and NaN above every finite value. Zeros become the largest pattern by
  // subtracting 1, so that the minimum skips them. The reductions are
  // independent of the order.
  const __m256i magnitude = _mm256_set1_epi32(0x7fffffff), one = _mm256_set1_epi32(1);
  __m256i largest = _mm256_setzero_si256();
  __m256i smallestLess1 = _mm256_set1_epi32(-1);
  for (; i < n; i += 8) {
    const __mmask8 lanes =
        n - i >= 8 ? static_cast<__mmask8>(0xff) : static_cast<__mmask8>((1u << (n - i)) - 1u);
    const __m256i bits = _mm256_and_si256(_mm256_maskz_loadu_epi32(lanes, v + i), magnitude);
    largest = _mm256_max_epu32(largest, bits);
    smallestLess1 = _mm256_min_epu32(smallestLess1, _mm256_sub_epi32(bits, one));
  }
  alignas(32) std::uint32_t lanesLargest[8], lanesSmallestLess1[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanesLargest), largest);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanesSmallestLess1), smallestLess1);
  const std::uint32_t top = *std::max_element(lanesLargest, lanesLargest + 8);
  const std::uint32_t bottomLess1 = *std::min_element(lanesSmallestLess1, lanesSmallestLess1 + 8);
  m.finite = top < 0x7f800000u;
  m.largest = std::bit_cast<float>(top);
  m.smallest = bottomLess1 == 0xffffffffu ? HUGE_VALF : std::bit_cast<float>(bottomLess1 + 1u);
#else
  bool finite = true;
  for (; i < n; ++i) {
    const float a = std::fabs(v[i]);
    finite = finite & (a <= FLT_MAX);
    m.largest = a > m.largest ? a : m.largest;
    m.smallest = ((a < m.smallest) & (a != 0.0f)) ? a : m.smallest;
  }
  m.finite = finite;
#endif
  return m;
}

// Changes may be formed as (rate * e) * y when the rate is a power of two and
// no product leaves the range of normal floats: scaling by a power of two is
// then exact at every step, so both orders round alike. Zeros give the same
// signed zero in both orders. With finite factors, no sum can overflow while
// the bound stays far below the largest float.
UpdatePlan planUpdate(const NetChanges& d, float rate, double largest) {
  UpdatePlan plan;
  const Magnitudes terms = magnitudesOf(d.terms), inputs = magnitudesOf(d.inputs);
  if (!terms.finite || !inputs.finite) return plan;
  const double r = rate;
  const double largestProduct = static_cast<double>(terms.largest) * inputs.largest;
  // |fl(w + fl(r * fl(e * y)))| <= (|w| + r |e| |y|) (1 + 2^-24)^3
  plan.largest = (largest + r * largestProduct) * (1.0 + 0x1p-20);
  plan.keepsOrdinary = plan.largest < 0x1p126;
  int exponent = 0;
  const bool powerOfTwo = std::frexp(rate, &exponent) == 0.5f;
  const bool allZero = terms.smallest == HUGE_VALF || inputs.smallest == HUGE_VALF;
  const double smallestTerm = terms.smallest;
  plan.scaled =
      powerOfTwo && largestProduct <= FLT_MAX &&
      (allZero || (smallestTerm * r >= FLT_MIN && smallestTerm * inputs.smallest * r >= FLT_MIN));
  return plan;
}

// Plans an update, lists its columns, runs `rows` over them, and keeps the
// record of ordinary columns true.
template <class Rows>
void updateColumns(NetMatrix& w, const NetChanges& changes, float rate, const Rows& rows) {
  surveyColumns(w);
  const UpdatePlan plan = planUpdate(changes, rate, w.largest);
  const int visits = columnsToVisit(w, w.cols, changes.inputs.data(), !plan.keepsOrdinary);
  rows(plan, visits);
  if (plan.keepsOrdinary && allOrdinary(w)) {
    w.largest = plan.largest;
  } else {
    w.ordinaryKnown = false;  // surveyed again before the next pass
  }
}

// The error term of lower neuron i from its sum s.
float hiddenError(float y, double s) {
  const double yd = y;
  return static_cast<float>((yd * (1.0 - yd)) * s);
}

float exactSigmoid(double s) {
  const float net = static_cast<float>(s);
  return static_cast<float>(1.0 / (std::exp(-static_cast<double>(net)) + 1.0));
}

}  // namespace

#if defined(NET_KERNELS_AVX512)
// ---------------------------------------------------------------------------
// AVX-512. The double sums use 256-bit vectors, which this processor family
// converts and multiplies fastest; the float update uses 512-bit vectors.

namespace {

constexpr int kLanes = 4;           // doubles per vector
constexpr int kMaxSumVectors = 26;  // the running sums of one block stay in registers
constexpr int kMaxSumBlock = kLanes * kMaxSumVectors;

// The sums of the neurons first .. first + 4V - 1 over `count` lines of
// weights: line n is lines[n] (or n, without a list), its weights of those
// neurons at base + line * stride, its input x[line]. Each sum runs over the
// lines in order; `bias`, when given, holds weights added last.
template <int V>
void blockSums(const float* base, std::size_t stride, const int* lines, int count, const float* x,
               const float* bias, double* sums) {
  __m256d acc[V];
  for (int b = 0; b < V; ++b) acc[b] = _mm256_setzero_pd();
  for (int n = 0; n < count; ++n) {
    const int k = lines != nullptr ? lines[n] : n;
    const float* line = base + static_cast<std::size_t>(k) * stride;
    const __m256d xk = _mm256_set1_pd(static_cast<double>(x[k]));
#pragma GCC unroll 32
    for (int b = 0; b < V; ++b) {
      acc[b] = _mm256_fmadd_pd(_mm256_cvtps_pd(_mm_load_ps(line + kLanes * b)), xk, acc[b]);
    }
  }
  for (int b = 0; b < V; ++b) {
    const __m256d sum = bias != nullptr
                            ? _mm256_add_pd(acc[b], _mm256_cvtps_pd(_mm_load_ps(bias + kLanes * b)))
                            : acc[b];
    _mm256_storeu_pd(sums + kLanes * b, sum);
  }
}

using BlockSums = void (*)(const float*, std::size_t, const int*, int, const float*, const float*,
                           double*);

template <int... V>
BlockSums blockSumsOf(int vectors, std::integer_sequence<int, V...>) {
  static constexpr BlockSums table[] = {blockSums<V + 1>...};
  return table[vectors - 1];
}

// Splits `neurons` into blocks of equal width, as few as `maxVectors` vectors
// per block allow (a narrow block would wait on its sums' latency instead of
// filling the multiply-add units), and runs block(first, vectors, count) on each.
template <class Block>
void forEachBlock(int neurons, int maxVectors, const Block& block) {
  const int vectors = (neurons + kLanes - 1) / kLanes;
  const int blocks = (vectors + maxVectors - 1) / maxVectors;
  const int perBlock = (vectors + blocks - 1) / blocks;
  for (int first = 0; first < neurons; first += perBlock * kLanes) {
    const int rest = (neurons - first + kLanes - 1) / kLanes;
    const int width = rest < perBlock ? rest : perBlock;
    block(first, width, std::min(neurons - first, width * kLanes));
  }
}

// Several inputs at once: each converted weight vector feeds the sums of
// every input, each input with its own sums in ascending k. The sums of the
// B inputs and their broadcast inputs share the registers.
constexpr int kBatchSumVectors = 24;

template <int B, int V>
void batchSums(const NetMatrix& w, int first, int visits, const float* const* x, double* sums) {
  const std::size_t stride = static_cast<std::size_t>(w.stride);
  const float* base = w.v.data() + first;
  const int* visit = w.visit.data();
  __m256d acc[B][V];
  for (int i = 0; i < B; ++i) {
    for (int b = 0; b < V; ++b) acc[i][b] = _mm256_setzero_pd();
  }
  for (int n = 0; n < visits; ++n) {
    const int k = visit[n];
    const float* column = base + static_cast<std::size_t>(k) * stride;
    __m256d xk[B];
    for (int i = 0; i < B; ++i) xk[i] = _mm256_set1_pd(static_cast<double>(x[i][k]));
#pragma GCC unroll 32
    for (int b = 0; b < V; ++b) {
      const __m256d wk = _mm256_cvtps_pd(_mm_load_ps(column + kLanes * b));
      for (int i = 0; i < B; ++i) acc[i][b] = _mm256_fmadd_pd(wk, xk[i], acc[i][b]);
    }
  }
  const float* bias = base + static_cast<std::size_t>(w.cols - 1) * stride;
  for (int b = 0; b < V; ++b) {
    const __m256d wb = _mm256_cvtps_pd(_mm_load_ps(bias + kLanes * b));
    for (int i = 0; i < B; ++i) {
      _mm256_storeu_pd(sums + i * kMaxSumBlock + kLanes * b, _mm256_add_pd(acc[i][b], wb));
    }
  }
}

using BatchSums = void (*)(const NetMatrix&, int, int, const float* const*, double*);

template <int B, int... V>
BatchSums batchSumsOf(int vectors, std::integer_sequence<int, V...>) {
  static constexpr BatchSums table[] = {batchSums<B, V + 1>...};
  return table[vectors - 1];
}

// exp(x) for |x| <= 80 with a relative error below 2^-46: x = n ln2 + r,
// |r| <= ln2 / 2, exp(r) by its Taylor series to r^13 (remainder below 2^-57).
// N vectors side by side, so that their chains of multiply-adds overlap.
template <int N>
void expNear(__m256d* x) {
  static constexpr double kInverseFactorial[] = {1.0 / 6227020800.0,
                                                 1.0 / 479001600.0,
                                                 1.0 / 39916800.0,
                                                 1.0 / 3628800.0,
                                                 1.0 / 362880.0,
                                                 1.0 / 40320.0,
                                                 1.0 / 5040.0,
                                                 1.0 / 720.0,
                                                 1.0 / 120.0,
                                                 1.0 / 24.0,
                                                 1.0 / 6.0,
                                                 0.5,
                                                 1.0,
                                                 1.0};
  __m256d n[N], r[N], p[N];
  for (int v = 0; v < N; ++v) {
    n[v] = _mm256_round_pd(_mm256_mul_pd(x[v], _mm256_set1_pd(0x1.71547652b82fep0)),
                           _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    r[v] = _mm256_fnmadd_pd(n[v], _mm256_set1_pd(0x1.62e42fefa39efp-1), x[v]);
    r[v] = _mm256_fnmadd_pd(n[v], _mm256_set1_pd(0x1.abc9e3b39803fp-56), r[v]);
    p[v] = _mm256_set1_pd(kInverseFactorial[0]);
  }
  for (int i = 1; i < 14; ++i) {
    for (int v = 0; v < N; ++v) {
      p[v] = _mm256_fmadd_pd(p[v], r[v], _mm256_set1_pd(kInverseFactorial[i]));
    }
  }
  for (int v = 0; v < N; ++v) {
    const __m256i bits =
        _mm256_slli_epi64(_mm256_add_epi64(_mm256_cvtpd_epi64(n[v]), _mm256_set1_epi64x(1023)), 52);
    x[v] = _mm256_mul_pd(p[v], _mm256_castsi256_pd(bits));
  }
}

// 4N sigmoids. The fast exponential differs from std::exp in
// far less than 2^-36 of the value; when the float rounding of 1 / (e + 1) is
// the same across that whole margin, it is the float the exact formula gives.
// Otherwise (and outside the fast range) the lane takes the exact formula.
template <int N>
void sigmoidsOf(const double* sums, float* y) {
  __m256d e[N];
  __mmask8 inRange[N];
  for (int v = 0; v < N; ++v) {
    const __m256d s = _mm256_loadu_pd(sums + 4 * v);
    const __m256d x = _mm256_xor_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(s)), _mm256_set1_pd(-0.0));
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
    inRange[v] = _mm256_cmp_pd_mask(magnitude, _mm256_set1_pd(80.0), _CMP_LE_OQ);
    e[v] = _mm256_maskz_mov_pd(inRange[v], x);
  }
  expNear<N>(e);
  for (int v = 0; v < N; ++v) {
    const __m256d yd = _mm256_div_pd(_mm256_set1_pd(1.0), _mm256_add_pd(e[v], _mm256_set1_pd(1.0)));
    const __m128 low = _mm256_cvtpd_ps(_mm256_mul_pd(yd, _mm256_set1_pd(1.0 - 0x1p-36)));
    const __m128 high = _mm256_cvtpd_ps(_mm256_mul_pd(yd, _mm256_set1_pd(1.0 + 0x1p-36)));
    const __mmask8 settled = _mm_cmp_ps_mask(low, high, _CMP_EQ_OQ) & inRange[v];
    _mm_storeu_ps(y + 4 * v, _mm256_cvtpd_ps(yd));
    if ((settled & 0xf) != 0xf) {
      for (int lane = 0; lane < 4; ++lane) {
        if (!(settled & (1u << lane))) y[4 * v + lane] = exactSigmoid(sums[4 * v + lane]);
      }
    }
  }
}

void sigmoids(const double* sums, int n, float* y) {
  int j = 0;
  for (; j + 32 <= n; j += 32) sigmoidsOf<8>(sums + j, y + j);
  for (; j + 16 <= n; j += 16) sigmoidsOf<4>(sums + j, y + j);
  for (; j + 4 <= n; j += 4) sigmoidsOf<1>(sums + j, y + j);
  for (; j < n; ++j) y[j] = exactSigmoid(sums[j]);
}

// Update: 512-bit vectors of 16 rows, up to 19 of them (304 rows) per block,
// so that a column of a 300-neuron layer is walked once, start to end.
constexpr int kUpdateWideVectors = 19;

// Rows first .. first + 16V - 1: every visited column gets its change, term *
// input, scaled by the rate. In the last block (Last) the final vector holds
// the last neurons, the extra row and padding; `lanes` picks its neurons, the
// other lanes get a change of +0 whatever the input.
template <int V, bool Scaled, bool Last>
void updateWideBlock(NetMatrix& w, const float* terms, int first, __mmask16 lanes, int visits,
                     const float* inputs, float rate) {
  const __m512 r = _mm512_set1_ps(rate);
  __m512 factor[V];
  for (int b = 0; b < V; ++b) {
    const __m512 e = Last && b == V - 1 ? _mm512_maskz_loadu_ps(lanes, terms + first + 16 * b)
                                        : _mm512_loadu_ps(terms + first + 16 * b);
    factor[b] = Scaled ? _mm512_mul_ps(r, e) : e;
  }
  const std::size_t stride = static_cast<std::size_t>(w.stride);
  float* base = w.v.data() + first;
  const int* visit = w.visit.data();
  for (int n = 0; n < visits; ++n) {
    const int k = visit[n];
    float* column = base + static_cast<std::size_t>(k) * stride;
    const __m512 yk = _mm512_set1_ps(inputs[k]);
#pragma GCC unroll 19
    for (int b = 0; b < V; ++b) {
      __m512 change = Last && b == V - 1 ? _mm512_maskz_mul_ps(lanes, factor[b], yk)
                                         : _mm512_mul_ps(factor[b], yk);
      if (!Scaled) change = _mm512_mul_ps(r, change);
      _mm512_store_ps(column + 16 * b, _mm512_add_ps(_mm512_load_ps(column + 16 * b), change));
    }
  }
}

template <bool Scaled, bool Last, int... V>
void updateWideBlockOf(int vectors, NetMatrix& w, const float* terms, int first, __mmask16 lanes,
                       int visits, const float* inputs, float rate,
                       std::integer_sequence<int, V...>) {
  using Block = void (*)(NetMatrix&, const float*, int, __mmask16, int, const float*, float);
  static constexpr Block table[] = {updateWideBlock<V + 1, Scaled, Last>...};
  table[vectors - 1](w, terms, first, lanes, visits, inputs, rate);
}

// Every row up to the extra row, in blocks of equal width of at most 19
// vectors; the last vector holds the last neurons, the extra row and padding.
// The rows after the extra row are padding, which stays +0 and is never read.
template <bool Scaled>
void updateRows(NetMatrix& w, const float* terms, int visits, const float* inputs, float rate) {
  const int neurons = w.rows - 1;
  const int vectors = neurons / 16 + 1;
  const auto lanes = static_cast<__mmask16>((1u << (neurons % 16)) - 1u);
  const int blocks = (vectors + kUpdateWideVectors - 1) / kUpdateWideVectors;
  const int perBlock = (vectors + blocks - 1) / blocks;
  for (int v0 = 0; v0 < vectors; v0 += perBlock) {
    const int count = std::min(perBlock, vectors - v0);
    if (v0 + count < vectors) {
      updateWideBlockOf<Scaled, false>(count, w, terms, 16 * v0, lanes, visits, inputs, rate,
                                       std::make_integer_sequence<int, kUpdateWideVectors>{});
    } else {
      updateWideBlockOf<Scaled, true>(count, w, terms, 16 * v0, lanes, visits, inputs, rate,
                                      std::make_integer_sequence<int, kUpdateWideVectors>{});
    }
  }
}

// The same update on the copy by rows: row j gets term j times every input,
// sixteen columns at a time (the padding gets +0 or -0 and stays +0).
template <bool Scaled>
void updateByRows(NetMatrix& w, const float* terms, const float* inputs, float rate) {
  const __m512 r = _mm512_set1_ps(rate);
  const int vectors = w.rowStride / 16;
  const auto lastLanes = static_cast<__mmask16>(0xffffu >> (w.rowStride - w.cols));
  for (int j = 0; j + 1 < w.rows; ++j) {
    const __m512 factor = Scaled ? _mm512_set1_ps(rate * terms[j]) : _mm512_set1_ps(terms[j]);
    float* row = w.byRows.data() + static_cast<std::size_t>(j) * w.rowStride;
    for (int b = 0; b < vectors; ++b) {
      const __m512 in = b + 1 < vectors ? _mm512_loadu_ps(inputs + 16 * b)
                                        : _mm512_maskz_loadu_ps(lastLanes, inputs + 16 * b);
      __m512 change = _mm512_mul_ps(factor, in);
      if (!Scaled) change = _mm512_mul_ps(r, change);
      _mm512_store_ps(row + 16 * b, _mm512_add_ps(_mm512_load_ps(row + 16 * b), change));
    }
  }
}

}  // namespace

void netKernelForward(NetMatrix& w, const float* x, float* y) {
  surveyColumns(w);
  const int visits = columnsToVisit(w, w.cols - 1, x, false);
  const std::size_t stride = static_cast<std::size_t>(w.stride);
  const float* bias = w.v.data() + static_cast<std::size_t>(w.cols - 1) * stride;
  alignas(32) double sums[kMaxSumBlock];
  forEachBlock(w.rows - 1, kMaxSumVectors, [&](int first, int width, int count) {
    blockSumsOf(width, std::make_integer_sequence<int, kMaxSumVectors>{})(
        w.v.data() + first, stride, w.visit.data(), visits, x, bias + first, sums);
    sigmoids(sums, count, y + first);
  });
}

namespace {

// A column visited for the batch costs about a third of what visiting it for
// each input alone would cost (the multiply-adds, not the conversions, are
// the limit): inputs whose zeros lie in different columns go one at a time.
constexpr int kBatchColumnCost = 3;

template <int B>
void forwardBatch(NetMatrix& w, const float* const* x, float* const* y) {
  constexpr int kMaxVectors = kBatchSumVectors / B;
  surveyColumns(w);
  const int neurons = w.rows - 1;
  int alone = 0;
  const int visits = columnsToVisit(w, w.cols - 1, B, x, false, &alone);
  if (visits * kBatchColumnCost > alone) {
    for (int i = 0; i < B; ++i) netKernelForward(w, x[i], y[i]);
    return;
  }
  alignas(32) double sums[B * kMaxSumBlock];
  forEachBlock(neurons, kMaxVectors, [&](int first, int width, int count) {
    batchSumsOf<B>(width, std::make_integer_sequence<int, kMaxVectors>{})(w, first, visits, x,
                                                                          sums);
    for (int i = 0; i < B; ++i) sigmoids(sums + i * kMaxSumBlock, count, y[i] + first);
  });
}

}  // namespace

void netKernelForwardMany(NetMatrix& w, int count, const float* const* x, float* const* y) {
  switch (count) {
    case 1:
      netKernelForward(w, x[0], y[0]);
      break;
    case 2:
      forwardBatch<2>(w, x, y);
      break;
    case 3:
      forwardBatch<3>(w, x, y);
      break;
    default:
      forwardBatch<4>(w, x, y);
      break;
  }
}

void netKernelUpdate(NetMatrix& w, const NetChanges& changes, float rate) {
  updateColumns(w, changes, rate, [&](const UpdatePlan& plan, int visits) {
    const float* terms = changes.terms.data();
    const float* inputs = changes.inputs.data();
    if (plan.scaled) {
      updateRows<true>(w, terms, visits, inputs, rate);
    } else {
      updateRows<false>(w, terms, visits, inputs, rate);
    }
    if (!w.rowsKnown) return;
    // The copy by rows takes every column: where the columns above skipped one
    // (input 0, ordinary weights, finite factors) its change is +0 or -0,
    // which leaves an ordinary weight as it is.
    if (!plan.keepsOrdinary) {
      w.rowsKnown = false;
    } else if (plan.scaled) {
      updateByRows<true>(w, terms, inputs, rate);
    } else {
      updateByRows<false>(w, terms, inputs, rate);
    }
  });
}

#else
// ---------------------------------------------------------------------------
// Portable loops: the same operations in the same order for every value.

namespace {

constexpr int kMaxSumBlock = 64;

}  // namespace

void netKernelForward(NetMatrix& w, const float* x, float* y) {
  surveyColumns(w);
  const int neurons = w.rows - 1;
  const int visits = columnsToVisit(w, w.cols - 1, x, false);
  const std::size_t stride = static_cast<std::size_t>(w.stride);
  const float* bias = w.v.data() + static_cast<std::size_t>(w.cols - 1) * stride;
  for (int first = 0; first < neurons; first += kMaxSumBlock) {
    const int count = std::min(neurons - first, kMaxSumBlock);
    double acc[kMaxSumBlock] = {};
    for (int n = 0; n < visits; ++n) {
      const int k = w.visit[static_cast<std::size_t>(n)];
      const float* column = w.v.data() + static_cast<std::size_t>(k) * stride + first;
      const double xk = x[k];
      for (int j = 0; j < count; ++j) acc[j] += static_cast<double>(column[j]) * xk;
    }
    for (int j = 0; j < count; ++j) {
      y[first + j] = exactSigmoid(acc[j] + static_cast<double>(bias[first + j]));
    }
  }
}

void netKernelForwardMany(NetMatrix& w, int count, const float* const* x, float* const* y) {
  surveyColumns(w);
  const int neurons = w.rows - 1;
  const int visits = columnsToVisit(w, w.cols - 1, count, x, false);
  const std::size_t stride = static_cast<std::size_t>(w.stride);
  const float* bias = w.v.data() + static_cast<std::size_t>(w.cols - 1) * stride;
  for (int first = 0; first < neurons; first += kMaxSumBlock) {
    const int width = std::min(neurons - first, kMaxSumBlock);
    double acc[kNetBatch][kMaxSumBlock] = {};
    for (int n = 0; n < visits; ++n) {
      const int k = w.visit[static_cast<std::size_t>(n)];
      const float* column = w.v.data() + static_cast<std::size_t>(k) * stride + first;
      for (int i = 0; i < count; ++i) {
        const double xk = x[i][k];
        for (int j = 0; j < width; ++j) acc[i][j] += static_cast<double>(column[j]) * xk;
      }
    }
    for (int i = 0; i < count; ++i) {
      for (int j = 0; j < width; ++j) {
        y[i][first + j] = exactSigmoid(acc[i][j] + static_cast<double>(bias[first + j]));
      }
    }
  }
}

void netKernelUpdate(NetMatrix& w, const NetChanges& changes, float rate) {
  updateColumns(w, changes, rate, [&](const UpdatePlan& plan, int visits) {
    const bool scaled = plan.scaled;
    const int neurons = w.rows - 1;
    const float* terms = changes.terms.data();
    for (int n = 0; n < visits; ++n) {
      const int k = w.visit[static_cast<std::size_t>(n)];
      const float input = changes.inputs[static_cast<std::size_t>(k)];
      float* column = w.v.data() + static_cast<std::size_t>(k) * w.stride;
      for (int j = 0; j < neurons; ++j) {
        const float change = scaled ? (rate * terms[j]) * input : rate * (terms[j] * input);
        column[j] = column[j] + change;
      }
      for (int j = neurons; j < w.stride; ++j) column[j] = column[j] + rate * 0.0f;
    }
  });
}

#endif

#if defined(NET_KERNELS_AVX512)
// Four lower neurons at a time: blocks of 4 x 4 weights are transposed so that
// one vector holds w(j, i .. i+3), and the four sums advance side by side,
// each in ascending j. Two such groups run interleaved.
namespace {

constexpr int kHeldTerms = 64;  // error terms above held as broadcast doubles

template <int Groups>
void hiddenSums(const NetMatrix& w, int i, const float* above, const __m256d* held, __m256d* s) {
  const int upper = w.rows - 1;
  const std::size_t stride = static_cast<std::size_t>(w.stride);
  for (int g = 0; g < Groups; ++g) s[g] = _mm256_setzero_pd();
  for (int j0 = 0; j0 < upper; j0 += 4) {
    const int valid = std::min(4, upper - j0);
    for (int g = 0; g < Groups; ++g) {
      const float* c0 = w.v.data() + static_cast<std::size_t>(i + 4 * g) * stride + j0;
      __m128 r0 = _mm_load_ps(c0), r1 = _mm_load_ps(c0 + stride);
      __m128 r2 = _mm_load_ps(c0 + 2 * stride), r3 = _mm_load_ps(c0 + 3 * stride);
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      const __m128 rows[4] = {r0, r1, r2, r3};
      for (int t = 0; t < valid; ++t) {
        const int j = j0 + t;
        const __m256d a = j < kHeldTerms ? held[j] : _mm256_set1_pd(static_cast<double>(above[j]));
        s[g] = _mm256_fmadd_pd(_mm256_cvtps_pd(rows[t]), a, s[g]);
      }
    }
  }
}

void storeHiddenErrors(const float* y, __m256d s, float* e) {
  const __m256d yd = _mm256_cvtps_pd(_mm_loadu_ps(y));
  const __m256d slope = _mm256_mul_pd(yd, _mm256_sub_pd(_mm256_set1_pd(1.0), yd));
  _mm_storeu_ps(e, _mm256_cvtpd_ps(_mm256_mul_pd(slope, s)));
}

// Makes byRows a copy of the neuron rows of v.
void copyByRows(NetMatrix& w) {
  w.rowStride = (w.cols + 15) / 16 * 16;
  w.byRows.assign(static_cast<std::size_t>(w.rows - 1) * w.rowStride, 0.0f);
  for (int j = 0; j + 1 < w.rows; ++j) {
    for (int k = 0; k < w.cols; ++k) {
      w.byRows[static_cast<std::size_t>(j) * w.rowStride + k] =
          w.v[static_cast<std::size_t>(k) * w.stride + j];
    }
  }
  w.rowsKnown = true;
}

// The error terms from the copy by rows: each lower neuron's sum runs over
// the rows j ascending, a vector of four neurons per row.
void hiddenErrorsByRows(NetMatrix& w, const float* above, const float* y, float* e) {
  if (!w.rowsKnown) copyByRows(w);
  const std::size_t stride = static_cast<std::size_t>(w.rowStride);
  alignas(32) double sums[kMaxSumBlock];
  forEachBlock(w.cols - 1, kMaxSumVectors, [&](int first, int width, int count) {
    blockSumsOf(width, std::make_integer_sequence<int, kMaxSumVectors>{})(
        w.byRows.data() + first, stride, nullptr, w.rows - 1, above, nullptr, sums);
    int i = 0;
    for (; i + kLanes <= count; i += kLanes) {
      storeHiddenErrors(y + first + i, _mm256_load_pd(sums + i), e + first + i);
    }
    for (; i < count; ++i) e[first + i] = hiddenError(y[first + i], sums[i]);
  });
}

}  // namespace

void netKernelHiddenErrors(NetMatrix& w, const float* above, const float* y, float* e) {
  const int upper = w.rows - 1;
  const int lower = w.cols - 1;
  // A pair of at most 16 rows holds each column in one vector, which would
  // have to be taken apart for these sums; its copy by rows gives them directly.
  if (w.stride == 16) {
    hiddenErrorsByRows(w, above, y, e);
    return;
  }
  __m256d held[kHeldTerms];
  for (int j = 0; j < std::min(upper, kHeldTerms); ++j) {
    held[j] = _mm256_set1_pd(static_cast<double>(above[j]));
  }
  int i = 0;
  __m256d s[4];
  for (; i + 8 <= lower; i += 8) {
    hiddenSums<2>(w, i, above, held, s);
    storeHiddenErrors(y + i, s[0], e + i);
    storeHiddenErrors(y + i + 4, s[1], e + i + 4);
  }
  for (; i + 4 <= lower; i += 4) {
    hiddenSums<1>(w, i, above, held, s);
    storeHiddenErrors(y + i, s[0], e + i);
  }
  for (; i < lower; ++i) {
    const float* column = w.v.data() + static_cast<std::size_t>(i) * w.stride;
    double sum = 0.0;
    for (int j = 0; j < upper; ++j) {
      sum = std::fma(static_cast<double>(column[j]), static_cast<double>(above[j]), sum);
    }
    e[i] = hiddenError(y[i], sum);
  }
}
#else
// Eight lower neurons at a time, so that their sums (each in ascending j)
// advance side by side instead of waiting on one another.
void netKernelHiddenErrors(NetMatrix& w, const float* above, const float* y, float* e) {
  constexpr int kSide = 8;
  const int upper = w.rows - 1;
  const int lower = w.cols - 1;
  const std::size_t stride = static_cast<std::size_t>(w.stride);
  int i = 0;
  for (; i + kSide <= lower; i += kSide) {
    const float* column = w.v.data() + static_cast<std::size_t>(i) * stride;
    double s[kSide] = {};
    for (int j = 0; j < upper; ++j) {
      const double a = above[j];
      for (int t = 0; t < kSide; ++t) s[t] += static_cast<double>(column[t * stride + j]) * a;
    }
    for (int t = 0; t < kSide; ++t) e[i + t] = hiddenError(y[i + t], s[t]);
  }
  for (; i < lower; ++i) {
    const float* column = w.v.data() + static_cast<std::size_t>(i) * stride;
    double s = 0.0;
    for (int j = 0; j < upper; ++j)
      s += static_cast<double>(column[j]) * static_cast<double>(above[j]);
    e[i] = hiddenError(y[i], s);
  }
}
#endif

void netKernelSigmoids(const double* sums, int n, float* y) {
#if defined(NET_KERNELS_AVX512)
  sigmoids(sums, n, y);
#else
  for (int j = 0; j < n; ++j) y[j] = exactSigmoid(sums[j]);
#endif
}
