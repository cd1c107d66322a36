// Image files opened for the readers of the image store: readable from their
// first byte as often as a reader needs, with their size known. Used only
// inside the image store.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// An open image file. A regular file is read where it lies; anything else
// that can be read (a pipe, a device) is first read whole into `spooled`, up
// to the machine's physical memory, and `file` reads from there.
struct ImageSource {
  std::vector<std::uint8_t> spooled;  // a stream's bytes (declared first: `file` closes first)
  FileHandle file;                    // null when the path could not be opened and read
  int openError = 0;                  // errno of that failure
  bool streamTooLong = false;         // a stream longer than physical memory
  std::uint64_t size = 0;             // bytes in the file
};

ImageSource openImageSource(const std::string& path);

// Up to `count` bytes from the start of the file, leaving it at its start.
std::vector<std::uint8_t> readFileStart(ImageSource& source, std::size_t count);

// The machine's physical memory in bytes (UINT64_MAX when it cannot be told).
std::uint64_t physicalMemoryBytes();
