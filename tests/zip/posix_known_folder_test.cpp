// The POSIX file system remembers the folder it made last and the local time it converted last,
// and creates new files without asking first: where a memory or that shortcut could lie, the
// results must be those of a full walk, a fresh conversion and the careful open of an existing
// name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/unique_fd.hpp"
#include "platform/posix/zip_file_system.hpp"
#include "rtl/exception.hpp"
#include "support/entries.hpp"
#include "support/scratch_directory.hpp"
#include "zip/zip_file.hpp"

namespace ziptest {
namespace {

using namespace test_support;

namespace fs = std::filesystem;

rtl::String S(const fs::path& path) { return rtl::Utf8ToString(path.string()); }

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The failure's text, or "ok".
std::string Outcome(const std::function<void()>& step) {
  try {
    step();
  } catch (const rtl::Exception& e) {
    return rtl::StringToUtf8(e.Message());
  }
  return "ok";
}

void WriteFile(posix::PosixFileSystem& fileSystem, const fs::path& path,
               const std::string& content) {
  auto file = fileSystem.CreateOutputFile(S(path));
  file->Write(content.data(), content.size());
  file->Close();
}

// A folder is forced, something is removed, renamed or replaced, and a folder at or below the
// first is forced again: the second must land where a walk from the start would put it.
struct ChangeCase {
  const char* name;
  const char* first;  // below "out"
  std::function<void(posix::PosixFileSystem&, const fs::path& root)> change;
  const char* second;
  const char* made;     // what must be a real folder afterwards, below the scratch root
  const char* notMade;  // where nothing may appear, below the scratch root; null when none
  const char* failure;  // the second force's text with "<root>" for the scratch root; null: ok
};
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

const ChangeCase kChanges[] = {
    {"RemovedByRemoveEmptyDirectory", "a/b",
     [](posix::PosixFileSystem& f, const fs::path& root) {
       f.RemoveEmptyDirectory(S(root / "out/a/b"));
     },
     "a/b", "out/a/b", nullptr, nullptr},
    {"ParentsRemovedThenAChildForced", "a/b",
     [](posix::PosixFileSystem& f, const fs::path& root) {
       f.RemoveEmptyDirectory(S(root / "out/a/b"));
       f.RemoveEmptyDirectory(S(root / "out/a"));
     },
     "a/b/c", "out/a/b/c", nullptr, nullptr},
    {"RenamedAway", "a/b",
     [](posix::PosixFileSystem& f, const fs::path& root) {
       f.Rename(S(root / "out/a"), S(root / "out/z"), u"z");
     },
     "a/b/c", "out/a/b/c", "out/z/b/c", nullptr},
    {"MovedAside", "a/b",
     [](posix::PosixFileSystem& f, const fs::path& root) {
       f.MoveAside(S(root / "out/a"), S(root / "out/z"));
     },
     "a/b/c", "out/a/b/c", "out/z/b/c", nullptr},
    // The first folder was reached through a link that is then deleted: a real folder replaces it.
    {"LinkDeleted", "l/a",
     [](posix::PosixFileSystem& f, const fs::path& root) { f.DeleteEntry(S(root / "out/l")); },
     "l/a/b", "out/l/a/b", "elsewhere/a/b", nullptr},
    {"LinkReplacedByALink", "l/a",
     [](posix::PosixFileSystem& f, const fs::path& root) {
       f.CreateLink(S(root / "out/l"), u"../other", true);
     },
     "l/a/b", "other/a/b", "elsewhere/a/b", nullptr},
    // A file entry replaces the link: the folder below it fails as a walk would find it.
    {"LinkReplacedByAFile", "l/a",
     [](posix::PosixFileSystem& f, const fs::path& root) { WriteFile(f, root / "out/l", "file"); },
     "l/a/b", nullptr, "elsewhere/a/b", "Cannot create directory \"<root>/out/l\". File exists"},
    {"LinkReplacedByAFileThenASibling", "l/a",
     [](posix::PosixFileSystem& f, const fs::path& root) { WriteFile(f, root / "out/l", "file"); },
     "l/c", nullptr, "elsewhere/c", "Cannot create directory \"<root>/out/l\". File exists"},
    // A new file below the folder known, where a folder is wanted next.
    {"FileWhereAFolderIsWanted", "a",
     [](posix::PosixFileSystem& f, const fs::path& root) {
       WriteFile(f, root / "out/a/f", "file");
     },
     "a/f/g", nullptr, nullptr, "Cannot create directory \"<root>/out/a/f\". File exists"},
    {"FileWhereAFolderIsWantedAfterADeeperOne", "a/b/c",
     [](posix::PosixFileSystem& f, const fs::path& root) {
       WriteFile(f, root / "out/a/f", "file");
     },
     "a/f/g", nullptr, nullptr, "Cannot create directory \"<root>/out/a/f\". File exists"},
};

class PosixKnownFolder : public testing::TestWithParam<ChangeCase> {};
TEST_P(PosixKnownFolder, AChangeIsNeverHiddenByTheFolderKnown) {
  const ChangeCase& c = GetParam();
  ScratchDirectory scratch;
  const fs::path root = scratch.Path();
  fs::create_directories(root / "out");
  fs::create_directories(root / "elsewhere");
  fs::create_directories(root / "other");
  fs::create_directory_symlink("../elsewhere", root / "out/l");
  posix::PosixFileSystem fileSystem;
  fileSystem.ForceDirectories(S(root / "out" / c.first));
  c.change(fileSystem, root);
  std::string expected = "ok";
  if (c.failure) {
    expected = c.failure;
    expected.replace(expected.find("<root>"), 6, root.string());
  }
  EXPECT_EQ(Outcome([&] { fileSystem.ForceDirectories(S(root / "out" / c.second)); }), expected);
  if (c.made) {
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(root / c.made))) << c.made;
  }
  if (c.notMade) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / c.notMade))) << c.notMade;
  }
}
INSTANTIATE_TEST_SUITE_P(Changes, PosixKnownFolder, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<ChangeCase>& info) {
                           return std::string(info.param.name);
                         });

// Deep first, then a sibling high up, an ancestor, the deep one's child, and a folder of
// another branch: each lands where it is named, with slashes doubled or at the end, relative
// or absolute.
TEST(PosixKnownFolder, SiblingsAncestorsAndChildrenAfterADeepFolder) {
  ScratchDirectory scratch;
  const fs::path root = scratch.Path();
  posix::PosixFileSystem fileSystem;
  const char* order[] = {"a/b/c/d/e",    "a/b/x",  "a/b", "a",      "a/b/c/d/e/f",
                         "a/b/c/d/e/f/", "a//b/y", "g/h", "a/b/c/z"};
  for (const char* dir : order) fileSystem.ForceDirectories(S(root / dir));
  for (const char* dir : {"a/b/c/d/e/f", "a/b/x", "a/b/y", "g/h", "a/b/c/z"})
    EXPECT_TRUE(fs::is_directory(root / dir)) << dir;
  // "." and ".." take the full walk.
  fileSystem.ForceDirectories(S(root / "a/b/c/../q/./r"));
  EXPECT_TRUE(fs::is_directory(root / "a/b/q/r"));
  fileSystem.ForceDirectories(S(root / "a/b/q/r/s"));
  EXPECT_TRUE(fs::is_directory(root / "a/b/q/r/s"));
}

// A folder deeper than the folders kept open, then a sibling at every depth: each lands under
// its own parent, whether that parent is still open or must be found again by its path.
TEST(PosixKnownFolder, SiblingsAtEveryDepthOfAFolderDeeperThanTheOnesKeptOpen) {
  constexpr int kDepth = 20;
  ScratchDirectory scratch;
  const fs::path root = scratch.Path();
  posix::PosixFileSystem fileSystem;
  std::vector<fs::path> levels;  // levels[d]: the deep folder's first d names
  fs::path deep = root;
  for (int d = 0; d <= kDepth; ++d) {
    levels.push_back(deep);
    deep /= "n" + std::to_string(d);
  }
  for (bool deepFirst : {true, false}) {
    for (int d = 1; d <= kDepth; ++d) {
      const int at = deepFirst ? d : kDepth + 1 - d;
      fileSystem.ForceDirectories(S(deep));
      const fs::path sibling = levels[at] / ("s" + std::to_string(deepFirst));
      fileSystem.ForceDirectories(S(sibling / "t"));
      EXPECT_TRUE(fs::is_directory(sibling / "t")) << sibling;
    }
  }
  size_t folders = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it)
    folders += it->is_directory();
  EXPECT_EQ(folders, size_t{kDepth + 1} + 4 * kDepth) << "only the folders asked for";
}

// Files made by the shortcut for a new name and by the careful open of an existing one.
struct ExistingCase {
  const char* name;
  // What is at "out/f" before (the archive at "out/p.zip" is opened by the file system first).
  std::function<void(const fs::path& out)> before;
  const char* path;     // the file created, below "out"
  const char* failure;  // with "<out>" for the folder; null when "new" must be its content
};
void PrintTo(const ExistingCase& c, std::ostream* os) { *os << c.name; }

const std::string kLongName(NAME_MAX + 1, 'n');

const ExistingCase kExisting[] = {
    {"New", [](const fs::path&) {}, "f", nullptr},
    {"LongerFileIsTruncated",
     [](const fs::path& out) { std::ofstream(out / "f") << "a much longer old content"; }, "f",
     nullptr},
    {"DanglingLinkIsReplaced",
     [](const fs::path& out) { fs::create_symlink("missing", out / "f"); }, "f", nullptr},
    {"LinkToAFileIsReplaced",
     [](const fs::path& out) {
       std::ofstream(out / "kept") << "kept";
       fs::create_symlink("kept", out / "f");
     },
     "f", nullptr},
    {"TheArchive", [](const fs::path&) {}, "p.zip",
     "Cannot create file \"<out>/p.zip\". It is the archive being extracted"},
    {"HardLinkToTheArchive",
     [](const fs::path& out) { fs::create_hard_link(out / "p.zip", out / "f"); }, "f",
     "Cannot create file \"<out>/f\". It is the archive being extracted"},
    // Without a reader the open fails at once; with one, the FIFO is refused.
    {"FifoWithoutAReader", [](const fs::path& out) { ::mkfifo((out / "f").c_str(), 0644); }, "f",
     "Cannot create file \"<out>/f\". No such device or address"},
    {"Directory", [](const fs::path& out) { fs::create_directory(out / "f"); }, "f",
     "Cannot create file \"<out>/f\". Is a directory"},
    {"MissingFolder", [](const fs::path&) {}, "none/f",
     "Cannot create file \"<out>/none/f\". No such file or directory"},
    {"FileAsFolder", [](const fs::path& out) { std::ofstream(out / "file") << "x"; }, "file/f",
     "Cannot create file \"<out>/file/f\". Not a directory"},
    {"NameTooLong", [](const fs::path&) {}, kLongName.c_str(),
     "Cannot create file \"<out>/<long>\". File name too long"},
};

class PosixCreateFile : public testing::TestWithParam<ExistingCase> {};
TEST_P(PosixCreateFile, NewOrExistingNamesEndAsBefore) {
  const ExistingCase& c = GetParam();
  ScratchDirectory scratch;
  const fs::path out = scratch.Path() / "out";
  fs::create_directories(out);
  std::ofstream(out / "p.zip", std::ios::binary) << "PK\x05\x06" << std::string(18, '\0');
  posix::PosixFileSystem fileSystem;
  auto archive = fileSystem.OpenArchive(S(out / "p.zip"));
  c.before(out);
  std::string expected = "ok";
  if (c.failure) {
    expected = c.failure;
    expected.replace(expected.find("<out>"), 5, out.string());
    if (size_t at = expected.find("<long>"); at != std::string::npos)
      expected.replace(at, 6, kLongName);
  }
  EXPECT_EQ(Outcome([&] { WriteFile(fileSystem, out / c.path, "new"); }), expected);
  if (!c.failure) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / c.path)));
    EXPECT_EQ(ReadAll(out / c.path), "new");
  }
  EXPECT_EQ(fs::file_size(out / "p.zip"), 22u);
  if (fs::exists(out / "kept")) {
    EXPECT_EQ(ReadAll(out / "kept"), "kept");
  }
  EXPECT_FALSE(fs::exists(out / "missing"));
}
INSTANTIATE_TEST_SUITE_P(Names, PosixCreateFile, testing::ValuesIn(kExisting),
                         [](const testing::TestParamInfo<ExistingCase>& info) {
                           return std::string(info.param.name);
                         });

// With a reader waiting the open of a FIFO succeeds: the file is refused, and nothing waits.
TEST(PosixCreateFile, AFifoWithAReaderIsNotARegularFile) {
  ScratchDirectory scratch;
  const fs::path fifo = scratch.Path() / "f";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  posix::UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader);
  posix::PosixFileSystem fileSystem;
  EXPECT_EQ(Outcome([&] { WriteFile(fileSystem, fifo, "new"); }),
            "Cannot create file \"" + fifo.string() + "\". Not a regular file");
}

// The local time of the last entry is kept for the next: a change of time or of zone is seen.
TEST(PosixFileTimes, EachTimeAndZoneIsConvertedAfresh) {
  ScratchDirectory scratch;
  const fs::path file = scratch.Path() / "f";
  std::ofstream(file) << "x";
  const char* saved = std::getenv("TZ");
  const std::string original = saved ? saved : "";
  posix::PosixFileSystem fileSystem;
  auto mtime = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return st.st_mtime;
  };
  const zip::LocalDateTime noon{2021, 3, 14, 12, 0, 0}, later{2021, 3, 14, 12, 0, 2};
  ::setenv("TZ", "UTC0", 1);
  fileSystem.SetFileTimes(S(file), noon);
  const std::time_t utc = mtime();
  fileSystem.SetFileTimes(S(file), later);
  EXPECT_EQ(mtime(), utc + 2);
  fileSystem.SetFileTimes(S(file), noon);
  EXPECT_EQ(mtime(), utc);
  ::setenv("TZ", "EAST-5", 1);  // five hours ahead of UTC
  fileSystem.SetFileTimes(S(file), noon);
  EXPECT_EQ(mtime(), utc - 5 * 3600);
  if (saved) {
    ::setenv("TZ", original.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
}  // namespace ziptest
