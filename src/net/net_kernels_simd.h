// The hot loops of the network library, over one layer pair at a time,
// written once with Highway and dispatched at run time to the best vector
// instruction set (or the one GLYPH_SIMD names): net_forward_simd.cpp (the
// forward pass and the sigmoids) and net_backward_simd.cpp (error terms and
// update), on the pieces they share: net_sums_simd-inl.h (the sums of many
// neurons), net_scans_simd-inl.h (the columns a pass skips),
// net_sigmoid_simd-inl.h and net_lanes_simd-inl.h (vector widths, unrolling).
//
// Every instruction set gives the same floats: each neuron keeps its own
// double sum in ascending order, and the vector width only decides how many
// neurons advance at once; products of two floats are exact in double, and
// float products are never fused with a sum.
#pragma once

#include "neuralnet.h"

// y[j] = sigmoid((float)(sum over k < cols-1 of w(j,k) * x[k], then + w(j, cols-1)))
// for the neurons j = 0 .. rows-2 of the pair. Updates w's record of ordinary
// columns when weights were written from outside.
void netKernelForward(NetMatrix& w, const float* x, float* y);

// The most inputs netKernelForwardMany takes at once.
inline constexpr int kNetBatch = 4;

// netKernelForward(w, x[b], y[b]) for b = 0 .. count-1 (1 .. kNetBatch), the
// same floats, with each weight read once for all the inputs. A column is
// skipped only when every input is 0 there.
void netKernelForwardMany(NetMatrix& w, int count, const float* const* x, float* const* y);

// y[j] = sigmoid((float)sums[j]) for j < n, the library's sigmoid exactly.
void netKernelSigmoids(const double* sums, int n, float* y);

// e[i] = (float)(y[i] * (1 - y[i]) * s), s = sum over j < rows-1 ascending of
// w(j, i) * above[j] in double, for the neurons i = 0 .. cols-2 of the lower
// layer (the bias column and the extra row take no part).
void netKernelHiddenErrors(NetMatrix& w, const float* above, const float* y, float* e);

// w(j, k) = w(j, k) + rate * change(j, k) over every row and column of the pair,
// the extra row included (its change is 0).
void netKernelUpdate(NetMatrix& w, const NetChanges& changes, float rate);
