// Extraction through the real engine on the Win32 file system: what the Windows side adds to
// the portable rules and to file_system_conformance_test.cpp (attributes, times from local
// time, directories, links, names in the OEM code page and in UTF-8, the archive kept from
// writers, the texts of system failures).
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/win32/zip_file_system.hpp"
#include "rtl/exception.hpp"
#include "support/entries.hpp"
#include "support/scratch_directory.hpp"
#include "support/win32/files.hpp"
#include "zip/zip_file.hpp"

namespace {

using namespace test_support;

constexpr DWORD kCarried = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_ARCHIVE;

// Writes `entries` as package.zip into `dir` and returns its path.
rtl::String MakeArchive(const ScratchDirectory& dir, const std::vector<TestEntry>& entries) {
  const rtl::String zip = dir / u"package.zip";
  EXPECT_TRUE(WriteBytes(zip, BuildArchive(entries).bytes));
  return zip;
}

// The message of the extraction's failure, or empty when it returned normally.
rtl::String Extract(const rtl::String& zip, const rtl::String& target) {
  try {
    zip::TZipFile::ExtractZipFile(zip, target);
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return {};
}

std::string Utf8(const rtl::String& s) { return rtl::StringToUtf8(s); }

// "<what> \"<path>\". " followed by some system text and no line break.
void ExpectSystemFailure(const rtl::String& message, const rtl::String& what,
                         const rtl::String& path) {
  const rtl::String prefix = what + u" \"" + path + u"\". ";
  ASSERT_GT(message.size(), prefix.size()) << Utf8(message);
  EXPECT_EQ(Utf8(message.substr(0, prefix.size())), Utf8(prefix));
  EXPECT_NE(message.back(), u'\n');
  EXPECT_NE(message.back(), u'\r');
}

// The UTC time that the local date and time stand for, by the machine's time zone.
FILETIME ExpectedStamp(int year, int month, int day, int hour, int minute, int second) {
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(year);
  local.wMonth = static_cast<WORD>(month);
  local.wDay = static_cast<WORD>(day);
  local.wHour = static_cast<WORD>(hour);
  local.wMinute = static_cast<WORD>(minute);
  local.wSecond = static_cast<WORD>(second);
  SYSTEMTIME utc{};
  FILETIME stamp{};
  EXPECT_TRUE(::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc));
  EXPECT_TRUE(::SystemTimeToFileTime(&utc, &stamp));
  return stamp;
}

uint64_t Ticks(const FILETIME& t) { return uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime; }

// ---------------------------------------------------------------------------------------------
// Attributes from the attribute byte, 0x08 cleared.

struct AttributeCase {
  const char* name;
  uint8_t byte;
  DWORD expected;  // among read-only, hidden, system and archive
};
void PrintTo(const AttributeCase& c, std::ostream* os) { *os << c.name; }

constexpr AttributeCase kAttributeCases[] = {
    {"read_only", 0x01, FILE_ATTRIBUTE_READONLY},
    {"hidden", 0x02, FILE_ATTRIBUTE_HIDDEN},
    {"read_only_hidden_archive", 0x23,
     FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
    {"volume_label_bit_dropped", 0x09, FILE_ATTRIBUTE_READONLY},
    {"archive", 0x20, FILE_ATTRIBUTE_ARCHIVE},
    {"normal", 0x80, 0},
    {"none", 0x00, 0},
};

class Win32ExtractAttributes : public testing::TestWithParam<AttributeCase> {};

// Wine reports every file as archived, whatever was set.
DWORD Comparable(DWORD attributes) {
  const DWORD mask = RunningUnderWine() ? kCarried & ~DWORD{FILE_ATTRIBUTE_ARCHIVE} : kCarried;
  return attributes & mask;
}

TEST_P(Win32ExtractAttributes, FileCarriesTheAttributeByte) {
  ScratchDirectory dir;
  const TestEntry file = WithAttributes(File("file.txt", "content"), GetParam().byte);
  ASSERT_EQ(Utf8(Extract(MakeArchive(dir, {file}), dir.Text())), "");
  const DWORD attributes = Attributes(dir / u"file.txt");
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(Comparable(attributes), Comparable(GetParam().expected));
  EXPECT_EQ(ReadBytes(dir / u"file.txt"), "content");
}

INSTANTIATE_TEST_SUITE_P(Cases, Win32ExtractAttributes, testing::ValuesIn(kAttributeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Replacing a hidden file needs more than a plain CREATE_ALWAYS; the package of the next
// update must still go over the files of this one.
TEST(Win32Extract, ReplacesHiddenAndSystemFilesOfAnEarlierExtraction) {
  ScratchDirectory dir;
  TestEntry hidden = WithAttributes(File("hidden.txt", "first"), 0x02);
  TestEntry system = WithAttributes(File("system.txt", "first"), 0x06);
  ASSERT_EQ(Utf8(Extract(MakeArchive(dir, {hidden, system}), dir.Text())), "");
  hidden.content = system.content = "second, longer";
  ASSERT_EQ(Utf8(Extract(MakeArchive(dir, {hidden, system}), dir.Text())), "");
  EXPECT_EQ(ReadBytes(dir / u"hidden.txt"), "second, longer");
  EXPECT_EQ(ReadBytes(dir / u"system.txt"), "second, longer");
  EXPECT_TRUE(Attributes(dir / u"hidden.txt") & FILE_ATTRIBUTE_HIDDEN);
}

// ---------------------------------------------------------------------------------------------
// Times from the local date and time, for files and for directories by attribute.

struct TimeCase {
  const char* name;
  const char* entry;  // "/" at the end with attribute 0x10 makes a directory by attribute
  uint8_t attributes;
  int year, month, day, hour, minute, second;
};
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

constexpr TimeCase kTimeCases[] = {
    {"file_in_winter", "winter.txt", 0x20, 2020, 1, 2, 3, 4, 6},
    {"file_in_summer", "summer.txt", 0x20, 2021, 7, 15, 13, 45, 30},
    {"read_only_file", "locked.txt", 0x01, 2019, 12, 31, 23, 59, 58},
    {"directory", "folder", 0x10, 2018, 6, 1, 12, 0, 0},
    {"hidden_directory", "secret", 0x12, 1999, 3, 28, 2, 30, 0},
    // Past 2038, where a 32-bit count of seconds ends: the last moment MS-DOS dates can hold.
    {"latest_dos_date", "late.txt", 0x20, 2107, 12, 31, 23, 59, 58},
};

class Win32ExtractTimes : public testing::TestWithParam<TimeCase> {};

TEST_P(Win32ExtractTimes, LastWriteTimeIsTheLocalTimeInUtc) {
  const TimeCase& c = GetParam();
  ScratchDirectory dir;
  TestEntry entry = WithAttributes(File(c.entry, ""), c.attributes);
  entry.dosDateTime = DosTime(c.year, c.month, c.day, c.hour, c.minute, c.second);
  ASSERT_EQ(Utf8(Extract(MakeArchive(dir, {entry}), dir.Text())), "");

  const rtl::String path = dir / rtl::Utf8ToString(c.entry);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(::GetFileAttributesExW(rtl::W(path), GetFileExInfoStandard, &data));
  const bool isDirectory = c.attributes & 0x10;
  EXPECT_EQ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, isDirectory);
  EXPECT_EQ(Comparable(data.dwFileAttributes), Comparable(c.attributes));

  const uint64_t expected =
      Ticks(ExpectedStamp(c.year, c.month, c.day, c.hour, c.minute, c.second));
  EXPECT_EQ(Ticks(data.ftLastWriteTime), expected);
  // Wine keeps no creation time of its own.
  if (!RunningUnderWine()) {
    EXPECT_EQ(Ticks(data.ftCreationTime), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Win32ExtractTimes, testing::ValuesIn(kTimeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Directories of the path, and what stands in their way.

TEST(Win32Extract, CreatesEveryMissingParent) {
  ScratchDirectory dir;
  ASSERT_EQ(Utf8(Extract(MakeArchive(dir, {File("a/b/c/deep.txt", "deep")}), dir / u"x\\y")), "");
  EXPECT_EQ(ReadBytes(dir / u"x\\y\\a\\b\\c\\deep.txt"), "deep");
}

TEST(Win32Extract, DriveThatDoesNotExistFails) {
  const DWORD drives = ::GetLogicalDrives();
  wchar_t letter = 0;
  for (wchar_t l = L'Z'; l >= L'D' && !letter; --l)
    if (!(drives & (1u << (l - L'A')))) letter = l;
  if (!letter) GTEST_SKIP() << "every drive letter is in use";
  ScratchDirectory dir;
  const rtl::String target = rtl::String(1, static_cast<char16_t>(letter)) + u":\\kelbrin";
  const rtl::String message = Extract(MakeArchive(dir, {File("x.txt", "x")}), target);
  ExpectSystemFailure(message, u"Cannot create directory", target);
}

// ---------------------------------------------------------------------------------------------
// Files that cannot be created, and the archive kept from writers.

TEST(Win32Extract, FileHeldOpenByAnotherHandleCannotBeCreated) {
  ScratchDirectory dir;
  const rtl::String zip = MakeArchive(dir, {File("in use.exe", "new version")});
  win32::FileHandle holder(::CreateFileW(rtl::W(dir / u"in use.exe"), GENERIC_READ, 0, nullptr,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder);
  // A relative target directory: the message names the resolved path.
  wchar_t previous[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(::SetCurrentDirectoryW(rtl::W(dir.Text())));
  const rtl::String message = Extract(u"package.zip", u"");
  ::SetCurrentDirectoryW(previous);
  ExpectSystemFailure(message, u"Cannot create file", dir / u"in use.exe");
}

// Passes everything to the Win32 file system; while the first file is being made, tries to
// open the archive as another program would. Files may be made on several workers at once.
class ProbingFileSystem : public win32::Win32FileSystem {
 public:
  explicit ProbingFileSystem(rtl::String archive) : archive_(std::move(archive)) {}

  std::unique_ptr<zip::IOutputFile> CreateOutputFile(const rtl::String& path) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!probed_) {
      probed_ = true;
      const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
      win32::FileHandle writer(::CreateFileW(rtl::W(archive_), GENERIC_WRITE, share, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      writerError_ = writer ? 0 : ::GetLastError();
      win32::FileHandle reader(::CreateFileW(rtl::W(archive_), GENERIC_READ, share, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      readerAdmitted_ = static_cast<bool>(reader);
    }
    return win32::Win32FileSystem::CreateOutputFile(path);
  }

  bool probed_ = false;
  DWORD writerError_ = 0;
  bool readerAdmitted_ = false;

 private:
  rtl::String archive_;
  std::mutex mutex_;
};

struct LockCase {
  const char* name;
  bool damaged;  // the second entry's CRC-32 does not match: the extraction fails
};
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

constexpr LockCase kLockCases[] = {{"success", false}, {"failure", true}};

class Win32ExtractArchiveLock : public testing::TestWithParam<LockCase> {};

TEST_P(Win32ExtractArchiveLock, WritersDeniedDuringExtractionAndArchiveClosedAfter) {
  ScratchDirectory dir;
  const TestEntry second = File("second.txt", "two");
  const rtl::String zip =
      MakeArchive(dir, {File("first.txt", "one"), GetParam().damaged ? Damaged(second) : second});
  ProbingFileSystem fs(zip);
  bool failed = false;
  try {
    zip::TZipFile::ExtractZipFile(zip, dir.Text(), fs);
  } catch (const rtl::Exception&) {
    failed = true;
  }
  EXPECT_EQ(failed, GetParam().damaged);
  ASSERT_TRUE(fs.probed_);
  EXPECT_EQ(fs.writerError_, DWORD{ERROR_SHARING_VIOLATION});
  EXPECT_TRUE(fs.readerAdmitted_);
  // The updater deletes the package right after a successful extraction.
  EXPECT_TRUE(::DeleteFileW(rtl::W(zip))) << ::GetLastError();
}

INSTANTIATE_TEST_SUITE_P(Cases, Win32ExtractArchiveLock, testing::ValuesIn(kLockCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Names: the OEM code page without the UTF-8 flag, UTF-8 with it, as written on disk.

// The one name in `dir` (besides the archive), exactly as the file system lists it.
rtl::String OnlyNameIn(const rtl::String& dir) {
  rtl::String only;
  int count = 0;
  WIN32_FIND_DATAW found;
  win32::FindHandle find(::FindFirstFileW(rtl::W(dir + u"\\*"), &found));
  if (!find) return u"<nothing>";
  do {
    const rtl::String name = rtl::FromW(found.cFileName);
    if (name == u"." || name == u".." || name == u"package.zip") continue;
    only = name;
    ++count;
  } while (::FindNextFileW(find.get(), &found));
  return count == 1 ? only : u"<" + rtl::AsciiToString(std::to_string(count)) + u" names>";
}

struct NameCase {
  const char* name;
  const char* bytes;     // as stored in the archive
  bool utf8;             // the central header's flag bit 11
  const char* expected;  // in UTF-8
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

// These letters have the same bytes in code pages 437 and 850.
constexpr NameCase kOemNames[] = {
    {"c_cedilla", "a\x87o.txt", false, "a\xC3\xA7o.txt"},
    {"portuguese_vowels", "\x82\xA0\x93\x80.txt", false, "\xC3\xA9\xC3\xA1\xC3\xB4\xC3\x87.txt"},
};
constexpr NameCase kUtf8Names[] = {
    {"portuguese", "Atualiza\xC3\xA7\xC3\xA3o.txt", true, "Atualiza\xC3\xA7\xC3\xA3o.txt"},
    {"japanese", "\xE6\x97\xA5\xE6\x9C\xAC.txt", true, "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
    {"outside_the_bmp", "\xF0\x9F\x98\x80.txt", true, "\xF0\x9F\x98\x80.txt"},
    {"in_a_new_directory", "relat\xC3\xB3rio/x.txt", true, "relat\xC3\xB3rio"},
};

class Win32ExtractNames : public testing::TestWithParam<NameCase> {};

TEST_P(Win32ExtractNames, WrittenUnderTheDecodedName) {
  const NameCase& c = GetParam();
  if (!c.utf8 && ::GetOEMCP() != 437 && ::GetOEMCP() != 850)
    GTEST_SKIP() << "OEM code page " << ::GetOEMCP();
  ScratchDirectory dir;
  const TestEntry entry = c.utf8 ? Utf8Named(File(c.bytes, "named")) : File(c.bytes, "named");
  ASSERT_EQ(Utf8(Extract(MakeArchive(dir, {entry}), dir.Text())), "");
  EXPECT_EQ(Utf8(OnlyNameIn(dir.Text())), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Oem, Win32ExtractNames, testing::ValuesIn(kOemNames),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Utf8, Win32ExtractNames, testing::ValuesIn(kUtf8Names),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Links. Wine's CreateSymbolicLinkW reports success and makes nothing; Windows makes the link,
// or refuses it without the privilege, and then the extraction fails naming the link.

TEST(Win32Extract, LinksAreMadeOrRefusedByName) {
  ScratchDirectory dir;
  const rtl::String zip = MakeArchive(
      dir, {File("target.txt", "target"), File("folder/", ""), Link("file-link", "target.txt"),
            Link("folder-link", "folder"), File("after.txt", "after")});
  const rtl::String message = Extract(zip, dir.Text());

  if (RunningUnderWine()) {
    EXPECT_EQ(Utf8(message), "");
    EXPECT_EQ(ReadBytes(dir / u"after.txt"), "after");
    return;
  }
  if (!message.empty()) {
    ExpectSystemFailure(message, u"Cannot create file", dir / u"file-link");
    return;
  }
  const DWORD file = Attributes(dir / u"file-link");
  const DWORD directory = Attributes(dir / u"folder-link");
  ASSERT_NE(file, INVALID_FILE_ATTRIBUTES);
  ASSERT_NE(directory, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(file & FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_FALSE(file & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(directory & FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_TRUE(directory & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(ReadBytes(dir / u"file-link"), "target");
  EXPECT_EQ(ReadBytes(dir / u"after.txt"), "after");
}

// ---------------------------------------------------------------------------------------------
// Large content goes through the reads and writes in one piece.

TEST(Win32Extract, LargeStoredEntryArrivesIntact) {
  ScratchDirectory dir;
  std::string content(5 * 1024 * 1024 + 3, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i ^ (i >> 11));
  ASSERT_EQ(Utf8(Extract(MakeArchive(dir, {File("big.bin", content)}), dir.Text())), "");
  EXPECT_TRUE(ReadBytes(dir / u"big.bin") == content);
}

}  // namespace
