// make_random_net: saves a randomised 400-300-10 network under a base name, for
// measuring glyphcut where no trained network is at hand.
//   make_random_net BASE
#include <array>
#include <cstdio>

#include "neuralnet.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_random_net BASE\n");
    return 2;
  }
  static const std::array<int, 3> sizes{400, 300, 10};
  NetPtr net;
  randSeed(20261218);
  if (netCreate(net, static_cast<int>(sizes.size()), sizes.data()) != kNetOk ||
      netRandomize(net.get()) != kNetOk || netSave(argv[1], net.get()) != kNetOk) {
    std::fprintf(stderr, "make_random_net: could not create and save %s\n", argv[1]);
    return 1;
  }
  return 0;
}
