// The link attacks and the other attempts to write where an extraction must not, on a real
// POSIX disk: a sentinel tree around the target is compared before and after each.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <map>

#include "link_attacks.hpp"
#include "platform/posix/zip_file_system.hpp"
#include "rtl/exception.hpp"
#include "support/entries.hpp"
#include "support/scratch_directory.hpp"
#include "zip/zip_file.hpp"

namespace ziptest {
namespace {

using namespace test_support;

namespace fs = std::filesystem;
using attacks::LinkAttack;

// A file that cannot be opened reads as an empty string rather than raising an error, so a caller
// that must tell missing from empty has to check first, as Describe does.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The status is taken without following links, so a link is reported by its own target text, even
// a dangling one: a link f to ../outside/keep.txt gives "link:../outside/keep.txt", not
// "file:sentinel". An absent path and a failed query both give "nothing".
std::string Describe(const fs::path& path) {
  std::error_code ec;
  fs::file_status st = fs::symlink_status(path, ec);
  if (ec || !fs::exists(st)) return "nothing";
  if (fs::is_symlink(st)) return "link:" + fs::read_symlink(path).string();
  if (fs::is_directory(st)) return "dir";
  if (fs::is_regular_file(st)) return "file:" + ReadAll(path);
  return "other";
}

// Every path below `root` but those below `skip`, with what it holds.
std::map<std::string, std::string> Snapshot(const fs::path& root, const fs::path& skip) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    // The skipped folder is left out of the map as well as its contents. The recursion has to be
    // switched off before the loop's ++it, which would otherwise step into it.
    if (it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    // Keyed by path, the maps differ when something is added, removed, changed in content or
    // turned into another kind. Links to folders are recorded but not entered, which is the
    // iterator's default.
    out[it->path().string()] = Describe(it->path());
  }
  return out;
}

// Scratch with a sentinel tree: the target "out" lies between files and a folder "outside"
// that an escape would reach.
struct Sentinel {
  ScratchDirectory scratch;
  // Declared after scratch because its initializer uses it; members are initialized in order of
  // declaration.
  fs::path target = scratch.Path() / "out";
  Sentinel() {
    fs::create_directories(scratch.Path() / "outside/deeper");
    fs::create_directories(target);
    std::ofstream(scratch.Path() / "outside/keep.txt") << "sentinel";
    std::ofstream(scratch.Path() / "outside/deeper/keep.txt") << "sentinel";
    std::ofstream(scratch.Path() / "keep.txt") << "sentinel";
  }
  // Returns the exception's text, or "ok" when nothing was thrown. By default the archive lands
  // beside the target, where Snapshot sees it, so tests that compare snapshots erase p.zip from
  // the later one.
  std::string Extract(const std::vector<TestEntry>& entries, const std::string& archive = "p.zip") {
    std::string path = (scratch.Path() / archive).string();
    // The stream is a temporary that closes at the end of this statement, so the archive is
    // complete on disk before the extraction opens it.
    std::ofstream(path, std::ios::binary) << BuildArchive(entries).bytes;
    try {
      zip::TZipFile::ExtractZipFile(rtl::Utf8ToString(path), rtl::Utf8ToString(target.string()));
    } catch (const rtl::Exception& e) {
      return rtl::StringToUtf8(e.Message());
    }
    return "ok";
  }
};

class PosixLinkAttack : public testing::TestWithParam<LinkAttack> {};

TEST_P(PosixLinkAttack, EndsAsItMustAndLeavesTheOutsideAlone) {
  const LinkAttack& c = GetParam();
  Sentinel s;
  // Taken before Extract writes the archive, hence the one extra key erased from the later
  // snapshot.
  auto before = Snapshot(s.scratch.Path(), s.target);
  std::string message = s.Extract(c.entries());
  // A case with no message must succeed. With prefix set, only the start of the text is compared;
  // a message shorter than the prefix still fails, as substr then returns just what there is.
  if (c.message && c.prefix) {
    EXPECT_EQ(message.substr(0, std::string(c.message).size()), c.message) << message;
  } else if (c.message) {
    // On disk the engine's own texts stand; the full path is the system's.
    EXPECT_EQ(message, c.message);
  } else {
    EXPECT_EQ(message, "ok");
  }
  auto after = Snapshot(s.scratch.Path(), s.target);
  after.erase((s.scratch.Path() / "p.zip").string());
  EXPECT_EQ(after, before);
  // Without this table the outcome inside the target is left unchecked. With it, each path is
  // relative to the target and compared in Describe's notation, where "nothing" stands for a path
  // that must be absent.
  if (c.expected) {
    for (const auto& [path, what] : c.expected())
      EXPECT_EQ(Describe(s.target / path), what) << path;
  }
}

// The test framework needs these names to be unique within the suite and made of letters and
// digits, as they become part of the test names.
INSTANTIATE_TEST_SUITE_P(Archives, PosixLinkAttack, testing::ValuesIn(attacks::kLinkAttacks),
                         [](const testing::TestParamInfo<LinkAttack>& info) {
                           return std::string(info.param.name);
                         });

TEST(PosixWrite, ALinkAlreadyThereIsReplacedNotWrittenThrough) {
  Sentinel s;
  fs::create_symlink("../outside/keep.txt", s.target / "f");
  fs::create_symlink("../outside", s.target / "d");
  auto before = Snapshot(s.scratch.Path(), s.target);
  TestEntry dir = File("d", "");
  dir.externalAttributes = 0x10;
  EXPECT_EQ(s.Extract({File("f", "new")}), "ok");
  // "file:new" shows that the link itself gave way to a regular file. Had the write gone through
  // it, f would still be described as a link and outside/keep.txt would hold "new", which the
  // snapshots below would show.
  EXPECT_EQ(Describe(s.target / "f"), "file:new");
  auto after = Snapshot(s.scratch.Path(), s.target);
  after.erase((s.scratch.Path() / "p.zip").string());
  EXPECT_EQ(after, before);
}

TEST(PosixWrite, TheArchiveBeingReadIsNeverOverwritten) {
  Sentinel s;
  std::string bytes;
  // The archive lies inside the target, and an entry of its own name follows a sound one.
  std::string message = s.Extract(
      {File("a.txt", "a"), File("p.zip", std::string(1000, 'x')), File("b.txt", "b")}, "out/p.zip");
  std::string archive = (s.target / "p.zip").string();
  EXPECT_EQ(message, "Cannot create file \"" + archive + "\". It is the archive being extracted");
  // The entry before the refused one stays on disk: the failure does not undo earlier output.
  EXPECT_EQ(ReadAll(s.target / "a.txt"), "a");
  EXPECT_EQ(ReadAll(archive).substr(0, 4), "PK\x03\x04");
  // Overwriting would have left exactly 1000 bytes of 'x', so both the zip signature at the start
  // and a size above 1000 rule it out.
  EXPECT_GT(fs::file_size(archive), 1000u);
}

// The two paths differ in folder and name but lead to one file, so comparing path text could not
// find the clash. Writing to alias would destroy the archive while it is being read.
TEST(PosixWrite, AHardLinkToTheArchiveIsTheArchive) {
  Sentinel s;
  std::string path = (s.scratch.Path() / "p.zip").string();
  std::ofstream(path, std::ios::binary) << BuildArchive({File("alias", "overwritten")}).bytes;
  fs::create_hard_link(path, s.target / "alias");
  try {
    zip::TZipFile::ExtractZipFile(rtl::Utf8ToString(path), rtl::Utf8ToString(s.target.string()));
    // Without this failure the test would pass unnoticed when nothing is thrown, since the message
    // is checked only in the handler.
    ADD_FAILURE() << "extraction succeeded";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(rtl::StringToUtf8(e.Message()), "Cannot create file \"" +
                                                  (s.target / "alias").string() +
                                                  "\". It is the archive being extracted");
  }
  EXPECT_EQ(ReadAll(path).substr(0, 4), "PK\x03\x04");
}

TEST(PosixWrite, AFifoInTheTargetIsNotWrittenOrWaitedOn) {
  Sentinel s;
  ASSERT_EQ(::mkfifo((s.target / "pipe").c_str(), 0644), 0);
  // Without a reader the open fails at once (ENXIO); with one, the file is refused.
  EXPECT_EQ(s.Extract({File("pipe", "x")}), "Cannot create file \"" + (s.target / "pipe").string() +
                                                "\". No such device or address");
}

// One path that must be refused as an archive. make is a plain function pointer, so its lambdas
// cannot capture and get the scratch folder as an argument; reason is the text that follows the
// quoted path.
struct OpenCase {
  const char* name;
  std::string (*make)(const ScratchDirectory&);  // the archive's path
  const char* reason;
};
// Found by the test framework through argument lookup, so a failing case prints its name instead
// of the raw bytes of the struct.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

const OpenCase kOpenCases[] = {
    {"Fifo",
     [](const ScratchDirectory& s) {
       std::string p = s / "fifo.zip";
       ::mkfifo(p.c_str(), 0644);
       return p;
     },
     "Not a regular file"},
    {"CharacterDevice", [](const ScratchDirectory&) { return std::string("/dev/null"); },
     "Not a regular file"},
    {"Directory", [](const ScratchDirectory& s) { return s.Path().string(); }, "Is a directory"},
};

class PosixOpenArchive : public testing::TestWithParam<OpenCase> {};
TEST_P(PosixOpenArchive, OnlyARegularFileIsOpened) {
  ScratchDirectory scratch;
  std::string path = GetParam().make(scratch);
  try {
    zip::TZipFile::ExtractZipFile(rtl::Utf8ToString(path), rtl::Utf8ToString(scratch / "out"));
    ADD_FAILURE() << "extraction succeeded";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(rtl::StringToUtf8(e.Message()),
              "Cannot open file \"" + path + "\". " + GetParam().reason);
  }
}
INSTANTIATE_TEST_SUITE_P(Kinds, PosixOpenArchive, testing::ValuesIn(kOpenCases),
                         [](const testing::TestParamInfo<OpenCase>& info) {
                           return std::string(info.param.name);
                         });

// On disk an offset of 2^63 or more once reached pread, which refuses it.
TEST(PosixRead, Zip64OffsetsPastTheEndAreReadErrors) {
  // 2^63 is the first value that turns negative as a signed 64-bit offset, and 2^64 - 1 wraps to
  // zero when one is added. 2^40 is a valid signed offset that merely lies far beyond this small
  // file. All must end in the same message.
  for (uint64_t value : {uint64_t{1} << 63, ~uint64_t{0}, uint64_t{1} << 40}) {
    ScratchDirectory scratch;
    std::string path = scratch / "p.zip";
    std::ofstream(path, std::ios::binary) << Zip64LocalOffset(value);
    try {
      zip::TZipFile::ExtractZipFile(rtl::Utf8ToString(path), rtl::Utf8ToString(scratch / "out"));
      ADD_FAILURE() << value;
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(rtl::StringToUtf8(e.Message()), "Error reading zip file") << value;
    }
  }
}

TEST(PosixDirectories, DeepPathIsMadeWholeAndOneTooLongFailsAtOnce) {
  ScratchDirectory scratch;
  posix::PosixFileSystem fileSystem;
  std::string deep = scratch.Path().string();
  while (deep.size() < PATH_MAX - 100) deep += "/a";
  // The path grows by two characters until it is at least PATH_MAX - 100 long. With a PATH_MAX of
  // 4096 it stops at 3996 or 3997, near the limit but still usable, with well over a thousand
  // levels to make.
  fileSystem.ForceDirectories(rtl::Utf8ToString(deep));
  EXPECT_TRUE(fileSystem.DirectoryExists(rtl::Utf8ToString(deep)));
  fileSystem.ForceDirectories(rtl::Utf8ToString(deep));  // already there

  // PATH_MAX counts the terminating NUL, so a path of that many characters is already one too
  // long.
  std::string tooLong = scratch.Path().string();
  while (tooLong.size() < PATH_MAX) tooLong += "/b";
  try {
    fileSystem.ForceDirectories(rtl::Utf8ToString(tooLong));
    ADD_FAILURE() << "made";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(rtl::StringToUtf8(e.Message()),
              "Cannot create directory \"" + tooLong + "\". File name too long");
  }
  // The levels are named b here, unlike the a of the first half, so the absence of the first one
  // proves that the call failed before making any part of the path.
  EXPECT_FALSE(fs::exists(scratch.Path() / "b"));
}

TEST(PosixDirectories, DotDotAndSlashesAlongTheWay) {
  ScratchDirectory scratch;
  posix::PosixFileSystem fileSystem;
  // Both kinds of slash separate names here. The walk makes x, then x/y, goes back to x for "..",
  // and then makes x/z and x/z/w; the doubled and trailing slashes add no level.
  fileSystem.ForceDirectories(rtl::Utf8ToString(scratch / "x\\y\\..\\z//w\\"));
  EXPECT_TRUE(fs::is_directory(scratch.Path() / "x/z/w"));
  // x/y exists although the final path does not pass through it: ".." is taken as a step after y
  // is made, not cancelled against y beforehand.
  EXPECT_TRUE(fs::is_directory(scratch.Path() / "x/y"));
}

}  // namespace
}  // namespace ziptest
