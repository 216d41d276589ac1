// A full file system fails the extraction on the first entry that does not fit in archive
// order, with the same text and the same files left whatever the workers: kelbrin-unzip on a
// tmpfs of a fixed size (no space left) and of a fixed number of inodes (no file left), with 1,
// 2 and 4 workers. Mounting needs root (CI runs as root); without it the test fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/entries.hpp"
#include "support/scratch_directory.hpp"
#include "support/zip_writer.hpp"
#include "unzip_command.hpp"

namespace ziptest {
namespace {

using namespace test_support;
namespace fs = std::filesystem;

constexpr size_t kMiB = size_t{1} << 20;

struct FullDiskCase {
  const char* name;
  const char* mountOptions;
  std::vector<std::pair<std::string, size_t>> files;  // name, size, in archive order
  const char* failing;  // the first that does not fit in archive order
  const char* systemText;
};
void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

const FullDiskCase kCases[] = {
    // 15 + 4 MiB fit in 21 MiB, a second 4 MiB does not; written largest first, the later
    // entries would take the room of the first.
    {"NoSpaceLeft",
     "size=21m",
     {{"e0.bin", 15 * kMiB},
      {"e1.bin", 4 * kMiB},
      {"e2.bin", 4 * kMiB},
      {"e3.bin", 4 * kMiB},
      {"e4.bin", 4 * kMiB}},
     "e2.bin",
     "No space left on device"},
    // The root and five files; later entries are larger, so workers take them first.
    {"NoInodeLeft",
     "size=64m,nr_inodes=6",
     {{"f0.bin", 1000},
      {"f1.bin", 2000},
      {"f2.bin", 3000},
      {"f3.bin", 70000},
      {"f4.bin", 80000},
      {"f5.bin", 90000},
      {"f6.bin", 100000},
      {"f7.bin", 110000},
      {"f8.bin", 120000}},
     "f5.bin",
     "No space left on device"},
};

// A file system of its own below `folder`, unmounted when it goes.
class Tmpfs {
 public:
  Tmpfs(const std::string& folder, const std::string& options) : folder_(folder) {
    fs::create_directories(folder);
    mounted_ =
        std::system(("mount -t tmpfs -o " + options + " kelbrin-test " + Quote(folder)).c_str()) ==
        0;
  }
  ~Tmpfs() {
    if (mounted_) std::system(("umount " + Quote(folder_)).c_str());
  }
  bool Mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_;
};

struct Outcome {
  int exitCode;
  std::string lastLine;
  std::set<std::string> files;  // left in the target
};

Outcome Extract(const ScratchDirectory& scratch, const FullDiskCase& c, unsigned workers) {
  const std::string target = scratch / ("mnt" + std::to_string(workers));
  Tmpfs tmpfs(target, c.mountOptions);
  EXPECT_TRUE(tmpfs.Mounted()) << "mounting a tmpfs needs root";
  const CommandResult r =
      RunUnzip(scratch.Text(), "env KELBRIN_UNZIP_WORKERS=" + std::to_string(workers),
               "p.zip " + Quote(target), scratch / "stderr.txt");
  Outcome outcome{r.exitCode, r.lastLine, {}};
  // Named without the folder, which differs from run to run.
  const size_t at = outcome.lastLine.find(target);
  if (at != std::string::npos) outcome.lastLine.replace(at, target.size(), "TARGET");
  for (const fs::directory_entry& e : fs::directory_iterator(target))
    outcome.files.insert(e.path().filename());
  return outcome;
}

class UnzipFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(UnzipFullDisk, NamesTheFirstEntryThatDoesNotFit) {
  const FullDiskCase& c = GetParam();
  ScratchDirectory scratch;
  std::vector<TestEntry> entries;
  for (const auto& [name, size] : c.files) {
    TestEntry e = File(name, std::string(size, 'z'));
    e.method = kDeflated;
    entries.push_back(e);
  }
  { std::ofstream(scratch / "p.zip", std::ios::binary) << BuildArchive(entries).bytes; }
  std::set<std::string> expectedFiles;
  for (const auto& [name, size] : c.files) {
    expectedFiles.insert(name);
    if (name == c.failing) break;
  }
  const std::string expected = std::string("Cannot ") +
                               (c.name == std::string("NoInodeLeft") ? "create" : "write") +
                               " file \"TARGET/" + c.failing + "\". " + c.systemText;
  for (unsigned workers : {1u, 2u, 4u}) {
    SCOPED_TRACE(workers);
    const Outcome outcome = Extract(scratch, c, workers);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.lastLine, expected);
    // Entries after the failing one are not left behind (the failing one may have no file).
    std::set<std::string> allowed = expectedFiles;
    std::set<std::string> required = expectedFiles;
    required.erase(c.failing);
    EXPECT_TRUE(std::includes(outcome.files.begin(), outcome.files.end(), required.begin(),
                              required.end()));
    EXPECT_TRUE(
        std::includes(allowed.begin(), allowed.end(), outcome.files.begin(), outcome.files.end()))
        << outcome.files.size() << " files left";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnzipFullDisk, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FullDiskCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace ziptest
