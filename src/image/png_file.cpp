// PNG files through libpng, reduced to 8-bit red, green, blue with alpha laid
// over white, the top row of the file becoming the image's last row; the
// orientation of an eXIf chunk is handed on for the turn upright
// (image_file.cpp).
//
// libpng leaves a failing call by longjmp to the last setjmp. Only the three
// guarded functions below call libpng's reading functions: each sets its own
// jump point and holds nothing that needs destroying, so the jump never skips
// a destructor; everything that owns memory lives in their callers.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "image_decoders.h"
#include "orientation.h"

namespace {

// Deflate codes at most 258 repeated bytes in two bits.
constexpr std::uint64_t kMostRawBytesPerCompressedByte = 1032;

// The libpng state of one read, released with the record.
struct PngDecoder {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::FILE* file = nullptr;
  bool fileEnded = false;  // the file ended before libpng had what it asked for
  std::string message;     // libpng's message of the error that stopped it

  PngDecoder() = default;
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;
  ~PngDecoder() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

void onPngError(png_structp png, png_const_charp message) {
  auto* decoder = static_cast<PngDecoder*>(png_get_error_ptr(png));
  try {
    decoder->message = message ? message : "";
  } catch (const std::bad_alloc&) {
    decoder->message.clear();
  }
  png_longjmp(png, 1);
}

// Warnings concern metadata that libpng skips; they are not shown.
void onPngWarning(png_structp, png_const_charp) {}

void readPngData(png_structp png, png_bytep data, std::size_t length) {
  auto* decoder = static_cast<PngDecoder*>(png_get_io_ptr(png));
  if (std::fread(data, 1, length, decoder->file) != length) {
    decoder->fileEnded = true;
    png_error(png, "arquivo truncado");
  }
}

// Whether every chunk before the image data lies within the file's `size`
// bytes. libpng takes the memory for the one ancillary chunk it reads (the
// Exif block) at the length the chunk declares before reading it, whatever
// its chunk limits say (they only warn), so a short file declaring a huge
// chunk is refused as truncated first. The file is left at its start.
bool chunksWithinFile(std::FILE* file, std::uint64_t size) {
  constexpr std::uint64_t kSignatureBytes = 8, kChunkFrameBytes = 12;
  std::uint64_t at = kSignatureBytes;
  bool within = true;
  std::uint8_t header[8];
  while (at + 8 <= size && ::fseeko(file, static_cast<off_t>(at), SEEK_SET) == 0 &&
         std::fread(header, 1, 8, file) == 8) {
    const std::uint64_t length = (std::uint64_t{header[0]} << 24) | (header[1] << 16) |
                                 (header[2] << 8) | header[3];
    if (std::memcmp(header + 4, "IDAT", 4) == 0) break;
    if (at + kChunkFrameBytes + length > size) {
      within = false;
      break;
    }
    at += kChunkFrameBytes + length;
  }
  std::rewind(file);
  return within;
}

// The chunks before the image data: size, colour type, palette, transparency.
bool readHeaderGuarded(PngDecoder& decoder) {
  if (setjmp(png_jmpbuf(decoder.png))) return false;
  png_set_read_fn(decoder.png, &decoder, readPngData);
  // The store's own limits decide what image is too large, after the header
  // is read. Ancillary chunks other than the transparency and the Exif block
  // (for the orientation) are skipped unread (libpng would otherwise allocate
  // and clear whatever length one declares); the Exif block costs no more
  // than the file holds (chunksWithinFile).
  png_set_user_limits(decoder.png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_set_keep_unknown_chunks(decoder.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  static constexpr png_byte kExifChunk[] = {'e', 'X', 'I', 'f', '\0'};
  png_set_keep_unknown_chunks(decoder.png, PNG_HANDLE_CHUNK_AS_DEFAULT, kExifChunk, 1);
  png_read_info(decoder.png, decoder.info);
  return true;
}

// Every colour type and depth to 8-bit RGB, or RGBA where the file has alpha.
bool setTransformsGuarded(PngDecoder& decoder) {
  if (setjmp(png_jmpbuf(decoder.png))) return false;
  png_set_scale_16(decoder.png);  // (v * 255 + 32895) >> 16
  png_set_expand(decoder.png);    // palette to RGB, gray to 8 bits, tRNS to alpha
  png_set_gray_to_rgb(decoder.png);
  png_set_interlace_handling(decoder.png);
  png_read_update_info(decoder.png, decoder.info);
  return true;
}

bool readRowsGuarded(PngDecoder& decoder, png_bytepp rows) {
  if (setjmp(png_jmpbuf(decoder.png))) return false;
  png_read_image(decoder.png, rows);
  png_read_end(decoder.png, nullptr);
  return true;
}

// The orientation of an eXIf chunk that came before the image data; 1 without one.
int exifOrientationOf(const PngDecoder& decoder) {
  png_uint_32 length = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(decoder.png, decoder.info, &length, &exif) == 0 || exif == nullptr)
    return kUpright;
  return exifOrientation({exif, length});
}

ImageFileRead decoderFailure(const ImageFileInfo& info, const PngDecoder& decoder) {
  if (decoder.fileEnded) return failedRead(info, ImageProblem::truncated, ImageCause::dataEnded);
  if (decoder.message.rfind("Out of memory", 0) == 0 ||
      decoder.message.rfind("Insufficient memory", 0) == 0) {
    return failedRead(info, ImageProblem::tooLarge, sizeWhy(ImageCause::outOfMemory, info));
  }
  return failedRead(info, ImageProblem::corrupt, {ImageCause::pngDecoder, {}, decoder.message});
}

// What the read takes besides the image: the row pointers, and for a file
// with alpha (an alpha channel or a tRNS chunk) its RGBA rows, which are laid
// over white into the image afterwards.
std::uint64_t decoderBytes(const PngDecoder& decoder, std::uint64_t width, std::uint64_t height) {
  const bool alpha = (png_get_color_type(decoder.png, decoder.info) & PNG_COLOR_MASK_ALPHA) != 0 ||
                     png_get_valid(decoder.png, decoder.info, PNG_INFO_tRNS) != 0;
  return height * sizeof(png_bytep) + (alpha ? width * height * 4 : 0);
}

// Rows in file order (top first), flipped: file row i is image row height - 1 - i.
std::vector<png_bytep> flippedRows(std::uint8_t* pixels, std::size_t rowBytes, std::size_t height) {
  std::vector<png_bytep> rows(height);
  for (std::size_t i = 0; i < height; ++i) rows[i] = pixels + (height - 1 - i) * rowBytes;
  return rows;
}

// RGBA rows in file order laid over white into the image's RGB rows.
void compositeRows(const ByteBuffer& rgba, Image& image) {
  const std::size_t width = image.width, height = image.height;
  for (std::size_t i = 0; i < height; ++i) {
    const std::uint8_t* in = rgba.data() + i * width * 4;
    std::uint8_t* out = image.buf.data() + (height - 1 - i) * width * 3;
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t alpha = in[4 * x + 3];
      out[3 * x] = pixelOverWhite(in[4 * x], alpha);
      out[3 * x + 1] = pixelOverWhite(in[4 * x + 1], alpha);
      out[3 * x + 2] = pixelOverWhite(in[4 * x + 2], alpha);
    }
  }
}

}  // namespace

ImageFileRead pngReadSource(ImageSource& source, bool headerOnly) {
  ImageFileInfo info;
  info.format = ImageFormat::png;
  PngDecoder decoder;
  decoder.file = source.file.get();
  decoder.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &decoder, onPngError, onPngWarning);
  if (decoder.png) decoder.info = png_create_info_struct(decoder.png);
  if (!decoder.info)
    return failedRead(info, ImageProblem::tooLarge, ImageCause::outOfMemoryForFile);
  if (!chunksWithinFile(decoder.file, source.size))
    return failedRead(info, ImageProblem::truncated, ImageCause::dataEnded);
  if (!readHeaderGuarded(decoder)) return decoderFailure(info, decoder);

  const std::uint64_t width = png_get_image_width(decoder.png, decoder.info);
  const std::uint64_t height = png_get_image_height(decoder.png, decoder.info);
  info.width = static_cast<int>(width);  // libpng keeps both below 2^31
  info.height = static_cast<int>(height);
  if (!imageFitsInMemory(info.width, info.height)) {
    return failedRead(info, ImageProblem::tooLarge,
                      sizeWhy(sizeCause(info.width, info.height), info));
  }
  info.orientation = exifOrientationOf(decoder);
  const std::uint64_t rawBytes = height * (png_get_rowbytes(decoder.png, decoder.info) + 1);
  if (rawBytes > kMostRawBytesPerCompressedByte * source.size)
    return failedRead(info, ImageProblem::truncated, tooShortWhy(source.size, info));
  info.decoderBytes = decoderBytes(decoder, width, height);
  if (headerOnly) return {info, nullptr};

  if (!setTransformsGuarded(decoder)) return decoderFailure(info, decoder);
  const std::size_t channels = png_get_channels(decoder.png, decoder.info);
  if ((channels != 3 && channels != 4) ||
      png_get_rowbytes(decoder.png, decoder.info) != width * channels) {
    return failedRead(info, ImageProblem::corrupt, ImageCause::pngRowsUnexpected);
  }
  ImagePtr image = imageTryNewUnfilled(info.width, info.height);
  if (!image)
    return failedRead(info, ImageProblem::tooLarge, sizeWhy(ImageCause::outOfMemory, info));
  if (channels == 3) {
    std::vector<png_bytep> rows = flippedRows(image->buf.data(), width * 3, height);
    if (!readRowsGuarded(decoder, rows.data())) return decoderFailure(info, decoder);
    return {info, std::move(image)};
  }
  ByteBuffer rgba;
  try {
    rgba.resize(width * height * 4);
  } catch (const std::bad_alloc&) {
    return failedRead(info, ImageProblem::tooLarge, sizeWhy(ImageCause::outOfMemory, info));
  }
  std::vector<png_bytep> rows(height);
  for (std::size_t i = 0; i < height; ++i) rows[i] = rgba.data() + i * width * 4;
  if (!readRowsGuarded(decoder, rows.data())) return decoderFailure(info, decoder);
  compositeRows(rgba, *image);
  return {info, std::move(image)};
}
