// Files whose contents are replaced as a whole: a reader sees the old file or
// the new one, never a part.
#pragma once

#include <cstdint>
#include <span>
#include <string>

enum class WriteOutcome { written, notCreated, incomplete };
struct WriteResult {
  WriteOutcome outcome = WriteOutcome::written;
  int error = 0;  // the errno of the failure; 0 when written
};

// Writes `bytes` to a temporary file beside `path`, flushes it to the disk
// and renames it over `path`. On failure the temporary file is removed and
// `path` is left as it was: notCreated when no file could be made (or the
// rename failed), incomplete when the bytes did not all reach the disk.
WriteResult replaceFileContents(const std::string& path, std::span<const std::uint8_t> bytes);
