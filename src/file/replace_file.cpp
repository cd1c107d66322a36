// Replacing files through exclusively created temporary files.
#include "replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <string>

#include <array>
#include <cerrno>
#include <csignal>
#include <memory>
#include <string_view>

namespace {

// Bytes held before they are handed to the system in one write.
constexpr std::size_t kHeldBytes = 256 * 1024;
// Random letters and digits in a temporary name, and tries at a free name.
constexpr std::size_t kRandomLetters = 12;
constexpr int kNameTries = 100;
constexpr const char* kTemporarySuffix = ".tmp";
// The longest file name a folder entry may have, and the most that a
// temporary name adds to its target's name: '.', ten digits, '.', the random
// letters, the suffix.
constexpr std::size_t kNameMax = 255;
constexpr std::size_t kAddedBytes = 1 + 10 + 1 + kRandomLetters + 4;

constexpr std::string_view kLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string randomLetters() {
  std::array<unsigned char, kRandomLetters> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n > 0)
      got += static_cast<std::size_t>(n);
    else if (errno != EINTR)
      break;  // never on Linux 3.17 and later
  }
  std::string letters;
  for (const unsigned char byte : bytes) letters += kLetters[byte % kLetters.size()];
  return letters;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The part of the target's name that starts its temporary names: all of it,
// or as much as leaves room for what a temporary name adds.
std::string temporaryStem(const std::string& targetName) {
  return targetName.substr(0, kNameMax - kAddedBytes);
}

// What every temporary name of `target` starts with: its folder, the stem of
// its name and this process's id, the last two followed by '.'.
std::string temporaryPrefix(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  return folder + temporaryStem(nameOf(target)) + "." + std::to_string(::getpid()) + ".";
}

// Fresh temporary names of `target` handed to `take`, which creates or links
// the file at the name (false with errno set when it cannot), until one is
// free: the name taken, or empty with errno set.
template <typename Take>
std::string takeTemporaryName(const std::string& target, const Take& take) {
  const std::string prefix = temporaryPrefix(target);
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    std::string candidate = prefix + randomLetters() + kTemporarySuffix;
    if (take(candidate)) return candidate;
    if (errno != EEXIST) break;  // another name would fail alike
  }
  return {};
}

void fail(WriteResult& result, WriteOutcome outcome, int error) {
  if (result.outcome != WriteOutcome::written) return;  // the first failure is kept
  result.outcome = outcome;
  result.error = error;
}

// Writes all of `bytes`; false with errno set when the system took less.
bool writeAll(int descriptor, const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(descriptor, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool handOver(ReplacementFile& file) {
  if (file.held.empty()) return true;
  const bool ok = writeAll(file.descriptor, file.held.data(), file.held.size());
  if (!ok) fail(file.result, WriteOutcome::incomplete, errno);
  file.held.clear();
  return ok;
}

void closeDescriptor(ReplacementFile& file) {
  if (file.descriptor < 0) return;
  ::close(file.descriptor);
  file.descriptor = -1;
}

// A process id written in decimal, 1 to 10 digits that fit an int.
bool parseProcessId(std::string_view digits, long& pid) {
  if (digits.empty() || digits.size() > 10) return false;
  long value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 2147483647) return false;
  pid = value;
  return true;
}

bool processRuns(long pid) {
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

struct FolderCloser {
  void operator()(DIR* folder) const { ::closedir(folder); }
};

// A nameless file gets its name through its entry in /proc/self/fd, which
// needs no privilege (linkat with AT_EMPTY_PATH would).
std::string descriptorPath(int descriptor) {
  return "/proc/self/fd/" + std::to_string(descriptor);
}

bool descriptorPathsExist() {
  static const bool exist = ::access("/proc/self/fd", X_OK) == 0;
  return exist;
}

// A nameless file in the target's folder; false where the system makes none
// (a file system without O_TMPFILE, no /proc) or the folder takes no file.
bool openNameless(ReplacementFile& file) {
  if (!descriptorPathsExist()) return false;
  const int descriptor =
      ::open(folderOf(file.target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (descriptor < 0) return false;
  file.descriptor = descriptor;
  return true;
}

// Whether the file is open without a name: made by openNameless, and not yet
// linked at the target or a temporary name.
bool isNameless(const ReplacementFile& file) {
  return file.descriptor >= 0 && file.temporary.empty();
}

// Links the nameless file at `name`; false with errno set when that fails
// (EEXIST: something is there).
bool linkNameless(const ReplacementFile& file, const std::string& name) {
  return ::linkat(AT_FDCWD, descriptorPath(file.descriptor).c_str(), AT_FDCWD, name.c_str(),
                  AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

ReplacementFile::~ReplacementFile() {
  closeDescriptor(*this);
  if (!temporary.empty() && !placed) {
    const int saved = errno;
    ::unlink(temporary.c_str());
    errno = saved;
  }
}

int createNewFile(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

bool replacementOpen(ReplacementFile& file, const std::string& target) {
  file.target = target;
  if (file.durability == Durability::cached && openNameless(file)) return true;
  file.temporary = takeTemporaryName(target, [&file](const std::string& candidate) {
    file.descriptor = createNewFile(candidate);
    return file.descriptor >= 0;
  });
  if (!file.temporary.empty()) return true;
  fail(file.result, WriteOutcome::notCreated, errno);
  return false;
}

bool replacementWrite(ReplacementFile& file, std::span<const std::uint8_t> bytes) {
  if (file.result.outcome != WriteOutcome::written || file.descriptor < 0) return false;
  if (file.held.size() + bytes.size() > kHeldBytes) {
    if (!handOver(file)) return false;
    if (bytes.size() >= kHeldBytes) {
      if (writeAll(file.descriptor, bytes.data(), bytes.size())) return true;
      fail(file.result, WriteOutcome::incomplete, errno);
      return false;
    }
  }
  if (file.held.capacity() == 0) file.held.reserve(kHeldBytes);
  file.held.insert(file.held.end(), bytes.begin(), bytes.end());
  return true;
}

bool replacementFinish(ReplacementFile& file) {
  if (file.descriptor < 0) return file.result.outcome == WriteOutcome::written;
  if (handOver(file) && file.durability == Durability::synced && ::fsync(file.descriptor) != 0)
    fail(file.result, WriteOutcome::incomplete, errno);
  if (isNameless(file)) return file.result.outcome == WriteOutcome::written;
  if (::close(file.descriptor) != 0) fail(file.result, WriteOutcome::incomplete, errno);
  file.descriptor = -1;
  return file.result.outcome == WriteOutcome::written;
}

namespace {

// Gives the finished nameless file the target's name; where something is
// there, a temporary name (created exclusively, as replacementOpen's), which
// the rename then moves over the target.
bool nameNameless(ReplacementFile& file) {
  if (linkNameless(file, file.target)) {
    file.placed = true;
    return true;
  }
  if (errno == EEXIST) {
    file.temporary = takeTemporaryName(file.target, [&file](const std::string& candidate) {
      return linkNameless(file, candidate);
    });
    if (!file.temporary.empty()) return true;
  }
  fail(file.result, WriteOutcome::notCreated, errno);
  return false;
}

}  // namespace

bool replacementPlace(ReplacementFile& file) {
  if (file.result.outcome != WriteOutcome::written) return false;
  if (isNameless(file)) {
    const bool named = nameNameless(file);
    closeDescriptor(file);
    if (!named) return false;
    if (file.placed) return true;
  }
  if (file.temporary.empty()) return false;
  if (std::rename(file.temporary.c_str(), file.target.c_str()) != 0) {
    fail(file.result, WriteOutcome::notCreated, errno);
    return false;
  }
  file.placed = true;
  return true;
}

WriteResult replacementCommit(ReplacementFile& file) {
  if (replacementFinish(file) && replacementPlace(file) && file.durability == Durability::synced)
    syncFolderOf(file.target);
  return file.result;
}

WriteResult replaceFileContents(const std::string& path, std::span<const std::uint8_t> bytes,
                                Durability durability) {
  ReplacementFile file;
  file.durability = durability;
  if (!replacementOpen(file, path)) return file.result;
  replacementWrite(file, bytes);
  return replacementCommit(file);
}

void syncFolderOf(const std::string& path) {
  const int descriptor = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  ::fsync(descriptor);
  ::close(descriptor);
}

bool isTemporaryNameOf(const std::string& name, const std::string& fullTargetName, long& pid) {
  const std::string targetName = temporaryStem(fullTargetName);
  const std::string_view suffix = kTemporarySuffix;
  const std::size_t fixed = targetName.size() + 1 + 1 + 1 + kRandomLetters + suffix.size();
  if (name.size() < fixed || name.compare(0, targetName.size(), targetName) != 0 ||
      name[targetName.size()] != '.' ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  const std::size_t lettersAt = name.size() - suffix.size() - kRandomLetters;
  if (name[lettersAt - 1] != '.') return false;
  for (std::size_t i = lettersAt; i < lettersAt + kRandomLetters; ++i)
    if (kLetters.find(name[i]) == std::string_view::npos) return false;
  const std::size_t digitsAt = targetName.size() + 1;
  return parseProcessId(std::string_view(name).substr(digitsAt, lettersAt - 1 - digitsAt), pid);
}

namespace {

// The shorter forms that other writers of the same files leave behind:
// "<target>.tmp-<pid>", "<target>.old-<pid>" and "<target>.<pid>.tmp".
bool isShortLeftoverNameOf(std::string_view name, std::string_view targetName, long& pid) {
  if (name.size() <= targetName.size() + 1 || name.substr(0, targetName.size()) != targetName ||
      name[targetName.size()] != '.') {
    return false;
  }
  const std::string_view rest = name.substr(targetName.size() + 1);
  for (const std::string_view marker : {std::string_view("tmp-"), std::string_view("old-")}) {
    if (rest.substr(0, marker.size()) == marker)
      return parseProcessId(rest.substr(marker.size()), pid);
  }
  const std::string_view suffix = kTemporarySuffix;
  return rest.size() > suffix.size() && rest.substr(rest.size() - suffix.size()) == suffix &&
         parseProcessId(rest.substr(0, rest.size() - suffix.size()), pid);
}

}  // namespace

int removeLeftovers(const std::string& target) {
  const std::string folder = folderOf(target);
  const std::string targetName = nameOf(target);
  const std::unique_ptr<DIR, FolderCloser> entries(::opendir(folder.c_str()));
  if (!entries) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(entries.get())) {
    const std::string name = entry->d_name;
    long pid = 0;
    const bool leftover =
        isTemporaryNameOf(name, targetName, pid) || isShortLeftoverNameOf(name, targetName, pid);
    if (!leftover || processRuns(pid)) continue;
    if (::unlinkat(::dirfd(entries.get()), name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}
