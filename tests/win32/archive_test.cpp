// The archive as the Win32 file system opens it: readers may share it, writers are kept out
// until it is closed, reads at any offset, and the failure text for an archive that cannot
// be opened.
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

TEST(Win32Archive, ReadsAtAnyOffsetAndShortOnlyAtTheEnd) {
  ScratchDirectory dir;
  const rtl::String zip = dir / u"big.bin";
  std::string bytes(3 * 1024 * 1024 + 7, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + i / 4096);
  ASSERT_TRUE(test_support::WriteBytes(zip, bytes));
  win32::Win32FileSystem fs;
  auto archive = fs.OpenArchive(zip);
  EXPECT_EQ(archive->Size(), bytes.size());

  std::string all(bytes.size(), '\0');
  EXPECT_EQ(archive->ReadAt(0, all.data(), all.size()), bytes.size());
  EXPECT_TRUE(all == bytes);

  char tail[32];
  EXPECT_EQ(archive->ReadAt(bytes.size() - 5, tail, sizeof tail), 5u);
  EXPECT_EQ(std::string(tail, 5), bytes.substr(bytes.size() - 5));
  EXPECT_EQ(archive->ReadAt(bytes.size(), tail, sizeof tail), 0u);
  EXPECT_EQ(archive->ReadAt(bytes.size() + 1000, tail, sizeof tail), 0u);
}

// Why the archive cannot be opened, as set up before the attempt.
enum class Obstacle { Missing, HeldByWriter };

struct OpenFailureCase {
  const char* name;
  Obstacle obstacle;
};

constexpr OpenFailureCase kOpenFailures[] = {
    {"missing", Obstacle::Missing},
    {"held_open_without_sharing", Obstacle::HeldByWriter},
};
void PrintTo(const OpenFailureCase& c, std::ostream* os) { *os << c.name; }

class Win32ArchiveOpenFailure : public testing::TestWithParam<OpenFailureCase> {};

TEST_P(Win32ArchiveOpenFailure, NamesTheFullPathAndTheSystemText) {
  ScratchDirectory dir;
  win32::FileHandle holder;
  if (GetParam().obstacle == Obstacle::HeldByWriter) {
    holder =
        win32::FileHandle(::CreateFileW(rtl::W(dir / u"package.zip"), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder);
  }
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

INSTANTIATE_TEST_SUITE_P(Cases, Win32ArchiveOpenFailure, testing::ValuesIn(kOpenFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
