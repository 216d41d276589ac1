// The POSIX file system under the engine, beyond what file_system_conformance_test.cpp checks
// on every file system: what lands on disk, its modes, links, and the failure texts
// with their full paths and the system's words.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/posix/zip_file_system.hpp"
#include "rtl/exception.hpp"
#include "support/entries.hpp"
#include "support/failure_text.hpp"
#include "support/scratch_directory.hpp"
#include "zip/extraction.hpp"
#include "zip/zip_file.hpp"

namespace ziptest {
namespace {

using namespace test_support;

namespace fs = std::filesystem;

std::string WriteArchive(const ScratchDirectory& scratch, const std::vector<TestEntry>& entries) {
  std::string path = scratch / "p.zip";
  // The stream is a temporary, so the archive is flushed and closed before the path is returned. A
  // second call with the same scratch directory overwrites the first archive.
  std::ofstream(path, std::ios::binary) << BuildArchive(entries).bytes;
  return path;
}

// A file that cannot be opened reads as an empty string, so a comparison with non-empty content
// also fails when the file is missing.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

rtl::String S(const std::string& utf8) { return rtl::Utf8ToString(utf8); }

std::string ExtractError(const std::string& archive, const std::string& target) {
  try {
    zip::TZipFile::ExtractZipFile(S(archive), S(target));
  } catch (const rtl::Exception& e) {
    return rtl::StringToUtf8(e.Message());
  }
  return "ok";
}

// The kind of the extraction's failure; Other when it succeeds.
rtl::ErrorKind ExtractErrorKind(const std::string& archive, const std::string& target) {
  try {
    zip::TZipFile::ExtractZipFile(S(archive), S(target));
  } catch (const rtl::Exception& e) {
    return e.Kind();
  }
  // Success shares its value with a real kind, so this helper suits only tests that expect a kind
  // other than Other.
  return rtl::ErrorKind::Other;
}

TEST(PosixFileSystem, FilesDirectoriesAndContent) {
  ScratchDirectory scratch;
  TestEntry backslashed = File("a\\b\\c.txt", "c");
  std::string archive = WriteArchive(scratch, {File("bin/x.dll", "dll"), File("data/", ""),
                                               backslashed, File("caf\xc3\xa9", "e")});
  zip::TZipFile::ExtractZipFile(S(archive), S(scratch / "out"));
  EXPECT_EQ(ReadAll(scratch / "out/bin/x.dll"), "dll");
  EXPECT_TRUE(fs::is_directory(scratch / "out/data"));
  EXPECT_EQ(ReadAll(scratch / "out/a/b/c.txt"), "c");
  // Each byte of the name is read as one CP437 character: 0xC3 becomes U+251C and 0xA9 becomes
  // U+2310, and each of these takes three bytes in UTF-8.
  EXPECT_EQ(ReadAll(scratch / "out/caf\xe2\x94\x9c\xe2\x8c\x90"),
            "e");  // CP437 read as UTF-8 on disk
}

// One worker, as kelbrin-unzip runs with KELBRIN_UNZIP_WORKERS=1, goes one entry at a time: a
// failure leaves what the entries before it wrote and nothing of those after it, however large
// they are. (With more, entries after the failure may be written too.)
TEST(PosixFileSystem, FailureWithOneWorkerLeavesOnlyTheEntriesBeforeIt) {
  ScratchDirectory scratch;
  std::vector<TestEntry> entries = {File("first.txt", "1"), Damaged(File("bad.txt", "bad"))};
  for (int i = 0; i < 8; ++i)
    entries.push_back(File("later" + std::to_string(i) + ".bin", std::string(1 << 20, 'L')));
  // The test calls ExtractArchive itself because the worker count is passed there, as the last
  // argument.
  posix::PosixFileSystem fileSystem;
  std::unique_ptr<zip::IArchive> archive =
      fileSystem.OpenArchive(S(WriteArchive(scratch, entries)));
  EXPECT_NE(Failure([&] { zip::ExtractArchive(*archive, fileSystem, S(scratch / "out"), {}, 1); }),
            "ok");
  EXPECT_EQ(ReadAll(scratch / "out/first.txt"), "1");
  for (int i = 0; i < 8; ++i)
    EXPECT_FALSE(fs::exists(scratch / ("out/later" + std::to_string(i) + ".bin"))) << i;
}

TEST(PosixFileSystem, ReplacesAnExistingFile) {
  ScratchDirectory scratch;
  fs::create_directories(scratch / "out");
  // The old content is longer than the new on purpose: without truncation the file would read
  // "newuch longer old content".
  std::ofstream(scratch / "out/f") << "a much longer old content";
  zip::TZipFile::ExtractZipFile(S(WriteArchive(scratch, {File("f", "new")})), S(scratch / "out"));
  EXPECT_EQ(ReadAll(scratch / "out/f"), "new");
}

TEST(PosixFileSystem, ReadOnlyClearsTheWriteBits) {
  ScratchDirectory scratch;
  TestEntry ro = File("ro", "r");
  ro.externalAttributes = 0x01 | 0x20;
  TestEntry rw = File("rw", "w");
  rw.externalAttributes = 0x20 | 0x02;
  TestEntry dir = File("d", "");
  dir.externalAttributes = 0x10 | 0x01;  // a read-only folder stays writable, as on Windows
  // "d/inside" follows the entry for "d", so it also shows that the folder still accepts new files
  // after its read-only attribute was seen.
  zip::TZipFile::ExtractZipFile(S(WriteArchive(scratch, {ro, rw, dir, File("d/inside", "i")})),
                                S(scratch / "out"));
  struct stat st;
  ASSERT_EQ(::stat((scratch / "out/ro").c_str(), &st), 0);
  // The read-only file must lose the write bit for owner, group and others; for the writable one
  // only the owner's bit is checked, since the umask may clear the rest.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  ASSERT_EQ(::stat((scratch / "out/rw").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0200, 0u);
  EXPECT_EQ(ReadAll(scratch / "out/d/inside"), "i");
}

TEST(PosixFileSystem, LinksInsideTheTarget) {
  ScratchDirectory scratch;
  fs::create_directories(scratch / "out");
  std::ofstream(scratch / "out/l") << "an earlier file";
  // The target "sub\\x" must reach the disk as "sub/x", or the link would name a single file with
  // a backslash in it. "../sub" is allowed because it is resolved from "out/d" and so ends at
  // "out/sub".
  zip::TZipFile::ExtractZipFile(
      S(WriteArchive(scratch, {File("sub/x", "x"), Link("l", "sub\\x"), Link("d/up", "../sub")})),
      S(scratch / "out"));
  EXPECT_EQ(fs::read_symlink(scratch / "out/l"), "sub/x");
  EXPECT_EQ(ReadAll(scratch / "out/l"), "x");
  EXPECT_EQ(fs::read_symlink(scratch / "out/d/up"), "../sub");
}

// `entries` is a plain function pointer, which a lambda without captures converts to; this keeps
// the table constexpr while the vectors are built only when a test runs.
struct EscapeCase {
  const char* name;
  std::vector<TestEntry> (*entries)();
};
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

constexpr EscapeCase kEscapes[] = {
    {"DotDot", [] { return std::vector<TestEntry>{File("../outside/x", "x")}; }},
    {"Absolute", [] { return std::vector<TestEntry>{File("/tmp/kelbrin-escape", "x")}; }},
    {"LinkUp",
     [] {
       return std::vector<TestEntry>{Link("l", "../outside"), File("l/x", "x")};
     }},
    {"LinkAbsolute",
     [] {
       return std::vector<TestEntry>{Link("l", "/"), File("l/x", "x")};
     }},
    {"LinkToTargetThenUp",
     [] {
       // "l" is the target itself, so "l/m" would put the link "m" in the target, leading to its
       // parent; "m/outside/x" would then land in the sibling folder.
       return std::vector<TestEntry>{Link("l", "."), Link("l/m", ".."), File("m/outside/x", "x")};
     }},
    {"LinkTargetThroughLink",
     [] {
       // Read as text, "l/../outside" stays in the target. Followed on disk, "l" is the target and
       // ".." its parent, so "m" would lead to the sibling "outside".
       return std::vector<TestEntry>{Link("l", "."), Link("m", "l/../outside"), File("m/x", "x")};
     }},
    {"ThroughLinkUp",
     [] {
       return std::vector<TestEntry>{File("sub/", ""), Link("l", "sub"),
                                     File("l/../../outside/x", "x")};
     }},
};

class Escape : public testing::TestWithParam<EscapeCase> {};
TEST_P(Escape, NothingIsWrittenOutsideTheTarget) {
  ScratchDirectory scratch;
  // The folder must exist beforehand: a write that got through would then succeed and be seen,
  // instead of failing for want of a folder.
  fs::create_directories(scratch / "outside");
  std::string error = ExtractError(WriteArchive(scratch, GetParam().entries()), scratch / "out");
  EXPECT_NE(error, "ok");
  EXPECT_TRUE(fs::is_empty(scratch / "outside"));
  // The row with an absolute path aims outside the scratch directory, where the check of "outside"
  // would not notice a file.
  EXPECT_FALSE(fs::exists("/tmp/kelbrin-escape"));
}
INSTANTIATE_TEST_SUITE_P(Archives, Escape, testing::ValuesIn(kEscapes),
                         [](const testing::TestParamInfo<EscapeCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(PosixFileSystem, ArchiveThatIsADirectory) {
  ScratchDirectory scratch;
  EXPECT_EQ(ExtractError(scratch.Path().string(), scratch / "out"),
            "Cannot open file \"" + scratch.Path().string() + "\". Is a directory");
}

TEST(PosixFileSystem, EmptyArchive) {
  ScratchDirectory scratch;
  std::ofstream(scratch / "empty.zip").close();
  EXPECT_EQ(ExtractError(scratch / "empty.zip", scratch / "out"), "Stream read error");
}

TEST(PosixFileSystem, FileWhereADirectoryIs) {
  ScratchDirectory scratch;
  fs::create_directories(scratch / "out/d");
  // '/' binds tighter than '+', so the full path is joined first and then put between the two
  // pieces of text. The existing folder is empty, and still the file entry must not replace it.
  EXPECT_EQ(ExtractError(WriteArchive(scratch, {File("d", "x")}), scratch / "out"),
            "Cannot create file \"" + scratch / "out/d" + "\". Is a directory");
}

TEST(PosixFileSystem, FailuresCarryTheirKind) {
  ScratchDirectory scratch;
  EXPECT_EQ(ExtractErrorKind("/no-such-dir/none.zip", ""), rtl::ErrorKind::CannotOpen);
  fs::create_directories(scratch / "out/d");
  EXPECT_EQ(ExtractErrorKind(WriteArchive(scratch, {File("d", "x")}), scratch / "out"),
            rtl::ErrorKind::CannotCreate);
  // Here the clash comes from the archive itself: "d/e" is a file, and "d/e/f" then needs a folder
  // of that name.
  EXPECT_EQ(ExtractErrorKind(WriteArchive(scratch, {File("d/e", "x"), File("d/e/f", "x")}),
                             scratch / "out"),
            rtl::ErrorKind::CannotCreate);
}

}  // namespace
}  // namespace ziptest
