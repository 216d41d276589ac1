// The existence test, the deletion and the move that never replaces, on a scratch directory
// with files, a directory and symbolic links of every kind.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/files.hpp"
#include "support/scratch_directory.hpp"

namespace {

class Scratch {
 public:
  Scratch() = default;
  // In the system's temporary folder, which every user can search: the repository (where the
  // tests' own scratch folder lies) may sit in a folder that only its owner can enter.
  explicit Scratch(const std::filesystem::path& root) : dir_(root) {}
  std::string Path(const std::string& name) const { return dir_ / name; }
  void File(const std::string& name, const std::string& content = "x") const {
    std::ofstream(Path(name)) << content;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  test_support::ScratchDirectory dir_;
};

rtl::String U(const std::string& s) { return rtl::Utf8ToString(s); }

// Runs `check` with the rights of an ordinary user: as root (as CI runs) in a child that has
// become "nobody", since root opens and searches anything. True when the check held.
template <typename F>
bool AsOrdinaryUser(F check) {
  if (::geteuid() != 0) return check();
  pid_t child = ::fork();
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
    ::_exit(dropped && ::geteuid() == kNobody && check() ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// A directory with one of every kind of entry, made once per test.
class Entries : public Scratch {
 public:
  Entries() { Fill(); }
  explicit Entries(const std::filesystem::path& root) : Scratch(root) { Fill(); }

 private:
  void Fill() {
    File("file");
    File("unreadable");
    ::chmod(Path("unreadable").c_str(), 0);
    ::mkdir(Path("dir").c_str(), 0755);
    ::symlink(Path("file").c_str(), Path("link-to-file").c_str());
    ::symlink(Path("dir").c_str(), Path("link-to-dir").c_str());
    ::symlink(Path("missing").c_str(), Path("dangling").c_str());
    ::symlink(Path("link-to-file").c_str(), Path("link-to-link").c_str());
    ::symlink(Path("loop").c_str(), Path("loop").c_str());
  }
};

struct ExistsCase {
  const char* name;
  bool exists;
};

constexpr ExistsCase kExistsCases[] = {
    {"file", true},
    {"unreadable", true},  // not a link: its attributes are enough
    {"dir", false},        // a directory does not count
    {"missing", false},
    {"file/below", false},  // a file used as a directory
    {"link-to-file", true},
    {"link-to-link", true},
    {"link-to-dir", false},  // the target is not a file
    {"dangling", false},
    {"loop", false},
    {"", false},
};

void PrintTo(const ExistsCase& c, std::ostream* os) { *os << (*c.name ? c.name : "(empty)"); }

class FileExistsTable : public ::testing::TestWithParam<ExistsCase> {};

TEST_P(FileExistsTable, CountsFilesAndLinksToReadableFilesOnly) {
  const ExistsCase& c = GetParam();
  Entries entries;
  const std::string path = *c.name ? entries.Path(c.name) : std::string();
  EXPECT_EQ(rtl::FileExists(U(path)), c.exists);
}

INSTANTIATE_TEST_SUITE_P(Table, FileExistsTable, ::testing::ValuesIn(kExistsCases));

TEST(FileExists, LinkToUnreadableFileDoesNotCount) {
  Entries entries(std::filesystem::temp_directory_path());
  ::chmod(entries.Path("").c_str(), 0755);  // the scratch folder itself open to everyone
  ::symlink(entries.Path("unreadable").c_str(), entries.Path("link-to-unreadable").c_str());
  const rtl::String link = U(entries.Path("link-to-unreadable"));
  EXPECT_TRUE(AsOrdinaryUser([&] { return !rtl::FileExists(link); }));
  EXPECT_TRUE(AsOrdinaryUser([&] { return rtl::FileExists(U(entries.Path("link-to-file"))); }));
}

TEST(FileExists, UnreadableAttributesLeaveItToTheDirectoryListing) {
  Scratch s(std::filesystem::temp_directory_path());
  ::chmod(s.Path("").c_str(), 0755);
  ::mkdir(s.Path("locked").c_str(), 0755);
  s.File("locked/inside");
  ::chmod(s.Path("locked").c_str(), 0644);  // listable, but its entries cannot be looked up
  const rtl::String inside = U(s.Path("locked/inside")), absent = U(s.Path("locked/absent"));
  EXPECT_TRUE(AsOrdinaryUser([&] { return rtl::FileExists(inside); }));
  EXPECT_TRUE(AsOrdinaryUser([&] { return !rtl::FileExists(absent); }));
  ::chmod(s.Path("locked").c_str(), 0755);
}

TEST(MoveFile, NeverReplacesAnExistingFile) {
  Scratch s;
  s.File("App.exe", "new");
  s.File("App_old.exe", "earlier backup");
  EXPECT_FALSE(rtl::MoveFile(U(s.Path("App.exe")), U(s.Path("App_old.exe"))));
  EXPECT_EQ(s.Read("App.exe"), "new");
  EXPECT_EQ(s.Read("App_old.exe"), "earlier backup");

  ASSERT_TRUE(rtl::DeleteFile(U(s.Path("App_old.exe"))));
  EXPECT_TRUE(rtl::MoveFile(U(s.Path("App.exe")), U(s.Path("App_old.exe"))));
  EXPECT_FALSE(rtl::FileExists(U(s.Path("App.exe"))));
  EXPECT_EQ(s.Read("App_old.exe"), "new");
}

TEST(DeleteFile, FailsOnDirectoriesAndMissingFiles) {
  Entries entries;
  EXPECT_FALSE(rtl::DeleteFile(U(entries.Path("dir"))));
  EXPECT_FALSE(rtl::DeleteFile(U(entries.Path("missing"))));
  EXPECT_TRUE(rtl::DeleteFile(U(entries.Path("link-to-file"))));  // the link, not its target
  EXPECT_TRUE(rtl::FileExists(U(entries.Path("file"))));
}

}  // namespace
