// The PNG files of paletted images, through libpng.
//
// libpng leaves a failing call by longjmp to the last setjmp. Only the guarded
// function below calls libpng's writing functions: it sets its own jump point
// and holds nothing that needs destroying, so the jump never skips a
// destructor; everything that owns memory lives in its caller.
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <new>

#include "paletted_image.h"

namespace {

// The libpng state of one write, released with the record.
struct PngEncoder {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<std::uint8_t> bytes;  // the file so far
  bool outOfMemory = false;

  PngEncoder() = default;
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;
  ~PngEncoder() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

void onPngWriteError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

void onPngWriteWarning(png_structp, png_const_charp) {}

void appendPngData(png_structp png, png_bytep data, std::size_t length) {
  auto* encoder = static_cast<PngEncoder*>(png_get_io_ptr(png));
  try {
    encoder->bytes.insert(encoder->bytes.end(), data, data + length);
  } catch (const std::bad_alloc&) {
    encoder->outOfMemory = true;
    png_error(png, "memoria insuficiente");
  }
}

void flushNothing(png_structp) {}

bool writeGuarded(PngEncoder& encoder, const PalettedImage& image) {
  if (setjmp(png_jmpbuf(encoder.png))) return false;
  png_set_write_fn(encoder.png, &encoder, appendPngData, flushNothing);
  png_set_IHDR(encoder.png, encoder.info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 2, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[kPaletteSize];
  for (int k = 0; k < kPaletteSize; ++k)
    palette[k] = {image.palette[k].r, image.palette[k].g, image.palette[k].b};
  png_set_PLTE(encoder.png, encoder.info, palette, kPaletteSize);
  // Measured on a 3000 x 3000 page of 2500 symbols: the difference to the row
  // above, deflated by run-length matches at the fastest level, takes a fifth
  // to two fifths less time than the other filters and zlib's default
  // strategy, and gives the smallest file of them. Stored blocks would take a
  // fifth of the time but make a file five times larger.
  png_set_filter(encoder.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_compression_level(encoder.png, 1);
  png_set_compression_strategy(encoder.png, Z_RLE);
  png_set_compression_buffer_size(encoder.png, 1 << 17);
  png_write_info(encoder.png, encoder.info);
  for (int row = 0; row < image.height; ++row)
    png_write_row(encoder.png,
                  image.pixels.data() + static_cast<std::size_t>(row) * image.rowBytes);
  png_write_end(encoder.png, encoder.info);
  return true;
}

}  // namespace

std::vector<std::uint8_t> pngEncode(const PalettedImage& image) {
  PngEncoder encoder;
  encoder.png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &encoder, onPngWriteError, onPngWriteWarning);
  if (encoder.png == nullptr) return {};
  encoder.info = png_create_info_struct(encoder.png);
  if (encoder.info == nullptr) return {};
  if (!writeGuarded(encoder, image)) return {};
  return std::move(encoder.bytes);
}
