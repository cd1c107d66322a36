// Files replaced whole: the new contents go to a temporary file beside the
// target, which is flushed to the disk and only then renamed over the target,
// so that the target holds either its old contents or all of the new ones.
// The temporary file is created exclusively ("<target>.<pid>.<12 random
// letters and digits>.tmp" in the target's folder, the target's name cut to
// fit 255 bytes; opened with O_CREAT | O_EXCL | O_NOFOLLOW), so a
// link planted at any name leaves its target untouched, and a symbolic link at
// the target is replaced, never followed. Knows nothing of what the files hold.
//
// A file that is not flushed to the disk (Durability::cached) starts as a file
// without a name in the target's folder (O_TMPFILE), where the system allows
// it, and gets the target's name at the end when nothing is there yet (one
// change to the folder in place of two: many files written at once into one
// folder wait less for each other); when something is, it is named as above
// and renamed. Such a file leaves nothing behind when the process ends early.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// How writing a file ended.
enum class WriteOutcome {
  written,     // every byte reached the file, which is in place and on the disk
  notCreated,  // the file could not be created or put in place (no folder, no permission)
  incomplete,  // a write, the flush or the close failed (a full disk)
};

struct WriteResult {
  WriteOutcome outcome = WriteOutcome::written;
  int error = 0;  // errno of the failure when not written
};

// How far a replacement goes before it counts as written. Either way the
// target holds its old contents or all of the new ones, and every write is
// checked; only `synced` also survives a crash of the machine.
enum class Durability {
  synced,  // the file and its folder entry flushed to the disk (fsync) before and after the rename
  cached,  // handed to the system, which writes it out in its own time
};

// Replaces the file at `path` with `bytes` (see above). On any failure the
// temporary file is removed and `path` is as it was.
WriteResult replaceFileContents(const std::string& path, std::span<const std::uint8_t> bytes,
                                Durability durability = Durability::synced);

// ---------------------------------------------------------------------------
// The same in steps, for contents written piece by piece.

// A replacement under way. The record owns its temporary file: unless the
// file was put in place, its end closes and removes it.
struct ReplacementFile {
  std::string target;
  // The temporary file's path: empty until created, and for a file without a
  // name (O_TMPFILE) until it is linked at one.
  std::string temporary;
  int descriptor = -1;  // open while the contents are written; without a name, until placed
  std::vector<std::uint8_t> held;  // bytes not yet handed to the system
  WriteResult result;              // the first failure so far
  bool placed = false;             // the temporary file has become the target
  Durability durability = Durability::synced;

  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();
};

// Creates the temporary file for `target`, nameless for a cached file where
// the system allows it (set `durability` first). False, with result
// notCreated and its errno, when it cannot be created.
bool replacementOpen(ReplacementFile& file, const std::string& target);

// Appends bytes (held in a buffer, handed over in large pieces). After a
// failure further bytes are ignored; false once any write has failed.
bool replacementWrite(ReplacementFile& file, std::span<const std::uint8_t> bytes);

// Hands over what is held, flushes the file to the disk (when synced) and
// closes it (a nameless file stays open until it is placed); false (result
// incomplete) when any of it failed.
bool replacementFinish(ReplacementFile& file);

// Renames the finished temporary file over the target (a nameless one gets
// the target's name, or first a temporary name when the target exists);
// false (result notCreated, with errno) when that fails (a folder in the way).
bool replacementPlace(ReplacementFile& file);

// replacementFinish, replacementPlace and, when synced, syncFolderOf(target):
// the result of the whole replacement. The temporary file is gone on every failure.
WriteResult replacementCommit(ReplacementFile& file);

// ---------------------------------------------------------------------------
// Helpers of the above, for callers that order several renames themselves.

// Creates `path` for writing, refusing whatever entry is there (a link
// included); returns the descriptor, or -1 with errno set.
int createNewFile(const std::string& path);

// Forces the folder entries of `path` (a rename into its folder) to the disk;
// a folder that cannot be synced (some file systems refuse) is left as it is.
void syncFolderOf(const std::string& path);

// Whether `name` (a file name, no folder) is a temporary name of the file
// named `targetName`, and the process id that it carries.
bool isTemporaryNameOf(const std::string& name, const std::string& targetName, long& pid);

// Removes the temporary files of `target` left by processes that no longer
// run, in the form above and in the shorter forms that other writers of the
// same files leave ("<target>.tmp-<pid>", "<target>.old-<pid>",
// "<target>.<pid>.tmp"); returns how many were removed. Files of running
// processes, and every other name, stay.
int removeLeftovers(const std::string& target);
