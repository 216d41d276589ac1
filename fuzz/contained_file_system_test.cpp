// The fuzzing file system's guard: writes inside the target directory work as on a disk,
// writes that would land outside it (by text or through the links made so far) abort.
#include "fuzz/contained_file_system.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "rtl/exception.hpp"

namespace fuzz {
namespace {

// Large enough that only the test that fills it on purpose reaches it: the thread test, for
// example, writes 160 bytes.
constexpr uint64_t kCap = 1000;

struct FsFixture : ::testing::Test {
  ContainedFileSystem fs{u"archive.zip", nullptr, 0, u"target", kCap};
  // The target has to exist before any file is made, because creating a file does not create its
  // parent directories.
  void SetUp() override { fs.ForceDirectories(u"target"); }
  // Takes one file through create, write and close. The content is a run of one letter, so tests
  // using this helper can tell files apart only by size.
  void Write(const rtl::String& path, size_t bytes) {
    std::string data(bytes, 'x');
    auto file = fs.CreateOutputFile(path);
    file->Write(data.data(), data.size());
    file->Close();
  }
};

struct PathCase {
  const char* name;
  const char16_t* path;
};
// GoogleTest finds this by its name and argument types, and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

struct EscapeTest : FsFixture, ::testing::WithParamInterface<PathCase> {};

// Paths start from the root that holds target. In deep_parent the first ".." undoes a, the second
// undoes target and the third climbs above the root.
constexpr PathCase kEscapes[] = {
    {"parent", u"target\\..\\x"},
    {"sibling", u"other\\x"},
    {"current_directory", u"x"},
    {"deep_parent", u"target\\a\\..\\..\\..\\x"},
    {"slash_parent", u"target/../x"},
    {"rooted", u"\\x"},
    {"drive", u"C:\\x"},
    {"drive_relative", u"C:x"},
    {"extended_length", u"\\\\?\\C:\\x"},
};

TEST_P(EscapeTest, CreateFileAborts) {
  EXPECT_DEATH(fs.CreateOutputFile(GetParam().path), "CONTAINMENT");
}
TEST_P(EscapeTest, ForceDirectoriesAborts) {
  EXPECT_DEATH(fs.ForceDirectories(rtl::String(GetParam().path) + u"\\d"), "CONTAINMENT");
}
// The link sits in target, so the added "..\" leads back to the root. The parent case becomes
// "..\target\..\x", which ends at x beside target.
TEST_P(EscapeTest, LinkToItAborts) {
  // The same text read from the link's own directory, one level down.
  EXPECT_DEATH(fs.CreateLink(u"target\\l", rtl::String(u"..\\") + GetParam().path, false),
               "CONTAINMENT");
}
// The case name becomes part of the test's name, so it must be unique in the table and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Paths, EscapeTest, ::testing::ValuesIn(kEscapes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FsFixture, PathsInsideAreOneTreeWithoutCase) {
  fs.ForceDirectories(u"target\\a\\b");
  Write(u"target\\a\\..\\x", 3);
  Write(u"TARGET/A/./B/y", 4);
  EXPECT_EQ(fs.SizeOf(u"target\\x"), 3u);
  EXPECT_EQ(fs.SizeOf(u"target\\a\\b\\Y"), 4u);
  Write(u"target\\x", 1);  // rewritten, not appended
  EXPECT_EQ(fs.SizeOf(u"target\\x"), 1u);
  // The counter adds up what was written, not what is stored: 3 + 4 + 1 = 8, though the two files
  // now hold 1 + 4 = 5 bytes.
  EXPECT_EQ(fs.BytesWritten(), 8u);
}

TEST_F(FsFixture, WritesGoWhereLinksLead) {
  fs.ForceDirectories(u"target\\d");
  fs.CreateLink(u"target\\l", u"d", true);
  Write(u"target\\l\\f", 5);
  EXPECT_EQ(fs.SizeOf(u"target\\d\\f"), 5u);
  // KindOf reports the link itself, while DirectoryExists follows it to d.
  EXPECT_EQ(fs.KindOf(u"target\\l"), ContainedFileSystem::Kind::Link);
  EXPECT_TRUE(fs.DirectoryExists(u"target\\l"));
}

TEST_F(FsFixture, LinkThatLeadsOutOnlyAfterAnotherLinkAborts) {
  // On POSIX "s\.." climbs from where s leads (the target itself), so it leaves the target.
  fs.CreateLink(u"target\\s", u"..\\target", true);
  EXPECT_DEATH(fs.CreateLink(u"target\\c", u"s\\..", true), "CONTAINMENT");
}

TEST_F(FsFixture, WriteThroughLinkRedirectedByALaterLinkAborts) {
  // l is harmless when made; m, made later, turns l's "m\.." into the parent of the target.
  fs.CreateLink(u"target\\l", u"m\\..", true);
  // With m leading to target itself, "m\.." is now the root, so l\f would land beside target.
  // Checking a link only when it is made cannot catch this; the path must be resolved again at
  // each write.
  fs.CreateLink(u"target\\m", u".", true);
  EXPECT_DEATH(fs.CreateOutputFile(u"target\\l\\f"), "CONTAINMENT");
}

TEST_F(FsFixture, LinkLoopIsAnErrorNotAnEscape) {
  fs.CreateLink(u"target\\a", u"b", false);
  fs.CreateLink(u"target\\b", u"a", false);
  // The path goes on past a, so the link has to be followed. A file created at target\a itself
  // would replace the link and never meet the loop.
  EXPECT_THROW(fs.CreateOutputFile(u"target\\a\\x"), rtl::Exception);
}

TEST_F(FsFixture, AFileAtALinksPathReplacesTheLink) {
  Write(u"target\\victim", 3);
  fs.CreateLink(u"target\\l", u"victim", false);
  Write(u"target\\l", 5);
  EXPECT_EQ(fs.KindOf(u"target\\l"), ContainedFileSystem::Kind::File);
  EXPECT_EQ(fs.SizeOf(u"target\\l"), 5u);
  EXPECT_EQ(fs.SizeOf(u"target\\victim"), 3u);
}

TEST_F(FsFixture, WithLinksLastAnyWriteAfterALinkAborts) {
  fs.RequireLinksLast();
  fs.ForceDirectories(u"target\\d");
  Write(u"target\\d\\f", 1);
  fs.CreateLink(u"target\\l", u"d", true);
  fs.CreateLink(u"target\\m", u"d\\f", false);  // links after links are fine
  // Each death statement runs in a child process, so its effects are lost here and all four start
  // from the same tree, with the links in place.
  EXPECT_DEATH(Write(u"target\\g", 1), "CONTRACT");
  EXPECT_DEATH(fs.ForceDirectories(u"target\\e"), "CONTRACT");
  EXPECT_DEATH(fs.SetFileTimes(u"target\\d\\f", {2024, 1, 1, 0, 0, 0}), "CONTRACT");
  EXPECT_DEATH(fs.SetAttributes(u"target\\d\\f", 0x20), "CONTRACT");
}

TEST_F(FsFixture, FailuresCarryTheirText) {
  try {
    fs.CreateOutputFile(u"target\\missing\\f");
    // Reached only if nothing was thrown.
    FAIL();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(
        e.Message(),
        u"Cannot create file \"target\\missing\\f\". The system cannot find the path specified.");
  }
  // Three more refusals: a directory where the file should go, a file in the middle of a directory
  // path, and an archive name other than the one given at construction.
  fs.ForceDirectories(u"target\\d");
  EXPECT_THROW(fs.CreateOutputFile(u"target\\d"), rtl::Exception);
  Write(u"target\\f", 1);
  EXPECT_THROW(fs.ForceDirectories(u"target\\f\\sub"), rtl::Exception);
  EXPECT_THROW(fs.OpenArchive(u"other.zip"), rtl::Exception);
}

TEST_F(FsFixture, WritingPastTheCapThrows) {
  Write(u"target\\a", kCap - 10);
  auto file = fs.CreateOutputFile(u"target\\b");
  // 990 + 10 lands exactly on the cap, which is still allowed. The next byte is refused and not
  // counted, so the total stays at 1000.
  file->Write("0123456789", 10);
  EXPECT_THROW(file->Write("x", 1), rtl::Exception);
  EXPECT_EQ(fs.BytesWritten(), kCap);
}

TEST_F(FsFixture, BrokenCallsAbort) {
  Write(u"target\\f", 1);
  EXPECT_DEATH(fs.SetAttributes(u"target\\f", 0x08), "CONTRACT");
  EXPECT_DEATH(fs.SetFileTimes(u"target\\f", {1980, 2, 30, 0, 0, 0}), "CONTRACT");
  // The date is valid here, so only the path can cause the abort.
  EXPECT_DEATH(fs.SetFileTimes(u"target\\..\\x", {1980, 1, 1, 0, 0, 0}), "CONTAINMENT");
  // 2024 is a leap year, so 29 February is accepted where 30 February was not.
  fs.SetFileTimes(u"target\\f", {2024, 2, 29, 23, 59, 58});
  fs.SetAttributes(u"target\\f", 0x21);
}

// The tree the differential target compares: what differs between two extractions shows,
// content, times and attributes included.
TEST(ContainedTree, ShowsContentTimesAttributesAndLinks) {
  // Each call builds its own file system, so two trees can differ only through the arguments.
  auto tree = [](const std::string& content, int second, uint8_t attributes) {
    ContainedFileSystem fs{u"archive.zip", nullptr, 0, u"target", kCap};
    fs.ForceDirectories(u"target\\d");
    auto file = fs.CreateOutputFile(u"target\\d\\f");
    file->Write(content.data(), content.size());
    file->Close();
    fs.SetFileTimes(u"target\\d\\f", {2024, 1, 1, 0, 0, second});
    fs.SetAttributes(u"target\\d\\f", attributes);
    fs.CreateLink(u"target\\l", u"d\\f", false);
    return fs.Tree();
  };
  const std::string base = tree("abc", 2, 0x20);
  EXPECT_EQ(base, tree("abc", 2, 0x20));
  // Same length as the base, so only the content digest can show the difference.
  EXPECT_NE(base, tree("abd", 2, 0x20));
  EXPECT_NE(base, tree("abcd", 2, 0x20));
  EXPECT_NE(base, tree("abc", 4, 0x20));
  EXPECT_NE(base, tree("abc", 2, 0x21));
  // The space after 3 ends the number, so a size such as 30 would not match.
  EXPECT_NE(base.find("target\\d\\f file 3 "), std::string::npos) << base;
  // The link's target is shown as it was given, not resolved to target\d\f.
  EXPECT_NE(base.find("target\\l link -> d\\f"), std::string::npos) << base;
}

// Files written on several threads at once, as the engine's workers write them.
TEST_F(FsFixture, FilesWrittenOnSeveralThreadsAtOnce) {
  fs.AllowConcurrentFiles();
  ASSERT_TRUE(fs.ConcurrentFiles());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      // Each thread has its own range of names, 0 to 19, 100 to 119 and so on up to 319, so no two
      // write the same file. In all, 4 * 20 files of 2 bytes make 160.
      for (int i = 0; i < 20; ++i)
        Write(u"target\\t" + rtl::Utf8ToString(std::to_string(t * 100 + i)), 2);
    });
  }
  // The totals are read only after every writer has finished.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(fs.BytesWritten(), 160u);
  EXPECT_EQ(fs.SizeOf(u"target\\t319"), 2u);
}

}  // namespace
}  // namespace fuzz
