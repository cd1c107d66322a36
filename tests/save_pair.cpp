// Saves a network of the given sizes, filled from the given seed, under a
// base name: the process that the kill-point test stops at every system call.
//   save_pair BASE SEED SIZE...
#include <cstdlib>
#include <vector>

#include "neuralnet.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  std::vector<int> sizes;
  for (int i = 3; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  NetPtr net;
  if (netCreate(net, static_cast<int>(sizes.size()), sizes.data()) != kNetOk) return 2;
  randSeed(static_cast<std::uint32_t>(std::atoi(argv[2])));
  netRandomize(net.get());
  return netSave(argv[1], net.get()) == kNetOk ? 0 : 1;
}
