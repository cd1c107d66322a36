// Files replaced whole through exclusively created temporary files: links at
// the target or at any name the helper may create leave their targets
// untouched, failures leave nothing behind, and the leftovers of processes
// that are gone can be found and removed.
#include "replace_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readBytes;
using testsupport::TempDir;
using Bytes = std::vector<std::uint8_t>;

// Names come without their folder and in sorted order, so two listings compare equal whatever
// order the file system returns. A symbolic link counts under its own name, even when it points to
// nothing.
std::set<std::string> entriesOf(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// A process id that no process has any more: a child that has ended.
long pidOfEndedChild() {
  // The child leaves through _exit, so it runs none of the exit handlers and flushes none of the
  // buffers that it copied from the test process.
  const pid_t child = ::fork();
  if (child == 0) _exit(0);
  // Without the wait the ended child would stay a zombie, and its id would still count as a
  // process in use.
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// The zero byte in the middle would expose a writer that treats the contents as a C string and
// stops at it.
const Bytes kContents = {'n', 'e', 'w', 0, 1, 2};
const Bytes kVictim = {'k', 'e', 'e', 'p'};

// Whether a replacement is flushed to the disk changes nothing of what it
// leaves in the folder.
constexpr Durability kDurabilities[] = {Durability::synced, Durability::cached};

// One path serves all six writes: the first creates the file and the other five replace it. The
// order also shrinks the file, from 6 bytes to none and, on the second round, from 700000 bytes to
// 6, so an old tail left behind would show in the comparison.
TEST(ReplaceFile, WritesNewAndReplacesExistingFiles) {
  TempDir dir("replace");
  const std::string path = dir / "f.bin";
  for (const Durability durability : kDurabilities)
    for (const Bytes& bytes : {kContents, Bytes{}, Bytes(700000, 0x5A)}) {
      const WriteResult result = replaceFileContents(path, bytes, durability);
      EXPECT_EQ(result.outcome, WriteOutcome::written);
      EXPECT_EQ(result.error, 0);
      EXPECT_EQ(readBytes(path), bytes);
      EXPECT_EQ(entriesOf(dir.path), std::set<std::string>{"f.bin"});
    }
}

// A link at the target is replaced by the file, never written through; a
// link planted at a name the helper tries to create is refused, the file it
// points to kept as it was.
TEST(ReplaceFile, PlantedLinksLeaveTheirTargetsUntouched) {
  enum class Planted { symbolicLink, danglingLink, hardLink };
  struct Row {
    const char* name;
    Planted planted;
  };
  const std::vector<Row> rows = {
      {.name = "symbolic link to a file", .planted = Planted::symbolicLink},
      {.name = "symbolic link to nothing yet", .planted = Planted::danglingLink},
      {.name = "hard link to a file", .planted = Planted::hardLink},
  };
  for (const Durability durability : kDurabilities)
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      SCOPED_TRACE(durability == Durability::synced ? "synced" : "cached");
      // The victim lives in a second folder. A hard link cannot cross file systems, so both
      // folders have to be on the same one.
      TempDir dir("links"), elsewhere("victim");
      const fs::path victim = elsewhere / "victim";
      // The victim has to exist before the link is planted, because a hard link needs an existing
      // file. The dangling case leaves it out on purpose.
      if (row.planted != Planted::danglingLink) testsupport::writeBytes(victim, kVictim);
      const auto plant = [&](const fs::path& at) {
        if (row.planted == Planted::hardLink) {
          fs::create_hard_link(victim, at);
        } else {
          fs::create_symlink(victim, at);
        }
      };
      // For a dangling link, intact means that the victim still does not exist, since writing
      // through the link would have created it. symlink_status looks at the name itself without
      // following it.
      const auto victimIntact = [&] {
        if (row.planted == Planted::danglingLink) return !fs::exists(fs::symlink_status(victim));
        return readBytes(victim) == kVictim;
      };

      // At the target.
      const fs::path target = dir / "out.tga";
      plant(target);
      EXPECT_EQ(replaceFileContents(target, kContents, durability).outcome, WriteOutcome::written);
      // This check tells nothing in the hard link row, because a hard link is an ordinary file.
      // There it is the victim's unchanged bytes that show the target got a new file instead of
      // new contents in the shared one.
      EXPECT_FALSE(fs::is_symlink(target));
      EXPECT_EQ(readBytes(target), kContents);
      EXPECT_TRUE(victimIntact());

      // At a name that is created exclusively.
      const fs::path temporary = dir / "planted.tmp";
      plant(temporary);
      // Cleared first, so that the EEXIST checked below can only come from this call.
      errno = 0;
      EXPECT_EQ(createNewFile(temporary), -1);
      EXPECT_EQ(errno, EEXIST);
      EXPECT_TRUE(victimIntact());
    }
}

// Every failure leaves the target as it was and no file of the helper's.
TEST(ReplaceFile, FailuresLeaveTheTargetAndNoTemporaryFile) {
  enum class Fault { noFolder, folderAtTarget, fullDisk };
  struct Row {
    const char* name;
    Fault fault;
    WriteOutcome outcome;
  };
  const std::vector<Row> rows = {
      {.name = "no such folder", .fault = Fault::noFolder, .outcome = WriteOutcome::notCreated},
      {.name = "a folder at the target",
       .fault = Fault::folderAtTarget,
       .outcome = WriteOutcome::notCreated},
      {.name = "a full disk", .fault = Fault::fullDisk, .outcome = WriteOutcome::incomplete},
  };
  for (const Durability durability : kDurabilities)
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      SCOPED_TRACE(durability == Durability::synced ? "synced" : "cached");
      TempDir dir("fail");
      std::string path = dir / "f.bin";
      if (row.fault == Fault::noFolder) path = dir / "missing/f.bin";
      if (row.fault == Fault::folderAtTarget) fs::create_directory(path);
      // Only this row has an old file at the target, so only here can the test compare its bytes
      // after the failure.
      if (row.fault == Fault::fullDisk) testsupport::writeBytes(path, kVictim);
      // Taken after the fault is set up, so the folder or old file placed at the target belongs to
      // the expected listing.
      const std::set<std::string> before = entriesOf(dir.path);
      WriteResult result;
      {
        // A file size limit stands in for the full disk: the 5000 bytes written below pass the
        // limit of 1000 partway, after the temporary file has been created, hence incomplete and
        // not notCreated. The other rows run without a limit. The inner block ends the limit's
        // lifetime before the checks.
        const testsupport::FileSizeLimit limit(row.fault == Fault::fullDisk ? 1000 : RLIM_INFINITY,
                                               false);
        result = replaceFileContents(path, Bytes(5000, 1), durability);
      }
      EXPECT_EQ(result.outcome, row.outcome);
      EXPECT_NE(result.error, 0);
      EXPECT_EQ(entriesOf(dir.path), before);
      if (row.fault == Fault::fullDisk) {
        EXPECT_EQ(readBytes(path), kVictim);
      }
    }
}

// Written in pieces, nothing shows at the target until the commit; an
// abandoned replacement removes its temporary file.
TEST(ReplaceFile, StreamedContentsAppearWholeAtTheCommit) {
  TempDir dir("stream");
  const std::string path = dir / "big.bin";
  testsupport::writeBytes(path, kVictim);
  Bytes expected;
  {
    ReplacementFile file;
    ASSERT_TRUE(replacementOpen(file, path));
    // Piece sizes grow from 10000 to 10000 + 39 * 997 = 48883 bytes, and each piece is filled with
    // its own number, so a lost, repeated or swapped piece changes the result.
    for (int piece = 0; piece < 40; ++piece) {
      const Bytes bytes(static_cast<std::size_t>(10000 + piece * 997),
                        static_cast<std::uint8_t>(piece));
      ASSERT_TRUE(replacementWrite(file, bytes));
      expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(readBytes(path), kVictim);
    // The two entries are the old target and the temporary file, which has a visible name here,
    // unlike in the cached case below.
    EXPECT_EQ(entriesOf(dir.path).size(), 2u);
    EXPECT_EQ(replacementCommit(file).outcome, WriteOutcome::written);
  }
  EXPECT_EQ(readBytes(path), expected);
  {
    // Leaving the block without a commit is what abandons the replacement: the destructor has to
    // clean up.
    ReplacementFile abandoned;
    ASSERT_TRUE(replacementOpen(abandoned, path));
    replacementWrite(abandoned, kContents);
  }
  EXPECT_EQ(entriesOf(dir.path), std::set<std::string>{"big.bin"});
  EXPECT_EQ(readBytes(path), expected);
}

// A cached file has no name in the folder until its commit, whether the
// target is new or replaced; abandoned, it leaves nothing.
TEST(ReplaceFile, CachedContentsHaveNoNameBeforeTheCommit) {
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "a target to replace" : "a new target");
    TempDir dir("cached");
    const std::string path = dir / "s.tga";
    if (existing) testsupport::writeBytes(path, kVictim);
    const std::set<std::string> before = entriesOf(dir.path);
    {
      ReplacementFile file;
      // Set before the open, because the listing checked after the first write already depends on
      // it.
      file.durability = Durability::cached;
      ASSERT_TRUE(replacementOpen(file, path));
      ASSERT_TRUE(replacementWrite(file, Bytes(300000, 7)));
      EXPECT_EQ(entriesOf(dir.path), before);
      // Finishing ends the writing but publishes nothing: the folder must look the same until the
      // commit gives the file its name.
      ASSERT_TRUE(replacementFinish(file));
      EXPECT_EQ(entriesOf(dir.path), before);
      EXPECT_EQ(replacementCommit(file).outcome, WriteOutcome::written);
    }
    EXPECT_EQ(entriesOf(dir.path), std::set<std::string>{"s.tga"});
    EXPECT_EQ(readBytes(path), Bytes(300000, 7));
    {
      // By now the target exists in both rounds, so this also checks that abandoning leaves the
      // committed file alone.
      ReplacementFile abandoned;
      abandoned.durability = Durability::cached;
      ASSERT_TRUE(replacementOpen(abandoned, path));
      replacementWrite(abandoned, kContents);
    }
    EXPECT_EQ(entriesOf(dir.path), std::set<std::string>{"s.tga"});
    EXPECT_EQ(readBytes(path), Bytes(300000, 7));
  }
}

TEST(ReplaceFile, TemporaryNamesCarryTheTargetAndTheProcess) {
  TempDir dir("names");
  // The full form does not fit for this name: with a four-digit process id it would take 250 + 1 +
  // 4 + 1 + 12 + 4 = 272 characters, above the limit of 255 checked below. The temporary name must
  // be shortened and still be recognised from the full target name.
  const std::string longName(250, 'n');
  for (const std::string& name : {std::string("Rede01.bin"), longName}) {
    SCOPED_TRACE(name.size());
    ReplacementFile file;
    ASSERT_TRUE(replacementOpen(file, dir / name)) << "errno " << file.result.error;
    const std::string temporary = fs::path(file.temporary).filename().string();
    EXPECT_LE(temporary.size(), 255u);
    long pid = 0;
    EXPECT_TRUE(isTemporaryNameOf(temporary, name, pid)) << temporary;
    EXPECT_EQ(pid, ::getpid());
    // Another target with the same stem must not claim the file, even though the process id in it
    // is valid.
    EXPECT_FALSE(isTemporaryNameOf(temporary, "Rede01.nnt", pid));
  }
  struct Row {
    const char* name;
    std::string candidate;
    bool temporary;
  };
  // The accepted form is the target's name, a dot, the process id, a dot, twelve letters or digits
  // and .tmp. The refused rows before the last each spoil one part of it; the eleven characters of
  // abcdefABCD1, for example, are one too few.
  const std::vector<Row> rows = {
      {.name = "the form", .candidate = "x.bin.4242.abcdefABCD12.tmp", .temporary = true},
      {.name = "another target", .candidate = "y.bin.4242.abcdefABCD12.tmp", .temporary = false},
      {.name = "no process id", .candidate = "x.bin..abcdefABCD12.tmp", .temporary = false},
      {.name = "letters too few", .candidate = "x.bin.4242.abcdefABCD1.tmp", .temporary = false},
      {.name = "a sign in the letters",
       .candidate = "x.bin.4242.abcdef-BCD12.tmp",
       .temporary = false},
      {.name = "another suffix", .candidate = "x.bin.4242.abcdefABCD12.old", .temporary = false},
      {.name = "the target itself", .candidate = "x.bin", .temporary = false},
  };
  for (const Row& row : rows) {
    long pid = 0;
    EXPECT_EQ(isTemporaryNameOf(row.candidate, "x.bin", pid), row.temporary) << row.name;
  }
}

// Only leftovers of processes that are gone are removed, in every form: this
// process's own temporary files and every other name stay.
TEST(ReplaceFile, LeftoversOfEndedProcessesAreRemoved) {
  TempDir dir("leftovers");
  const std::string target = dir / "x.bin";
  const std::string dead = std::to_string(pidOfEndedChild());
  const std::string alive = std::to_string(::getpid());
  // Each name fails one condition for removal: it belongs to another target, has no process id,
  // has something after the id, or carries the id of this running process.
  const std::set<std::string> kept = {"x.bin",
                                      "x.nnt." + dead + ".abcdefABCD12.tmp",
                                      "x.bin.old",
                                      "x.bin.tmp-",
                                      "x.bin.old-" + dead + "x",
                                      "x.bin.tmp-" + alive,
                                      "x.bin." + alive + ".tmp",
                                      "x.nnt.tmp-" + dead};
  for (const std::string& name : kept) testsupport::writeBytes(dir / name, kVictim);
  for (const std::string& gone : {"x.bin." + dead + ".abcdefABCD12.tmp", "x.bin." + dead + ".tmp",
                                  "x.bin.tmp-" + dead, "x.bin.old-" + dead})
    testsupport::writeBytes(dir / gone, kVictim);
  // A link with a leftover's name that points at the target itself: removal must take the link
  // away and leave x.bin as it is.
  fs::create_symlink(dir / "x.bin", dir / ("x.bin." + dead + ".zzzzzzzzzzzz.tmp"));
  // Still open during the cleanup, so its temporary file must survive. Declared after dir, it is
  // destroyed first, while the folder still exists.
  ReplacementFile mine;
  ASSERT_TRUE(replacementOpen(mine, target));
  std::set<std::string> expected = kept;
  expected.insert(fs::path(mine.temporary).filename().string());

  // Five are the four files written above, one for each form of leftover name, and the link.
  EXPECT_EQ(removeLeftovers(target), 5);
  EXPECT_EQ(entriesOf(dir.path), expected);
  EXPECT_EQ(readBytes(dir / "x.bin"), kVictim) << "a link was followed";
}

}  // namespace
