// A path with a NUL in it on the POSIX file system: no file can have it, so every operation
// answers as for a name that is missing or cannot be made, and none reaches the name the NUL
// would cut it down to ("f" for "f\0x"), which here is an existing file or folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <iterator>
#include <string>

#include "platform/posix/zip_file_system.hpp"
#include "support/failure_text.hpp"
#include "support/scratch_directory.hpp"

namespace {

using test_support::Failure;
using test_support::ScratchDirectory;
namespace fs = std::filesystem;

// The length is given because a string built from the bare literal would stop at the NUL and come
// out empty.
const std::string kNul("\0x", 2);

// Each name below the folder with what could change: kind, mode, size, last write, bytes.
std::string Snapshot(const fs::path& root) {
  std::string out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st;
    // lstat looks at a link itself rather than what it points to. A name whose status cannot be
    // read is left out.
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    // Mode and times are included because some operations change nothing else: SetAttributes could
    // alter only the mode, SetFileTimes only the time. A file f with mode 0644 and four bytes
    // starts as "f mode 33188 size 4 mtime".
    out += fs::relative(e.path(), root).string() + " mode " + std::to_string(st.st_mode) +
           " size " + std::to_string(st.st_size) + " mtime " + std::to_string(st.st_mtim.tv_sec) +
           "." + std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(e.path(), std::ios::binary);
      out += " bytes " + std::string(std::istreambuf_iterator<char>(in), {});
    }
    out += "\n";
  }
  return out;
}

// The first two are cut short to names that exist, so an operation that lost the tail would find
// something to act on. The third has no NUL and serves as the other end of a link, rename or move;
// if one succeeded, n would show up in the snapshot.
struct Paths {
  std::string file;    // "<scratch>/f\0x": cut short, the file f
  std::string folder;  // "<scratch>/d\0x": cut short, the folder d (empty)
  std::string fresh;   // "<scratch>/n": a name not taken
};

rtl::String S(const std::string& utf8) { return rtl::Utf8ToString(utf8); }
std::string Said(bool b) { return b ? "true" : "false"; }

// One operation and its outcome as text: the message of a failure, "ok" for a call that raises
// none, or "true" and "false" for a query.
struct Case {
  const char* name;
  std::function<std::string(posix::PosixFileSystem&, const Paths&)> call;
  // The outcome, with "F" and "D" for the full paths of the file and the folder with the NUL.
  const char* expected;
};

// Inside these lambdas fs is the file system under test and hides the namespace alias of that
// name.
const Case kCases[] = {
    {"OpenArchive", [](auto& fs, auto& p) { return Failure([&] { fs.OpenArchive(S(p.file)); }); },
     "Cannot open file \"F\". No such file or directory"},
    {"ForceDirectories",
     [](auto& fs, auto& p) { return Failure([&] { fs.ForceDirectories(S(p.folder + "/e")); }); },
     "Cannot create directory \"D/e\". Invalid argument"},
    {"DirectoryExists", [](auto& fs, auto& p) { return Said(fs.DirectoryExists(S(p.folder))); },
     "false"},
    {"CreateOutputFile",
     [](auto& fs, auto& p) { return Failure([&] { fs.CreateOutputFile(S(p.file)); }); },
     "Cannot create file \"F\". Invalid argument"},
    {"SetFileTimes",
     [](auto& fs, auto& p) {
       // Nothing is reported here, so "ok" alone would not show that f was spared. The date lies
       // far from the time f was written, and a changed mtime would make the snapshots differ.
       return Failure([&] { fs.SetFileTimes(S(p.file), {1990, 1, 2, 3, 4, 6}); });
     },
     "ok"},
    {"SetAttributes",
     [](auto& fs, auto& p) { return Failure([&] { fs.SetAttributes(S(p.file), 0x01); }); }, "ok"},
    {"CreateLinkAt",
     [](auto& fs, auto& p) { return Failure([&] { fs.CreateLink(S(p.file), u"n", false); }); },
     "Cannot create file \"F\". Invalid argument"},
    {"CreateLinkTo",
     [](auto& fs, auto& p) {
       // The NUL is in the link's target this time, yet the message names the link to be made, n.
       return Failure([&] { fs.CreateLink(S(p.fresh), S(p.file), false); });
     },
     "Cannot create file \"N\". Invalid argument"},
    {"KindOf",
     [](auto& fs, auto& p) { return Said(fs.KindOf(S(p.file)) == update::PathKind::Missing); },
     "true"},
    {"IdentityOf", [](auto& fs, auto& p) { return Said(fs.IdentityOf(S(p.file)).has_value()); },
     "false"},
    {"RenameFrom",
     [](auto& fs, auto& p) {
       // A NUL in the source is reported as an invalid argument, not as a missing file, unlike in
       // DeleteEntry.
       return Failure([&] { fs.Rename(S(p.file), S(p.fresh), S(p.file)); });
     },
     "Cannot create file \"F\". Invalid argument"},
    {"RenameTo",
     [](auto& fs, auto& p) {
       // The source n does not exist either, but the NUL in the destination decides the outcome:
       // the message names D and not a missing n.
       return Failure([&] { fs.Rename(S(p.fresh), S(p.folder), S(p.folder)); });
     },
     "Cannot create file \"D\". Invalid argument"},
    {"MakeDirectory",
     [](auto& fs, auto& p) { return Failure([&] { fs.MakeDirectory(S(p.folder)); }); },
     "Cannot create directory \"D\". Invalid argument"},
    {"RemoveEmptyDirectory",
     [](auto& fs, auto& p) { return Failure([&] { fs.RemoveEmptyDirectory(S(p.folder)); }); },
     "Cannot remove directory \"D\". No such file or directory"},
    {"DeleteEntry", [](auto& fs, auto& p) { return Failure([&] { fs.DeleteEntry(S(p.file)); }); },
     "Cannot delete file \"F\". No such file or directory"},
    {"List", [](auto& fs, auto& p) { return Failure([&] { fs.List(S(p.folder)); }); },
     "Cannot read directory \"D\". No such file or directory"},
    {"WriteDurably",
     [](auto& fs, auto& p) { return Failure([&] { fs.WriteDurably(S(p.file), "new"); }); },
     "Cannot create file \"F\". Invalid argument"},
    {"ReadSmallFile",
     [](auto& fs, auto& p) { return Said(fs.ReadSmallFile(S(p.file)).has_value()); }, "false"},
    {"FlushDirectory",
     [](auto& fs, auto& p) { return Failure([&] { fs.FlushDirectory(S(p.folder)); }); },
     "Cannot write file \"D\". Invalid argument"},
    {"FlushVolume", [](auto& fs, auto& p) { return Failure([&] { fs.FlushVolume(S(p.folder)); }); },
     "Cannot write file \"D\". Invalid argument"},
    {"TryLock", [](auto& fs, auto& p) { return Failure([&] { fs.TryLock(S(p.file)); }); },
     "Cannot create file \"F\". Invalid argument"},
    {"FileExists", [](auto& fs, auto& p) { return Said(fs.FileExists(S(p.file))); }, "false"},
    {"MoveAside", [](auto& fs, auto& p) { return Said(fs.MoveAside(S(p.file), S(p.fresh))); },
     "false"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Puts the real path in place of the letter after the first quote. In "Cannot create directory
// "D/e"" only the D is replaced, so "/e" stays behind the folder's path. Text without a quote,
// such as "ok" or "false", is returned as it is.
std::string Expected(std::string text, const Paths& paths) {
  const size_t at = text.find('"');
  if (at == std::string::npos) return text;
  const char mark = text[at + 1];
  // The replacement is a std::string, so the NUL and the x after it are kept and the whole path is
  // compared, not just the part before the NUL.
  return text.replace(at + 1, 1,
                      mark == 'F'   ? paths.file
                      : mark == 'D' ? paths.folder
                                    : paths.fresh);
}

class PosixNulPath : public testing::TestWithParam<Case> {};

// The answer alone is not enough: an operation could give the right text and still have touched f
// or d. Comparing the folder before and after each call covers that.
TEST_P(PosixNulPath, AnswersAsForNoFileAndTouchesNone) {
  ScratchDirectory scratch;
  // The temporary stream closes here, so f has its four bytes and final time before the first
  // snapshot.
  std::ofstream(scratch / "f", std::ios::binary) << "kept";
  // Left empty so that RemoveEmptyDirectory would really succeed on d if the path were cut at the
  // NUL.
  fs::create_directory(scratch / "d");
  const Paths paths{scratch / "f" + kNul, scratch / "d" + kNul, scratch / "n"};
  const std::string before = Snapshot(scratch.Path());

  posix::PosixFileSystem fileSystem;
  EXPECT_EQ(GetParam().call(fileSystem, paths), Expected(GetParam().expected, paths));
  // Catches a deleted f, a removed d, changed bytes, mode or time, and a newly made n alike.
  EXPECT_EQ(Snapshot(scratch.Path()), before);
}

// Each operation runs as a test of its own with a new scratch folder, so no case sees what another
// left behind.
INSTANTIATE_TEST_SUITE_P(Operations, PosixNulPath, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
