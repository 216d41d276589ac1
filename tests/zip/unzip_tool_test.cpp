// kelbrin-unzip's contract: exit 0 and silence on success, exit 1 with the message text as the
// last line of stderr (UTF-8) on failure, exit 2 for a wrong command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "support/entries.hpp"
#include "support/scratch_directory.hpp"

namespace ziptest {
namespace {

using namespace test_support;

namespace fs = std::filesystem;

// Runs the tool through the shell inside a fresh scratch directory and compares its exit code and
// stderr with what is expected. WriteArchive puts archives there first, then RunTool builds the
// command, waits for it and returns exit code, last line and whole text together. The
// parameterised failures write the same set of input files for each case, so a case only picks its
// arguments. Archives are named relative to the scratch directory, which the command enters before
// the tool starts.
struct ToolResult {
  int exitCode;
  std::string lastLine;
  std::string stderrText;
};

// Inside single quotes the shell takes everything literally except the quote itself, which is
// written as close, escaped quote, reopen: a'b becomes 'a'\''b'.
std::string Quote(const std::string& s) {
  std::string quoted = "'";
  for (char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// `arguments` goes into the command unquoted, so the shell splits it: "p.zip out" gives two
// arguments, and "p.zip ''" gives a second one that is empty.
ToolResult RunTool(const ScratchDirectory& scratch, const std::string& arguments) {
  std::string errors = scratch / "stderr.txt";
  // Bounded: a tool that waited on its input would fail here instead of stalling the run.
  const std::string runner = KELBRIN_UNZIP_RUNNER;
  // An empty runner must add nothing; quoted, it would become '' and timeout would be asked to run
  // a command with no name.
  std::string command = "cd " + Quote(scratch.Path().string()) + " && timeout 60 " +
                        (runner.empty() ? "" : Quote(runner) + " ") + Quote(KELBRIN_UNZIP) + " " +
                        arguments + " 2>" + Quote(errors) + " >/dev/null";
  int status = std::system(command.c_str());
  std::ifstream in(errors);
  std::string text(std::istreambuf_iterator<char>(in), {}), line, last;
  fs::remove(errors);
  std::stringstream lines(text);
  while (std::getline(lines, line)) last = line;
  // A run cut off by timeout exits with 124, which matches none of the expected codes; -1 stands
  // for a shell ended by a signal.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, last, text};
}

void WriteArchive(const ScratchDirectory& scratch, const std::string& name,
                  const std::vector<TestEntry>& entries) {
  // The temporary stream closes at the end of this statement, so the archive is complete on disk
  // before the tool opens it.
  std::ofstream(scratch / name, std::ios::binary) << BuildArchive(entries).bytes;
}

TEST(UnzipTool, SuccessIsSilent) {
  ScratchDirectory scratch;
  WriteArchive(scratch, "p.zip", {File("d/f", "x")});
  ToolResult r = RunTool(scratch, "p.zip out");
  EXPECT_EQ(r.exitCode, 0);
  // Compares the whole text, because lastLine would also be empty for output that ends in a blank
  // line.
  EXPECT_EQ(r.stderrText, "");
  EXPECT_TRUE(fs::exists(scratch / "out/d/f"));
}

TEST(UnzipTool, WithoutTargetExtractsIntoTheCurrentDirectory) {
  ScratchDirectory scratch;
  WriteArchive(scratch, "p.zip", {File("here", "x")});
  EXPECT_EQ(RunTool(scratch, "p.zip").exitCode, 0);
  EXPECT_TRUE(fs::exists(scratch / "here"));
  // An explicit empty target must succeed too, with "here" still lying in the folder from the
  // first run.
  EXPECT_EQ(RunTool(scratch, "p.zip ''").exitCode, 0);
}

struct FailureCase {
  const char* name;
  const char* arguments;
  int exitCode;
  const char* lastLine;  // null: not compared
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Expected names have "\" for "/" and control characters spelled as escapes, which keeps the
// message on one line: "../a", a newline and "b" come back as ..\a\nb, where "\a" is separator and
// letter but "\n" is the escaped newline.
constexpr FailureCase kFailures[] = {
    {"NoArguments", "", 2, nullptr},
    {"TooManyArguments", "p.zip out extra", 2, nullptr},
    {"CrcMismatch", "bad.zip out", 1, "Error reading zip file"},
    {"Escape", "escape.zip out", 1, "Entry path leaves the target directory: ..\\ñ"},
    {"NotAZip", "stderr-not-zip.txt out", 1, "Error reading zip file"},
    // Without a target no character is refused, and the name comes back in the message.
    {"NewlineInAName", "newline.zip", 1, "Entry path leaves the target directory: ..\\a\\nb"},
    {"EscapeSequenceInAName", "terminal.zip", 1,
     "Entry path leaves the target directory: ..\\\\x1b[2J\\x07\\u009b1m\\t\\r\\x7f"},
};

class UnzipToolFailure : public testing::TestWithParam<FailureCase> {};
TEST_P(UnzipToolFailure, ExitCodeAndLastLine) {
  ScratchDirectory scratch;
  WriteArchive(scratch, "p.zip", {File("a", "1")});
  TestEntry bad = File("a", "1");
  // Any value other than the CRC-32 of "1" would do here.
  bad.localCrc = 3;
  WriteArchive(scratch, "bad.zip", {bad});
  TestEntry escape = File("../\xc3\xb1", "1");
  escape.flags = 0x0800;  // UTF-8 name
  WriteArchive(scratch, "escape.zip", {escape});
  std::ofstream(scratch / "stderr-not-zip.txt") << "plain text";
  WriteArchive(scratch, "newline.zip", {File("../a\nb", "1")});
  TestEntry terminal = File(
      "../\x1b[2J\a\xc2\x9b"
      "1m\t\r\x7f",
      "1");
  terminal.flags = 0x0800;
  WriteArchive(scratch, "terminal.zip", {terminal});
  ToolResult r = RunTool(scratch, GetParam().arguments);
  EXPECT_EQ(r.exitCode, GetParam().exitCode);
  if (GetParam().lastLine) {
    EXPECT_EQ(r.lastLine, GetParam().lastLine);
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, UnzipToolFailure, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(UnzipTool, MissingArchiveNamesItsFullPath) {
  ScratchDirectory scratch;
  ToolResult r = RunTool(scratch, "none.zip");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.lastLine,
            "Cannot open file \"" + scratch / "none.zip" + "\". No such file or directory");
}

TEST(UnzipTool, AFifoIsRefusedAtOnce) {
  ScratchDirectory scratch;
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
  // tool that simply opened it would run into the timeout instead of exiting with 1.
  ASSERT_EQ(::mkfifo((scratch / "fifo.zip").c_str(), 0644), 0);
  ToolResult r = RunTool(scratch, "fifo.zip out");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.lastLine, "Cannot open file \"" + scratch / "fifo.zip" + "\". Not a regular file");
}

}  // namespace
}  // namespace ziptest
