// Files written by worker threads: the same folder as the walk on one thread leaves, the
// failure of the earliest entry whatever finishes first, and progress on the calling thread.
#include <gtest/gtest.h>

#include <thread>

#include "rtl/exception.hpp"
#include "support/locked_file_system.hpp"
#include "support/recording_file_system.hpp"
#include "support/zip_writer.hpp"
#include "zip/extraction.hpp"

namespace ziptest {
namespace {

using test_support::BuildArchive;
using test_support::LockedFileSystem;
using test_support::RecordingFileSystem;
using test_support::TestEntry;
using Entries = std::vector<TestEntry>;

// The default method is deflate; folders and links pass 0 so that their content is stored.
TestEntry File(std::string name, std::string content, uint16_t method = 8) {
  TestEntry e;
  e.name = std::move(name);
  e.content = std::move(content);
  e.method = method;
  return e;
}

TestEntry Directory(std::string name) {
  TestEntry e = File(std::move(name), "", 0);
  e.externalAttributes = 0x10;
  return e;
}

TestEntry Link(std::string name, std::string target) {
  TestEntry e = File(std::move(name), std::move(target), 0);
  e.externalAttributes = 0x40;
  return e;
}

// Content that deflate shrinks a little, different for each seed.
std::string Filler(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  // The arithmetic wraps around in 32 bits. Equal size and seed give equal bytes, so a test can
  // compute the expected content again. The letters 'a' to 'p' carry four bits each, so deflate
  // can save about half at most. Seed 0 starts with x = 1, and its first letter is 'g'.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>('a' + (x >> 16) % 16);
  }
  return s;
}

// An empty failure means that the extraction ended normally. The caller creates the object and
// passes it in, so it can prepare fs, for instance with refuseCreate, before the run.
struct Outcome {
  RecordingFileSystem fs;
  std::optional<std::string> failure;
};

void Extract(Outcome& out, const std::string& bytes, unsigned workers,
             const zip::ProgressReporting& progress = {}) {
  out.fs.AddArchive(u"p.zip", bytes);
  // During the run the file system is reached through this wrapper, as several threads may call
  // it. The tests read out.fs directly, but after this function has returned.
  LockedFileSystem locked(out.fs);
  try {
    std::unique_ptr<zip::IArchive> archive = locked.OpenArchive(u"p.zip");
    zip::ExtractArchive(*archive, locked, u"out", progress, workers);
  } catch (const rtl::Exception& e) {
    out.failure = rtl::StringToUtf8(e.Message());
  }
}

// A package of every kind of entry, with sizes from nothing to several blocks, a file written
// twice, a folder whose entry comes after its files, and links.
TestEntry BadCrcLast() {
  TestEntry e = File("last", "content of the last entry");
  // The wrong CRC stands in both headers, so the entry fails whichever of the two is compared.
  e.localCrc = e.centralCrc = 7;
  return e;
}

std::string MixedPackage() {
  Entries entries;
  for (uint32_t i = 0; i < 40; ++i) {
    // Every seventh file is empty, and every third is 40 times larger: i = 33 gives 5 * 97 * 34 *
    // 40 = 659600 bytes, while i = 1 gives 194. Every fifth is stored, the others deflated.
    const size_t size = (i % 7) * 97 * (i + 1) * (i % 3 == 0 ? 40 : 1);
    entries.push_back(File("d" + std::to_string(i % 4) + "/f" + std::to_string(i), Filler(size, i),
                           i % 5 ? 8 : 0));
  }
  // The later "twice" has six bytes and could be finished long before these 300000, yet it must be
  // the one that remains.
  entries.push_back(File("twice", Filler(300000, 1)));
  entries.push_back(File("d1/late", "x"));
  entries.push_back(Directory("d1/"));
  entries.push_back(File("TWICE", "upper case"));  // another file on POSIX, the same on Windows
  entries.push_back(File("twice", "second"));
  entries.push_back(Link("to-d2", "d2"));
  entries.push_back(File("d3/sub/deep", Filler(600000, 7)));
  entries.push_back(Directory("d3/sub/"));
  return BuildArchive(entries).bytes;
}

TEST(ExtractionWorkers, LeaveTheSameFolderAsOneThread) {
  const std::string bytes = MixedPackage();
  Outcome one;
  Extract(one, bytes, 1);
  // The text after << is evaluated only when the assertion fails, so failure holds a value
  // whenever it is dereferenced here.
  ASSERT_FALSE(one.failure) << *one.failure;
  for (unsigned workers : {2u, 4u}) {
    // Thread timing differs from run to run, so each number of workers is tried three times.
    for (int round = 0; round < 3; ++round) {
      Outcome many;
      Extract(many, bytes, workers);
      ASSERT_FALSE(many.failure) << *many.failure;
      // Equal counts, together with finding each path of the single-threaded run below, rule out
      // extra nodes as well as missing ones.
      ASSERT_EQ(many.fs.nodes.size(), one.fs.nodes.size());
      for (const auto& [path, node] : one.fs.nodes) {
        const RecordingFileSystem::Node* other = many.fs.Find(path);
        ASSERT_NE(other, nullptr) << rtl::StringToUtf8(path);
        EXPECT_EQ(other->kind, node.kind) << rtl::StringToUtf8(path);
        EXPECT_EQ(other->content, node.content) << rtl::StringToUtf8(path);
        EXPECT_EQ(other->time.has_value(), node.time.has_value()) << rtl::StringToUtf8(path);
        EXPECT_EQ(other->attributes, node.attributes) << rtl::StringToUtf8(path);
        EXPECT_EQ(other->linkTarget, node.linkTarget) << rtl::StringToUtf8(path);
      }
      EXPECT_EQ(many.fs.Find(u"out\\twice")->content, "second");
      // Links are made after every file.
      EXPECT_EQ(many.fs.writes.back(), "link out\\to-d2");
    }
  }
}

// Files that alternate between two deep folders, each name written several times, and then a
// folder entry above some of them: every pending name is found at any depth, so the last entry
// of each name wins.
TEST(ExtractionWorkers, FindPendingFilesAtAnyDepth) {
  // 400 levels, 800 characters before the file's own folder.
  std::string deep;
  for (int i = 0; i < 400; ++i) deep += "d/";
  Entries entries;
  for (uint32_t i = 0; i < 60; ++i) {
    const std::string folder = deep + (i % 2 ? "x/" : "y/");
    // i % 2 and i % 20 have the same parity, so odd names land in x and even ones in y. Each of
    // the 20 names is written three times: "x/19" by i = 19, 39 and 59, so the content made with
    // seed 59 must remain.
    entries.push_back(File(folder + std::to_string(i % 20), Filler(70000 + i, i)));
  }
  entries.push_back(File(deep + "x/1", "last of x/1"));
  entries.push_back(File(deep + "y/0", "last of y/0"));
  entries.push_back(Directory(deep + "x/"));
  const std::string bytes = BuildArchive(entries).bytes;
  for (unsigned workers : {1u, 4u}) {
    Outcome many;
    Extract(many, bytes, workers);
    ASSERT_FALSE(many.failure) << *many.failure;
    std::string slashes = deep;
    // Names in the package use slashes, while the file system is asked for paths with backslashes.
    for (char& c : slashes)
      if (c == '/') c = '\\';
    const rtl::String base = u"out\\" + rtl::Utf8ToString(slashes);
    ASSERT_NE(many.fs.Find(base + u"x\\1"), nullptr);
    EXPECT_EQ(many.fs.Find(base + u"x\\1")->content, "last of x/1");
    EXPECT_EQ(many.fs.Find(base + u"y\\0")->content, "last of y/0");
    EXPECT_EQ(many.fs.Find(base + u"x\\19")->content, Filler(70000 + 59, 59));
  }
}

// More entries than the walk hands on at once: it waits for them batch by batch.
TEST(ExtractionWorkers, WriteEveryEntryOfALargePackage) {
  Entries entries;
  for (uint32_t i = 0; i < 9000; ++i)
    entries.push_back(
        File("d" + std::to_string(i % 13) + "/" + std::to_string(i), std::to_string(i), 0));
  // The single bad entry comes last. The extraction has to report it, and the 9000 files before it
  // must all be there, since a failure does not remove what was written.
  entries.push_back(BadCrcLast());
  const std::string bytes = BuildArchive(entries).bytes;
  Outcome out;
  Extract(out, bytes, 2);
  ASSERT_TRUE(out.failure);
  EXPECT_EQ(*out.failure, "Error reading zip file");
  for (uint32_t i = 0; i < 9000; ++i) {
    const RecordingFileSystem::Node* node =
        out.fs.Find(u"out\\d" + rtl::Utf8ToString(std::to_string(i % 13)) + u"\\" +
                    rtl::Utf8ToString(std::to_string(i)));
    ASSERT_NE(node, nullptr) << i;
    // Each file holds its own number, so content that ended up under another entry's name would
    // show.
    EXPECT_EQ(node->content, std::to_string(i));
  }
}

// message is compared as a prefix of the actual text, and an empty refuse means that every file
// may be created.
struct FailureCase {
  const char* name;
  Entries entries;
  std::string refuse;  // an entry path that cannot be created
  std::string message;
};

TestEntry BadCrc(std::string name, std::string content) {
  TestEntry e = File(std::move(name), std::move(content));
  e.localCrc = e.centralCrc = 7;
  return e;
}

TestEntry Encrypted(std::string name, std::string content) {
  TestEntry e = File(std::move(name), std::move(content), 0);
  e.flags = 1;
  return e;
}

std::vector<FailureCase> FailureCases() {
  // Three MiB take far longer to write than the few bytes of the other entries, so the order in
  // which files finish can differ from the order in the package.
  const std::string large = Filler(3 << 20, 3);
  return {
      // The large entry is written first and fails first; the small one before it counts.
      {"SmallBadEntryBeforeLargeBadOne",
       {File("a", "ok"), BadCrc("b", "small"), Encrypted("c", large)},
       "",
       "Error reading zip file"},
      {"LargeBadEntryBeforeSmallBadOne",
       {BadCrc("a", large), Encrypted("b", "small")},
       "",
       "Error reading zip file"},
      {"FileThatCannotBeCreatedBeforeLargeBadOne",
       {File("a", "1"), File("b", "2"), BadCrc("c", large)},
       "out\\b",
       "Cannot create file \"out\\b\". Refused"},
      // Steps of the walk itself that meet a file still being written.
      {"FolderWhereAFileIs",
       {File("a", large), File("a/b", "2")},
       "",
       "Cannot create directory \"out\\a\". File exists"},
      {"FolderEntryWhereAFileIs",
       {File("a", large), Directory("a/")},
       "",
       "Cannot create directory \"out\\a\". File exists"},
      {"WalkFailsAfterABadLargeEntry",
       {BadCrc("a", large), File("../up", "x")},
       "",
       "Error reading zip file"},
      {"WalkFailsBeforeABadLargeEntry",
       {File("../up", "x"), BadCrc("a", large)},
       "",
       "Entry path leaves the target directory: "},
  };
}

// One worker runs the same cases, which ties the threaded runs to the failure that the plain walk
// reports.
class ExtractionWorkersFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ExtractionWorkersFailure, IsTheOneOfTheEarliestEntry) {
  const FailureCase& c = GetParam();
  const std::string bytes = BuildArchive(c.entries).bytes;
  for (unsigned workers : {1u, 2u, 4u}) {
    Outcome out;
    // Has to be set before Extract, which starts and finishes the whole run.
    if (!c.refuse.empty()) out.fs.refuseCreate.insert(rtl::Utf8ToString(c.refuse));
    Extract(out, bytes, workers);
    ASSERT_TRUE(out.failure) << workers << " workers";
    EXPECT_EQ(out.failure->substr(0, c.message.size()), c.message)
        << workers << " workers: " << *out.failure;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtractionWorkersFailure, testing::ValuesIn(FailureCases()),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ExtractionWorkers, ReportProgressOnTheCallingThreadFromZeroToTheTotals) {
  const std::string bytes = MixedPackage();
  std::vector<zip::ExtractionProgress> reports;
  bool elsewhere = false;
  const std::thread::id caller = std::this_thread::get_id();
  zip::ProgressReporting progress;
  // The tests need several reports from a short run: at least two here, three in the test below.
  progress.intervalMs = 0;
  progress.OnProgress = [&](const zip::ExtractionProgress& p) {
    if (std::this_thread::get_id() != caller) elsewhere = true;
    reports.push_back(p);
  };
  Outcome out;
  Extract(out, bytes, 2, progress);
  ASSERT_FALSE(out.failure) << *out.failure;
  EXPECT_FALSE(elsewhere);
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.front().contentDone, 0u);
  EXPECT_EQ(reports.front().entriesDone, 0u);
  EXPECT_EQ(reports.back().contentDone, reports.back().contentTotal);
  EXPECT_EQ(reports.back().entriesDone, reports.back().entriesTotal);
  // Neither count may ever fall, and two reports in a row must differ in something, so a report
  // without news is an error too.
  for (size_t i = 1; i < reports.size(); ++i) {
    EXPECT_GE(reports[i].contentDone, reports[i - 1].contentDone);
    EXPECT_GE(reports[i].entriesDone, reports[i - 1].entriesDone);
    EXPECT_NE(reports[i], reports[i - 1]);
  }
}

// The window's handler may end the extraction by throwing: the workers stop and it passes out.
TEST(ExtractionWorkers, AHandlerThatThrowsEndsTheExtraction) {
  // Unrelated to rtl::Exception, so the test shows that a foreign type comes out unchanged and is
  // not turned into an archive error.
  struct Stop {};
  const std::string bytes = MixedPackage();
  zip::ProgressReporting progress;
  progress.intervalMs = 0;
  int calls = 0;
  progress.OnProgress = [&](const zip::ExtractionProgress&) {
    // Throws at the third report and not the first, when the extraction is already under way.
    if (++calls == 3) throw Stop{};
  };
  Outcome out;
  out.fs.AddArchive(u"p.zip", bytes);
  LockedFileSystem locked(out.fs);
  // Declared after locked and out, so it is destroyed before the file systems it was opened from.
  std::unique_ptr<zip::IArchive> archive = locked.OpenArchive(u"p.zip");
  EXPECT_THROW(zip::ExtractArchive(*archive, locked, u"out", progress, 2), Stop);
}

}  // namespace
}  // namespace ziptest
