// The archive as the Win32 file system opens it, beyond what file_system_conformance_test.cpp
// checks on every file system: readers may share it, writers are kept out until it is closed,
// and the failure text for an archive another program holds.
#include <gtest/gtest.h>

#include "platform/win32/zip_file_system.hpp"
#include "rtl/exception.hpp"
#include "support/scratch_directory.hpp"
#include "support/win32/files.hpp"

namespace {

using test_support::ScratchDirectory;

win32::FileHandle Open(const rtl::String& path, DWORD access, DWORD share) {
  return win32::FileHandle(::CreateFileW(rtl::W(path), access, share, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
}

TEST(Win32Archive, DeniesWritersAndAdmitsReadersWhileOpen) {
  ScratchDirectory dir;
  const rtl::String zip = dir / u"package.zip";
  ASSERT_TRUE(test_support::WriteBytes(zip, "PK archive bytes"));
  win32::Win32FileSystem fs;
  {
    auto archive = fs.OpenArchive(zip);
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    EXPECT_FALSE(Open(zip, GENERIC_WRITE, share));
    EXPECT_EQ(::GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
    EXPECT_FALSE(::DeleteFileW(rtl::W(zip)));
    EXPECT_TRUE(Open(zip, GENERIC_READ, share));
  }
  EXPECT_TRUE(Open(zip, GENERIC_WRITE, 0)) << "closed with the archive object";
}

// Held open by a writer that shares nothing.
TEST(Win32Archive, HeldOpenWithoutSharingFailsWithTheFullPathAndTheSystemText) {
  ScratchDirectory dir;
  win32::FileHandle holder(::CreateFileW(rtl::W(dir / u"package.zip"), GENERIC_WRITE, 0, nullptr,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder);
  // A relative name, so that the message must carry the resolved path.
  wchar_t previous[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(::SetCurrentDirectoryW(rtl::W(dir.Text())));
  rtl::String message;
  try {
    win32::Win32FileSystem().OpenArchive(u"package.zip");
  } catch (const rtl::Exception& e) {
    message = e.Message();
  }
  ::SetCurrentDirectoryW(previous);

  const rtl::String prefix = u"Cannot open file \"" + (dir / u"package.zip") + u"\". ";
  ASSERT_GT(message.size(), prefix.size()) << rtl::StringToUtf8(message);
  EXPECT_EQ(rtl::StringToUtf8(message.substr(0, prefix.size())), rtl::StringToUtf8(prefix));
  EXPECT_NE(message.back(), u'\n');
  EXPECT_NE(message.back(), u'\r');
}

}  // namespace
