// make_bench_page: writes the measurement page as an uncompressed 24-bit TGA file.
//   make_bench_page PAGE.tga
#include <cstdio>

#include "bench_page.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_bench_page PAGE.tga\n");
    return 2;
  }
  const BenchPageLayout layout;
  ImagePtr page = benchPageNew(layout);
  if (tgaWrite(argv[1], *page) != 1) {
    std::fprintf(stderr, "make_bench_page: could not write %s completely\n", argv[1]);
    return 1;
  }
  std::printf("%s: %d x %d pixels, %d glyph cells of %d pixels\n", argv[1], layout.width,
              layout.height, benchPageCells(layout), layout.pitch);
  return 0;
}
