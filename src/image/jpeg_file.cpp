// JPEG files through libjpeg, decoded to red, green, blue (gray as r = g = b),
// the top row of the file becoming the image's last row; the orientation of
// the Exif block is handed on for the turn upright (image_file.cpp).
//
// libjpeg's error handler must not return: it leaves the library by longjmp
// to the jump point of the one guarded function that called it. The guarded
// functions hold nothing that needs destroying; everything that owns memory
// lives in their callers, so the jump never skips a destructor.
#include <cstdio>  // before jpeglib.h, which uses FILE and size_t
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <span>

#include "image_decoders.h"
#include "orientation.h"

namespace {

constexpr int kExifMarker = JPEG_APP0 + 1;

// The libjpeg state of one read, released with the record.
struct JpegDecoder {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  std::jmp_buf jump{};
  bool created = false;
  bool fileEnded = false;  // the data ended before the image did
  int errorCode = 0;       // libjpeg's code of the message that stopped it
  std::string message;     // and the message

  JpegDecoder() = default;
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;
  ~JpegDecoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

std::string formattedMessage(j_common_ptr cinfo) {
  std::string text(JMSG_LENGTH_MAX, '\0');
  (*cinfo->err->format_message)(cinfo, text.data());
  text.resize(std::strlen(text.c_str()));
  return text;
}

[[noreturn]] void stopDecoding(j_common_ptr cinfo) {
  auto* decoder = static_cast<JpegDecoder*>(cinfo->client_data);
  decoder->errorCode = cinfo->err->msg_code;
  decoder->fileEnded = decoder->errorCode == JWRN_JPEG_EOF;
  try {
    decoder->message = formattedMessage(cinfo);
  } catch (const std::bad_alloc&) {
    decoder->message.clear();
  }
  std::longjmp(decoder->jump, 1);
}

void onJpegError(j_common_ptr cinfo) {
  stopDecoding(cinfo);
}

// Warnings after which libjpeg goes on with pixels it had to make up.
bool losesPixels(int code) {
  switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
      return true;
    default:
      return false;
  }
}

// Level -1 is a warning, higher levels are traces.
void onJpegMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && losesPixels(cinfo->err->msg_code)) stopDecoding(cinfo);
}

// Nothing is shown: whatever matters becomes the failed read's message.
void onJpegOutput(j_common_ptr) {}

bool readHeaderGuarded(JpegDecoder& decoder, std::FILE* file) {
  if (setjmp(decoder.jump)) return false;
  decoder.created = true;  // destroying a never-created (zeroed) decoder is harmless
  jpeg_create_decompress(&decoder.cinfo);
  jpeg_stdio_src(&decoder.cinfo, file);
  jpeg_save_markers(&decoder.cinfo, kExifMarker, 0xFFFF);  // for the orientation
  jpeg_read_header(&decoder.cinfo, TRUE);
  return true;
}

bool startGuarded(JpegDecoder& decoder) {
  if (setjmp(decoder.jump)) return false;
  decoder.cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&decoder.cinfo);
  return true;
}

// The orientation of the first APP1 marker that holds an Exif block; 1
// without one.
int exifOrientationOf(const jpeg_decompress_struct& cinfo) {
  for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker; marker = marker->next) {
    const std::span<const std::uint8_t> data(marker->data, marker->data_length);
    if (marker->marker == kExifMarker && startsWithExifHeader(data)) return exifOrientation(data);
  }
  return kUpright;
}

// Every scanline into the image, the first into its last row.
bool readScanlinesGuarded(JpegDecoder& decoder, Image& image) {
  if (setjmp(decoder.jump)) return false;
  jpeg_decompress_struct& cinfo = decoder.cinfo;
  const std::size_t rowBytes = std::size_t{image.width} * 3;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = image.buf.data() + (image.height - 1 - cinfo.output_scanline) * rowBytes;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

enum class Stage { header, pixels };

// A process or precision that libjpeg does not decode makes the file
// unsupported when its header says so; met later (a second frame inside the
// data), it is one more sign of a corrupt file.
ImageFileRead decoderFailure(const ImageFileInfo& info, const JpegDecoder& decoder, Stage stage) {
  if (decoder.fileEnded) return failedRead(info, ImageProblem::truncated, ImageCause::dataEnded);
  const int code = decoder.errorCode;
  if (code == JERR_OUT_OF_MEMORY)
    return failedRead(info, ImageProblem::tooLarge, sizeWhy(ImageCause::outOfMemory, info));
  if (stage == Stage::header && (code == JERR_SOF_UNSUPPORTED || code == JERR_BAD_PRECISION)) {
    return failedRead(info, ImageProblem::unsupported,
                      {ImageCause::jpegProcess, {}, decoder.message});
  }
  return failedRead(info, ImageProblem::corrupt, {ImageCause::jpegDecoder, {}, decoder.message});
}

// Why the store does not decode this JPEG (ImageCause::none when it does).
ImageWhy unsupportedWhy(const jpeg_decompress_struct& cinfo) {
  if (cinfo.arith_code) return {ImageCause::jpegArithmetic, {}, {}};
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
      return {};
    case JCS_CMYK:
    case JCS_YCCK:
      return {ImageCause::jpegCmyk, {}, {}};
    default:
      return {ImageCause::jpegComponents, {static_cast<std::uint64_t>(cinfo.num_components)}, {}};
  }
}

// What libjpeg holds besides the output rows: a progressive file keeps every
// coefficient of every component (64 of 16 bits per 8 x 8 block) until its
// last scan.
std::uint64_t decoderBytes(const jpeg_decompress_struct& cinfo) {
  if (!cinfo.progressive_mode) return 0;
  std::uint64_t blocks = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& component = cinfo.comp_info[c];
    blocks += std::uint64_t{component.width_in_blocks} * component.height_in_blocks;
  }
  return blocks * 64 * sizeof(JCOEF);
}

// Every scan codes each 8 x 8 block of its components in at least one bit,
// and the first scan of every component covers all its blocks.
std::uint64_t fewestBits(const jpeg_decompress_struct& cinfo) {
  std::uint64_t fewest = UINT64_MAX;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& component = cinfo.comp_info[c];
    fewest =
        std::min(fewest, std::uint64_t{component.width_in_blocks} * component.height_in_blocks);
  }
  return fewest;
}

}  // namespace

ImageFileRead jpegReadSource(ImageSource& source, bool headerOnly) {
  ImageFileInfo info;
  info.format = ImageFormat::jpeg;
  JpegDecoder decoder;
  decoder.cinfo.err = jpeg_std_error(&decoder.errors);
  decoder.errors.error_exit = onJpegError;
  decoder.errors.emit_message = onJpegMessage;
  decoder.errors.output_message = onJpegOutput;
  decoder.cinfo.client_data = &decoder;
  if (!readHeaderGuarded(decoder, source.file.get()))
    return decoderFailure(info, decoder, Stage::header);

  const jpeg_decompress_struct& cinfo = decoder.cinfo;
  info.width = static_cast<int>(cinfo.image_width);  // libjpeg keeps both at most 65500
  info.height = static_cast<int>(cinfo.image_height);
  ImageWhy unsupported = unsupportedWhy(cinfo);
  if (unsupported.cause != ImageCause::none)
    return failedRead(info, ImageProblem::unsupported, std::move(unsupported));
  if (!imageFitsInMemory(info.width, info.height)) {
    return failedRead(info, ImageProblem::tooLarge,
                      sizeWhy(sizeCause(info.width, info.height), info));
  }
  info.orientation = exifOrientationOf(cinfo);
  if (fewestBits(cinfo) > source.size * 8)
    return failedRead(info, ImageProblem::truncated, tooShortWhy(source.size, info));
  info.decoderBytes = decoderBytes(cinfo);
  if (headerOnly) return {info, nullptr};

  ImagePtr image = imageTryNewUnfilled(info.width, info.height);
  if (!image)
    return failedRead(info, ImageProblem::tooLarge, sizeWhy(ImageCause::outOfMemory, info));
  if (!startGuarded(decoder)) return decoderFailure(info, decoder, Stage::pixels);
  if (cinfo.output_width != cinfo.image_width || cinfo.output_height != cinfo.image_height ||
      cinfo.output_components != 3) {
    return failedRead(info, ImageProblem::corrupt, ImageCause::jpegOutputUnexpected);
  }
  if (!readScanlinesGuarded(decoder, *image)) return decoderFailure(info, decoder, Stage::pixels);
  return {info, std::move(image)};
}
