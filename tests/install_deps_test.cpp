// tools/install-deps.sh on a faked machine: dpkg, id, sudo and apt-get are
// small scripts in a folder that is the script's whole PATH, so that each row
// decides what is installed, who runs it and whether sudo works, and the
// fakes log every call that would change the machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// Every package is installed but those in FAKE_MISSING, and those in
// FAKE_REMOVED, which dpkg still knows (their configuration files are left).
constexpr const char* kDpkg = R"sh(#!/bin/bash
[[ $1 == -s ]] || exit 2
if [[ " $FAKE_MISSING " == *" $2 "* ]]; then
  printf "dpkg-query: package '%s' is not installed\n" "$2" >&2
  exit 1
fi
status="install ok installed"
[[ " $FAKE_REMOVED " == *" $2 "* ]] && status="deinstall ok config-files"
printf 'Package: %s\nStatus: %s\n' "$2" "$status"
)sh";

// Answers id -u alone; a call with other arguments prints nothing and exits with 1. Like the other
// fakes it may use bash builtins only, because PATH offers no real tools.
constexpr const char* kId = R"sh(#!/bin/bash
[[ $1 == -u ]] && echo "$FAKE_UID"
)sh";

// Writes the log line before it exits, so a failing call is recorded too. The value in parentheses
// shows whether DEBIAN_FRONTEND really reached apt-get, directly or through sudo.
constexpr const char* kAptGet = R"sh(#!/bin/bash
echo "apt-get $* ($DEBIAN_FRONTEND)" >>"$FAKE_LOG"
exit "${FAKE_APT_STATUS:-0}"
)sh";

// sudo -n runs the command (after its VAR=value settings) when FAKE_SUDO is
// "allows", and refuses as sudo does when it would need a password otherwise.
constexpr const char* kSudo = R"sh(#!/bin/bash
echo "sudo $*" >>"$FAKE_LOG"
[[ $1 == -n ]] || exit 1
shift
if [[ $FAKE_SUDO != allows ]]; then
  echo "sudo: a password is required" >&2
  exit 1
fi
while [[ $1 == *=* ]]; do export "$1"; shift; done
"$@"
)sh";

// absent means that no sudo script is put on the PATH at all; with asksPassword the script is
// there but refuses, which leaves a "sudo -n true" entry in the log.
enum class Sudo { absent, asksPassword, allows };

// The defaults describe an ordinary user without sudo on a machine that lacks nothing, where the
// script succeeds silently. A row names just its differences, in the order of the fields, as
// designated initializers require.
struct MachineRow {
  const char* name;
  std::string group = "";  // the script's argument, "" for none
  // Package names separated by single spaces, as in removed. The fake dpkg looks for the name with
  // a space on either side, so a name that is part of a longer one does not match. Their order has
  // no influence on the expected install order.
  std::string missing = "";
  std::string removed = "";
  int uid = 1000;
  Sudo sudo = Sudo::absent;
  // The exit status of the fake apt-get, not of the script: a 100 here is expected to come out as
  // exit 1.
  int aptStatus = 0;
  int exit = 0;
  std::vector<std::string> calls = {};  // the fakes' log, in order
  std::string err = "";                 // exact standard error
};

// Replaces the file's mode with read, write and execute for the owner; without the execute bit the
// shell could not run the fake from the PATH.
void writeScript(const fs::path& path, const char* text) {
  testsupport::writeText(path, text);
  fs::permissions(path, fs::perms::owner_all);
}

// Splits the log at its newlines: "a\nb\n" gives "a" and "b". Text after the last newline would be
// dropped, but the fakes' echo ends each entry with one.
std::vector<std::string> logLines(const fs::path& log) {
  std::vector<std::string> lines;
  // The first logged call creates the file, so no file means that nothing was called, which
  // matches a row with empty calls.
  if (!fs::exists(log)) return lines;
  const std::string text = testsupport::readText(log);
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos;
       start = end + 1, end = text.find('\n', start))
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST(InstallDeps, InstallsWhatIsMissingOrSaysHow) {
  const std::string installing = "install-deps: instalando: ";
  // Spelled as the fake apt-get logs it, with the frontend in parentheses. The sudo forms below
  // have none, since the fake sudo logs just its arguments, the VAR=value setting among them.
  const std::string update = "apt-get update -qq (noninteractive)";
  const std::string install = "apt-get install -y -qq ";
  const std::string sudoUpdate = "sudo -n DEBIAN_FRONTEND=noninteractive apt-get update -qq";
  const std::string sudoInstall = "sudo -n DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ";
  // The two package names are fixed here, so this text fits only rows where exactly these two are
  // missing. Each such row appends the command to be run by hand.
  const std::string noRoot =
      "install-deps: faltam os pacotes: libhwy-dev libexif-dev\n"
      "install-deps: sem root e sem sudo sem senha; instale-os com:\n";
  // A call through sudo leaves two entries, sudo's and then that of the apt-get it starts, after
  // the "sudo -n true" that probes for a password. In the failing row the update alone is logged:
  // the script must not go on to install after it.
  const std::vector<MachineRow> rows = {
      {.name = "everything installed: quiet, nothing run, even without root",
       .sudo = Sudo::asksPassword},
      {.name = "root: the missing ones installed, in the list's order",
       .missing = "libexif-dev libhwy-dev",
       .uid = 0,
       .calls = {update, install + "libhwy-dev libexif-dev (noninteractive)"},
       .err = installing + "libhwy-dev libexif-dev\n"},
      {.name = "a removed package whose configuration is left counts as missing",
       .removed = "cmake",
       .uid = 0,
       .calls = {update, install + "cmake (noninteractive)"},
       .err = installing + "cmake\n"},
      {.name = "a user with sudo that needs no password",
       .missing = "libhwy-dev",
       .sudo = Sudo::allows,
       .calls = {"sudo -n true", sudoUpdate, update, sudoInstall + "libhwy-dev",
                 install + "libhwy-dev (noninteractive)"},
       .err = installing + "libhwy-dev\n"},
      {.name = "a user whose sudo asks for a password: the exact command, exit 1",
       .missing = "libhwy-dev libexif-dev",
       .sudo = Sudo::asksPassword,
       .exit = 1,
       .calls = {"sudo -n true"},
       .err = noRoot + "  sudo apt-get update && sudo apt-get install -y libhwy-dev libexif-dev\n"},
      {.name = "a user without sudo: the command for root, exit 1",
       .missing = "libhwy-dev libexif-dev",
       .exit = 1,
       .err = noRoot + "  su -c 'apt-get update && apt-get install -y libhwy-dev libexif-dev'\n"},
      {.name = "apt-get fails",
       .missing = "libhwy-dev",
       .uid = 0,
       .aptStatus = 100,
       .exit = 1,
       .calls = {update},
       .err = installing +
              "libhwy-dev\ninstall-deps: apt-get falhou; os pacotes que faltam: " + "libhwy-dev\n"},
      {.name = "the build group leaves out what only the tests use",
       .missing = "python3-pil valgrind",
       .uid = 0},
      {.name = "the test group adds Pillow",
       .group = "test",
       .missing = "python3-pil valgrind",
       .uid = 0,
       .calls = {update, install + "python3-pil (noninteractive)"},
       .err = installing + "python3-pil\n"},
      {.name = "the ci group adds the fuzzing and memcheck tools",
       .group = "ci",
       .missing = "valgrind clang python3-pil",
       .uid = 0,
       .calls = {update, install + "python3-pil clang valgrind (noninteractive)"},
       .err = installing + "python3-pil clang valgrind\n"},
      {.name = "an unknown group",
       .group = "all",
       .missing = "libhwy-dev",
       .uid = 0,
       .exit = 2,
       .err = "install-deps: grupo desconhecido: \"all\" (use build, test ou ci)\n"},
  };
  const std::string script = std::string(SOURCE_DIR) + "/tools/install-deps.sh";
  for (const MachineRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh folder for each row keeps an earlier row's log or sudo script from leaking into the
    // next one.
    TempDir dir("install_deps");
    const fs::path bin = dir.path / "bin";
    fs::create_directory(bin);
    writeScript(bin / "dpkg", kDpkg);
    writeScript(bin / "id", kId);
    writeScript(bin / "apt-get", kAptGet);
    if (row.sudo != Sudo::absent) writeScript(bin / "sudo", kSudo);
    const fs::path log = dir.path / "calls.log";
    std::vector<std::string> args = {script};
    // Without a group the script gets no argument at all, rather than an empty one, so the default
    // group is what runs.
    if (!row.group.empty()) args.push_back(row.group);
    // bash is given by its full path because the PATH passed on holds the fakes alone.
    // DEBIAN_FRONTEND is blanked so that a "noninteractive" in the log can only come from the
    // script, not from the environment the tests run in.
    const testsupport::RunResult run =
        testsupport::runProgram("/bin/bash", args, "", dir.path,
                                {{"PATH", bin.string()},
                                 {"FAKE_MISSING", row.missing},
                                 {"FAKE_REMOVED", row.removed},
                                 {"FAKE_UID", std::to_string(row.uid)},
                                 {"FAKE_SUDO", row.sudo == Sudo::allows ? "allows" : "refuses"},
                                 {"FAKE_APT_STATUS", std::to_string(row.aptStatus)},
                                 {"FAKE_LOG", log.string()},
                                 {"DEBIAN_FRONTEND", ""}});
    EXPECT_EQ(run.exitCode, row.exit);
    // Progress and errors alike belong on standard error; standard output stays empty even when
    // packages are installed.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, row.err);
    // Compares the whole list, so an extra, missing or reordered call fails the row.
    EXPECT_EQ(logLines(log), row.calls);
  }
}

}  // namespace
