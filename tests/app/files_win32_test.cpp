// The run-time file helpers on Win32: what counts as an existing file, and a move that never
// replaces. (Wine cannot make symbolic links; the POSIX side tests those.)
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/unique_handle.hpp"
#include "rtl/files.hpp"
#include "rtl/wide.hpp"

namespace {

class Scratch {
 public:
  Scratch() {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    dir_ = rtl::FromW(temp) + u"kelbrin-files-" +
           rtl::AsciiToString(std::to_string(::GetCurrentProcessId())) + u"\\";
    ::CreateDirectoryW(rtl::W(dir_), nullptr);
    File(u"file", "x");
    ::CreateDirectoryW(rtl::W(Path(u"dir")), nullptr);
  }
  ~Scratch() {
    for (const char16_t* name : {u"file", u"App.exe", u"App_old.exe", u"locked"})
      ::DeleteFileW(rtl::W(Path(name)));
    ::RemoveDirectoryW(rtl::W(Path(u"dir")));
    ::RemoveDirectoryW(rtl::W(dir_));
  }
  rtl::String Path(const char16_t* name) const { return dir_ + name; }
  void File(const char16_t* name, const std::string& content) const {
    win32::FileHandle h(::CreateFileW(rtl::W(Path(name)), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    ::WriteFile(h.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  }
  std::string Read(const char16_t* name) const {
    win32::FileHandle h(::CreateFileW(rtl::W(Path(name)), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    char buffer[256];
    DWORD read = 0;
    if (!h || !::ReadFile(h.get(), buffer, sizeof buffer, &read, nullptr)) return "(unreadable)";
    return std::string(buffer, read);
  }

 private:
  rtl::String dir_;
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
