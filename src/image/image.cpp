// Images in memory: creation, release, size and nearest-neighbour resizing.
#include "image.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "image_source.h"

void imageCheckFailed(const char* condition, int line) {
  // Anything already printed must reach its pipe or file before the abort.
  std::fflush(stdout);
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", condition, "src/image", line);
  std::fflush(stderr);
  std::abort();
}

ImagePtr imageNew(int width, int height) {
  ImagePtr image;
  try {
    image = std::make_unique<Image>();
  } catch (const std::bad_alloc&) {
  }
  // A failed allocation leaves the handle empty, and this check turns that into the abort before
  // the fields are touched.
  IMAGE_CHECK(image);
  // The cast keeps the low 16 bits, so a width of 70000 is stored as 4464.
  image->width = static_cast<std::uint16_t>(width);
  image->height = static_cast<std::uint16_t>(height);
  // Sized from the stored fields, so the buffer always matches what the record says.
  const std::size_t bytes = static_cast<std::size_t>(image->width) * image->height * 3;
  bool allocated = true;
  try {
    image->buf.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    allocated = false;
  }
  // Called directly rather than through IMAGE_CHECK, so the message can name the buffer while the
  // test uses the flag.
  if (!allocated) imageCheckFailed("image->buf", __LINE__);
  return image;
}

bool imageFitsInMemory(std::int64_t width, std::int64_t height) {
  // Bounding both sides first keeps the product below from overflowing: 65535 * 65535 * 3 is about
  // 1.29e10, too big for 32 bits but far within 64.
  if (width < 0 || height < 0 || width > kImageMaxSide || height > kImageMaxSide) return false;
  // Static, so the machine is asked once and later calls reuse the answer.
  static const std::uint64_t memoryBytes = physicalMemoryBytes();
  return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3 <= memoryBytes;
}

ImagePtr imageTryNewUnfilled(int width, int height) {
  // This must precede the narrowing casts: once it passes, both sides fit in 16 bits and the
  // stored size equals the requested one.
  if (!imageFitsInMemory(width, height)) return nullptr;
  try {
    ImagePtr image = std::make_unique<Image>();
    image->width = static_cast<std::uint16_t>(width);
    image->height = static_cast<std::uint16_t>(height);
    image->buf.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    return image;
  } catch (const std::bad_alloc&) {
    // If the buffer fails after the record was made, the local handle has already released the
    // record during unwinding.
    return nullptr;
  }
}

void imageFree(ImagePtr& image) {
  image.reset();
}

void imageSize(const Image& image, int* width, int* height) {
  if (width) *width = image.width;
  if (height) *height = image.height;
}

namespace {

// Source index for target index `to` of `newSize`, corners onto corners.
int nearestSource(int oldSize, int to, int newSize) {
  // Also keeps the division below from having a zero divisor when newSize is 1.
  if (newSize <= 1) return 0;
  // Scales by the last indices rather than the sizes, so the ends meet exactly. Going from 4 to 3,
  // targets 0, 1, 2 land on 0, 1.5, 3; the half rounds up, giving sources 0, 2, 3.
  const double position = static_cast<double>(oldSize - 1) * to / (newSize - 1);
  return static_cast<int>(std::floor(position + 0.5));
}

}  // namespace

ImagePtr imageResize(const Image& source, int newWidth, int newHeight) {
  ImagePtr destination = imageNew(newWidth, newHeight);
  const int w0 = source.width, h0 = source.height;
  // The loops use the stored size, not the arguments, because imageNew may have reduced those to
  // 16 bits; coordinates therefore stay inside the buffer.
  for (int i = 0; i < destination->height; ++i) {
    const int sourceRow = nearestSource(h0, i, destination->height);
    for (int j = 0; j < destination->width; ++j) {
      const int sourceColumn = nearestSource(w0, j, destination->width);
      imageSetColor(*destination, j, i, imageGetColor(source, sourceColumn, sourceRow));
    }
  }
  return destination;
}
