// eigen_train BANK_DIR SEED: netdrill's training written plainly with Eigen,
// the peer that bench/run measures netdrill against. The same 400-300-10
// network of float weights starts from the same draws and trains for the
// same steps on the same samples, with the same test evaluations; per step a
// matrix-vector product forward through each layer pair, the error terms, and
// a rank-1 update of each pair with no stored change array. Its sums are
// float sums in Eigen's order, so its weights differ from the library's. It
// prints, at the end, the digit it takes each test image for.
//
// bench/CMakeLists.txt builds it twice: for this machine (eigen_train_native)
// and for x86-64-v3, AVX2 with FMA (eigen_train_v3).
#include <Eigen/Dense>
#include <cstdio>

#include "drill_schedule.h"

namespace {

using Matrix = Eigen::MatrixXf;
using Vector = Eigen::VectorXf;
using Input = Eigen::Map<const Vector>;

struct EigenNet {
  Matrix w1 = Matrix::Zero(netdrill::kHidden, netdrill::kInputs);  // (j, k): input k into neuron j
  Vector b1 = Vector::Zero(netdrill::kHidden);
  Matrix w2 = Matrix::Zero(netdrill::kOutputs, netdrill::kHidden);
  Vector b2 = Vector::Zero(netdrill::kOutputs);
  Vector hidden = Vector::Zero(netdrill::kHidden);
  Vector output = Vector::Zero(netdrill::kOutputs);
};

// netRandomize's draws: the pairs from the top down, each by rows (the extra
// row's draws are dropped) and columns (the bias last), then the activations.
void randomizePair(Matrix& w, Vector& b) {
  const double below = static_cast<double>(w.cols());
  for (Eigen::Index j = 0; j <= w.rows(); ++j) {
    for (Eigen::Index k = 0; k <= w.cols(); ++k) {
      const float value = static_cast<float>(static_cast<double>(rand01()) / below);
      if (j == w.rows()) continue;
      if (k < w.cols()) {
        w(j, k) = value;
      } else {
        b(j) = value;
      }
    }
  }
}

void randomize(EigenNet& net) {
  randomizePair(net.w2, net.b2);
  randomizePair(net.w1, net.b1);
  for (int n = 0; n < netdrill::kInputs + netdrill::kHidden + netdrill::kOutputs; ++n) rand01();
}

Vector sigmoid(const Vector& z) {
  return (1.0f + (-z.array()).exp()).inverse().matrix();
}

void forward(EigenNet& net, const Input& x) {
  net.hidden = sigmoid(net.w1 * x + net.b1);
  net.output = sigmoid(net.w2 * net.hidden + net.b2);
}

void trainStep(EigenNet& net, const Input& x, const Input& target, float rate) {
  forward(net, x);
  const Vector outputTerms =
      (net.output.array() * (1.0f - net.output.array()) * (target.array() - net.output.array()))
          .matrix();
  const Vector hiddenTerms = (net.hidden.array() * (1.0f - net.hidden.array()) *
                              (net.w2.transpose() * outputTerms).array())
                                 .matrix();
  net.w2.noalias() += (rate * outputTerms) * net.hidden.transpose();
  net.b2 += rate * outputTerms;
  net.w1.noalias() += (rate * hiddenTerms) * x.transpose();
  net.b1 += rate * hiddenTerms;
}

}  // namespace

int main(int argc, char** argv) {
  EigenNet net;
  int answers[netdrill::kSymbols] = {};
  int evaluated = 0;
  const int status = runDrillSchedule(
      argc, argv, [&] { randomize(net); },
      [&](const float* vector) {
        forward(net, Input(vector, netdrill::kInputs));
        Eigen::Index best = 0;
        net.output.maxCoeff(&best);
        answers[evaluated++ % netdrill::kSymbols] = static_cast<int>(best);
      },
      [&](const float* input, const float* target) {
        trainStep(net, Input(input, netdrill::kInputs), Input(target, netdrill::kOutputs),
                  netdrill::kLearningRate);
      });
  if (status != 0) return status;
  std::fprintf(stderr, "eigen_train: the test images read as");
  for (int answer : answers) std::fprintf(stderr, " %d", answer);
  std::fprintf(stderr, " (last report)\n");
  return 0;
}
