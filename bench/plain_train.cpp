// plain_train BANK_DIR SEED: netdrill's training on the plain reference trainer
// (tests/reference), the baseline that bench/run measures netdrill against:
// the same draws, steps, samples and test evaluations, the same arithmetic
// written the straightforward way. It saves the network as Rede01 in the
// working folder, which must be netdrill's files byte for byte.
#include <algorithm>

#include "drill_schedule.h"
#include "plain_net.h"

namespace {

// The plain network's values in a library network, for the library's writer.
NetPtr libraryCopy(const PlainNet& plain, const int* sizes) {
  NetPtr net;
  netCreate(net, static_cast<int>(plain.sizes.size()), sizes);
  net->outputs = plain.y;
  for (std::size_t i = 0; i < plain.w.size(); ++i) {
    for (std::size_t j = 0; j < plain.w[i].size(); ++j) {
      for (std::size_t k = 0; k < plain.w[i][j].size(); ++k) {
        net->weights[i](static_cast<int>(j), static_cast<int>(k)) = plain.w[i][j][k];
      }
    }
  }
  return net;
}

}  // namespace

int main(int argc, char** argv) {
  const netdrill::DrillRun layout;
  PlainNet net = plainCreate({layout.layerSizes.begin(), layout.layerSizes.end()});
  const int status = runDrillSchedule(
      argc, argv, [&] { plainRandomize(net); },
      [&](const float* vector) {
        std::copy(vector, vector + netdrill::kInputs, net.y[0].begin());
        plainForward(net);
      },
      [&](const float* input, const float* target) {
        plainTrainStep(net, input, target, netdrill::kLearningRate);
      });
  if (status != 0) return status;
  const NetPtr saved = libraryCopy(net, layout.layerSizes.data());
  return netSave(netdrill::kNetworkBaseName, saved.get()) == kNetOk ? 0 : 1;
}
