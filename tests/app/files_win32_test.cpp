// The run-time file helpers on Win32: what counts as an existing file, and a move that never
// replaces. (Wine cannot make symbolic links; the POSIX side tests those.)
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/unique_handle.hpp"
#include "platform/files.hpp"
#include "rtl/wide.hpp"
#include "support/scratch_directory.hpp"
#include "support/win32/files.hpp"

namespace {

// A scratch directory that holds a file "file" and a directory "dir".
class Scratch {
 public:
  Scratch() {
    File(u"file", "x");
    ::CreateDirectoryW(rtl::W(Path(u"dir")), nullptr);
  }
  rtl::String Path(const char16_t* name) const { return dir_ / name; }
  void File(const char16_t* name, const std::string& content) const {
    test_support::WriteBytes(Path(name), content);
  }
  std::string Read(const char16_t* name) const { return test_support::ReadBytes(Path(name)); }

 private:
  test_support::ScratchDirectory dir_;
};

struct ExistsCase {
  const char* label;  // the test's name
  const char16_t* name;
  bool exists;
};

constexpr ExistsCase kExistsCases[] = {
    {"file", u"file", true},
    {"directory", u"dir", false},  // a directory does not count
    {"directory_with_separator", u"dir\\", false},
    {"missing", u"missing", false},
    {"below_a_file", u"file\\below", false},
    {"below_a_missing_directory", u"missing\\below", false},
    {"pattern", u"fi*", false},  // a pattern names nothing
};

void PrintTo(const ExistsCase& c, std::ostream* os) { *os << c.label; }

class FileExistsWin32 : public ::testing::TestWithParam<ExistsCase> {};

TEST_P(FileExistsWin32, CountsFilesOnly) {
  Scratch s;
  EXPECT_EQ(rtl::FileExists(s.Path(GetParam().name)), GetParam().exists);
}

INSTANTIATE_TEST_SUITE_P(Table, FileExistsWin32, ::testing::ValuesIn(kExistsCases));

TEST(FileExistsWin32, FileHeldOpenWithoutSharingStillExists) {
  Scratch s;
  s.File(u"locked", "x");
  win32::FileHandle held(::CreateFileW(rtl::W(s.Path(u"locked")), GENERIC_READ, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  EXPECT_TRUE(rtl::FileExists(s.Path(u"locked")));
}

TEST(MoveFileWin32, NeverReplacesAnEarlierBackup) {
  Scratch s;
  s.File(u"App.exe", "new");
  s.File(u"App_old.exe", "earlier backup");
  EXPECT_FALSE(rtl::MoveFile(s.Path(u"App.exe"), s.Path(u"App_old.exe")));
  EXPECT_EQ(s.Read(u"App.exe"), "new");
  EXPECT_EQ(s.Read(u"App_old.exe"), "earlier backup");

  ASSERT_TRUE(rtl::DeleteFile(s.Path(u"App_old.exe")));
  EXPECT_TRUE(rtl::MoveFile(s.Path(u"App.exe"), s.Path(u"App_old.exe")));
  EXPECT_FALSE(rtl::FileExists(s.Path(u"App.exe")));
  EXPECT_EQ(s.Read(u"App_old.exe"), "new");
}

TEST(DeleteFileWin32, FailsOnDirectoriesAndMissingFiles) {
  Scratch s;
  EXPECT_FALSE(rtl::DeleteFile(s.Path(u"dir")));
  EXPECT_FALSE(rtl::DeleteFile(s.Path(u"missing")));
  EXPECT_TRUE(rtl::DeleteFile(s.Path(u"file")));
  EXPECT_FALSE(rtl::FileExists(s.Path(u"file")));
}

}  // namespace
