// Replacing a file's contents so that a reader sees either the old file or
// the whole new one.
#pragma once

#include <cstdint>
#include <span>
#include <string>

enum class WriteOutcome { written, notCreated, incomplete };
struct WriteResult {
  WriteOutcome outcome = WriteOutcome::written;
  int error = 0;  // the errno of the failure, 0 when written
};

// Writes `bytes` to a temporary file beside `path`, flushes it to the disk
// and renames it over `path`. notCreated: the temporary file could not be
// made; incomplete: writing, flushing or renaming failed (the temporary file
// is removed and `path` is as it was).
WriteResult replaceFileContents(const std::string& path, std::span<const std::uint8_t> bytes);
