// The PNG files of paletted images, through libpng and zlib.
//
// The image data is one zlib stream that the bands of rows make together:
// each band is deflated on its own (raw deflate, ended by a flush to a byte
// boundary, the last one by the final block), so that the bands can be
// deflated at the same time; the stream is zlib's header, the bands in order
// and the Adler-32 of all the rows, each band in an IDAT chunk of its own.
//
// libpng leaves a failing call by longjmp to the last setjmp. Only the guarded
// function below calls libpng's writing functions: it sets its own jump point
// and holds nothing that needs destroying, so the jump never skips a
// destructor; everything that owns memory lives in its caller.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <future>
#include <new>
#include <system_error>
#include <thread>

#include "paletted_image.h"

namespace {

// The libpng state of one write, released with the record.
struct PngEncoder {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<std::uint8_t> bytes;  // the file so far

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
    png_error(png, "memoria insuficiente");
  }
}

void flushNothing(png_structp) {}

// One band of rows deflated: the raw deflate data, the Adler-32 of its rows
// as PNG stores them (each after its filter byte, 0: unfiltered) and their
// length in bytes.
struct DeflatedBand {
  std::vector<std::uint8_t> bytes;
  uLong adler = 1;
  uLong length = 0;
  bool ok = false;
};

// The zlib stream of one band, released with the record.
struct Deflater {
  z_stream stream{};
  bool started = false;

  Deflater() = default;
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (started) deflateEnd(&stream);
  }
};

// Feeds `size` bytes to the stream with `flush`, growing the output as it fills.
bool deflateInto(Deflater& deflater, std::vector<std::uint8_t>& out, const std::uint8_t* data,
                 std::size_t size, int flush) {
  z_stream& z = deflater.stream;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  for (;;) {
    if (out.size() - z.total_out < 64) out.resize(std::max<std::size_t>(2 * out.size(), 4096));
    z.next_out = out.data() + z.total_out;
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    const int status = deflate(&z, flush);
    if (status == Z_STREAM_ERROR) return false;
    if (z.avail_in == 0 && z.avail_out > 0 && (flush != Z_FINISH || status == Z_STREAM_END))
      return true;
  }
}

DeflatedBand deflateBand(const PalettedImage& image, int firstRow, int rows, bool last) {
  DeflatedBand band;
  Deflater deflater;
  if (deflateInit2(&deflater.stream, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_RLE) != Z_OK) return band;
  deflater.started = true;
  const std::size_t width = static_cast<std::size_t>(image.width);
  band.length = static_cast<uLong>(rows) * (width + 1);
  band.bytes.resize(deflateBound(&deflater.stream, band.length) + 64);
  const std::uint8_t filter = 0;
  for (int r = 0; r < rows; ++r) {
    const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(firstRow + r) * width;
    band.adler = adler32(band.adler, &filter, 1);
    band.adler = adler32(band.adler, row, static_cast<uInt>(width));
    if (!deflateInto(deflater, band.bytes, &filter, 1, Z_NO_FLUSH) ||
        !deflateInto(deflater, band.bytes, row, width, Z_NO_FLUSH))
      return band;
  }
  if (!deflateInto(deflater, band.bytes, nullptr, 0, last ? Z_FINISH : Z_SYNC_FLUSH)) return band;
  band.bytes.resize(deflater.stream.total_out);
  band.ok = true;
  return band;
}

// Every band of the image deflated, by as many threads as the machine runs
// (at most one per band); bands left to a thread that could not be started
// are deflated here.
std::vector<DeflatedBand> deflateBands(const PalettedImage& image) {
  const int count = (image.height + kPngBandRows - 1) / kPngBandRows;
  std::vector<DeflatedBand> bands(static_cast<std::size_t>(count));
  const auto deflateEvery = [&image, &bands, count](int first, int step) {
    for (int b = first; b < count; b += step) {
      const int rows = std::min(kPngBandRows, image.height - b * kPngBandRows);
      try {
        bands[static_cast<std::size_t>(b)] =
            deflateBand(image, b * kPngBandRows, rows, b == count - 1);
      } catch (const std::bad_alloc&) {
        return;  // the band stays not ok
      }
    }
  };
  const int workers =
      std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, std::max(count, 1));
  std::vector<std::future<void>> helpers;
  for (int w = 1; w < workers; ++w) {
    try {
      helpers.push_back(std::async(std::launch::async, deflateEvery, w, workers));
    } catch (const std::system_error&) {
      helpers.push_back(std::async(std::launch::deferred, deflateEvery, w, workers));
    }
  }
  deflateEvery(0, workers);
  for (std::future<void>& helper : helpers) helper.get();
  return bands;
}

// The zlib stream's Adler-32 of every band's rows, big-endian.
std::array<std::uint8_t, 4> streamTrailer(const std::vector<DeflatedBand>& bands) {
  uLong adler = 1;
  for (const DeflatedBand& band : bands)
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.length));
  std::array<std::uint8_t, 4> trailer{};
  for (int i = 0; i < 4; ++i)
    trailer[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(adler >> (24 - 8 * i));
  return trailer;
}

// zlib's header for a 32 KiB window at the fastest level.
constexpr std::array<std::uint8_t, 2> kStreamHeader = {0x78, 0x01};

// Each band in an IDAT chunk of its own (so that no chunk grows past the
// format's limit), the stream's header in the first and its trailer in the last.
bool writeGuarded(PngEncoder& encoder, const PalettedImage& image,
                  const std::vector<png_color>& palette, const std::vector<DeflatedBand>& bands,
                  const std::array<std::uint8_t, 4>& trailer) {
  if (setjmp(png_jmpbuf(encoder.png))) return false;
  png_set_write_fn(encoder.png, &encoder, appendPngData, flushNothing);
  png_set_IHDR(encoder.png, encoder.info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(encoder.png, encoder.info, palette.data(), static_cast<int>(palette.size()));
  png_write_info(encoder.png, encoder.info);
  const auto idat = reinterpret_cast<png_const_bytep>("IDAT");
  for (std::size_t b = 0; b < bands.size(); ++b) {
    const bool first = b == 0, last = b + 1 == bands.size();
    const std::size_t length =
        bands[b].bytes.size() + (first ? kStreamHeader.size() : 0) + (last ? trailer.size() : 0);
    png_write_chunk_start(encoder.png, idat, static_cast<png_uint_32>(length));
    if (first) png_write_chunk_data(encoder.png, kStreamHeader.data(), kStreamHeader.size());
    png_write_chunk_data(encoder.png, bands[b].bytes.data(), bands[b].bytes.size());
    if (last) png_write_chunk_data(encoder.png, trailer.data(), trailer.size());
    png_write_chunk_end(encoder.png);
  }
  png_write_chunk(encoder.png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  return true;
}

}  // namespace

std::vector<std::uint8_t> pngEncode(const PalettedImage& image) {
  if (image.width <= 0 || image.height <= 0 || image.palette.empty() ||
      image.palette.size() > kMostPaletteColors ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height)
    return {};
  const std::vector<DeflatedBand> bands = deflateBands(image);
  for (const DeflatedBand& band : bands)
    if (!band.ok) return {};
  std::vector<png_color> palette;
  for (const PaletteColor& c : image.palette) palette.push_back({c.r, c.g, c.b});
  PngEncoder encoder;
  encoder.png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &encoder, onPngWriteError, onPngWriteWarning);
  if (encoder.png == nullptr) return {};
  encoder.info = png_create_info_struct(encoder.png);
  if (encoder.info == nullptr) return {};
  std::size_t deflated = 0;
  for (const DeflatedBand& band : bands) deflated += band.bytes.size();
  try {
    encoder.bytes.reserve(deflated + 3 * palette.size() + 1024);  // the chunks around the data
  } catch (const std::bad_alloc&) {
    return {};
  }
  if (!writeGuarded(encoder, image, palette, bands, streamTrailer(bands))) return {};
  return std::move(encoder.bytes);
}
