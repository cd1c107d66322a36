// make_bench_page: writes the measurement page as an uncompressed 24-bit TGA file.
//   make_bench_page PAGE.tga [SIDE]   (SIDE x SIDE pixels, 3000 by default)
#include <cstdio>
#include <cstdlib>

#include "bench_page.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make_bench_page PAGE.tga [SIDE]\n");
    return 2;
  }
  BenchPageLayout layout;
  if (argc == 3) {
    const int side = std::atoi(argv[2]);
    if (side < 100 || side > 65535) {
      std::fprintf(stderr, "make_bench_page: SIDE must be 100 to 65535 pixels\n");
      return 2;
    }
    layout.width = layout.height = side;
  }
  ImagePtr page = benchPageNew(layout);
  if (tgaWrite(argv[1], *page) != 1) {
    std::fprintf(stderr, "make_bench_page: could not write %s completely\n", argv[1]);
    return 1;
  }
  std::printf("%s: %d x %d pixels, %d glyph cells of %d pixels\n", argv[1], layout.width,
              layout.height, benchPageCells(layout), layout.pitch);
  return 0;
}
