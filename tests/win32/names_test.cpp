// Names Windows cannot hold (devices, streams, names it would rewrite) are refused with one
// text by the extraction and the check alike, before anything of the entry is written; names
// that merely look like them are extracted. Also the directory path the system cannot take.
#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/native_path.hpp"
#include "platform/win32/win32_error.hpp"
#include "platform/win32/zip_file_system.hpp"
#include "rtl/exception.hpp"
#include "support/entries.hpp"
#include "support/scratch_directory.hpp"
#include "support/win32/files.hpp"
#include "zip/zip_file.hpp"

namespace {

using namespace test_support;

// One entry name and what becomes of it; a null `bad` selects the branch of the test that expects
// a file.
struct NameCase {
  const char* test;
  const char* name;     // UTF-8, '/' separated
  const char16_t* bad;  // where the refused text's path goes below the target; null: extracted
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.test; }

// A device name is refused in either case of letters, with extensions, with a trailing space or
// dot, and as a folder of the path. `bad` repeats the name with backslashes, since the failure
// text shows the Windows path: "sub/nul" is expected as sub\nul.
constexpr NameCase kNames[] = {
    {"Nul", "NUL", u"NUL"},
    {"Aux", "AUX", u"AUX"},
    {"Com1", "COM1", u"COM1"},
    {"Lpt0", "lpt0", u"lpt0"},
    {"Con", "CON", u"CON"},
    {"ConIn", "CONIN$", u"CONIN$"},
    {"ConOut", "conout$.txt", u"conout$.txt"},
    {"NulTrailingSpace", "nul ", u"nul "},
    {"NulSpaceBeforeExtension", "nul .txt", u"nul .txt"},
    {"NulWithExtensions", "NUL.tar.gz", u"NUL.tar.gz"},
    {"NulInAFolder", "sub/nul", u"sub\\nul"},
    {"NulTrailingDot", "Nul.", u"Nul."},
    {"AuxWithExtension", "aux.c", u"aux.c"},
    {"ComSuperscript", "COM\xc2\xb9", u"COM\u00B9"},
    {"LptSuperscript", "lpt\xc2\xb3.log", u"lpt\u00B3.log"},
    {"DeviceFolder", "prn/x.txt", u"prn\\x.txt"},
    {"Stream", "ab:stream", u"ab:stream"},
    {"StreamOfTheTarget", ":stream", u":stream"},
    {"DriveInsideAPath", "sub/C:/x.txt", u"sub\\C:\\x.txt"},
    {"FolderWithTrailingDot", "sub./b.txt", u"sub.\\b.txt"},
    {"FolderWithTrailingSpace", "sub /c.txt", u"sub \\c.txt"},
    {"Dots", "x...", u"x..."},
    // Names that only look like the refused ones.
    {"Console", "console.txt", nullptr},
    {"Com10", "COM10", nullptr},
    {"NulUnderscore", "nul_x", nullptr},
    {"Conin", "conin", nullptr},
    {"LeadingDot", ".hidden", nullptr},
    {"DotSegments", "a/./b.txt", nullptr},
    {"DotDotInside", "a/../c.txt", nullptr},
    {"InnerDots", "a..b", nullptr},
};

class Win32Names : public testing::TestWithParam<NameCase> {};

// The archive holds first.txt ahead of the entry under test, so a refusal can be seen to leave the
// earlier entry in place. The extraction runs before the check, on the same target.
TEST_P(Win32Names, RefusedBeforeAnythingIsWrittenOrExtracted) {
  const NameCase& c = GetParam();
  ScratchDirectory dir;
  const rtl::String target = dir / u"target";
  ASSERT_TRUE(::CreateDirectoryW(rtl::W(target), nullptr));
  const rtl::String zip = dir / u"package.zip";
  ASSERT_TRUE(WriteBytes(
      zip, BuildArchive({File("first.txt", "1"), Utf8Named(File(c.name, "content"))}).bytes));
  // Each stays empty when its call does not throw, so a name refused by one call and accepted by
  // the other shows up as a difference below.
  rtl::String extracted, checked;
  try {
    zip::TZipFile::ExtractZipFile(zip, target);
  } catch (const rtl::Exception& e) {
    extracted = e.Message();
  }
  try {
    zip::TZipFile::CheckZipFile(zip, target);
  } catch (const rtl::Exception& e) {
    checked = e.Message();
  }
  EXPECT_EQ(rtl::StringToUtf8(checked), rtl::StringToUtf8(extracted));
  if (!c.bad) {
    EXPECT_EQ(rtl::StringToUtf8(extracted), "");
    // Built from the entry name as it stands: "a/../c.txt" becomes target\a\..\c.txt, which names
    // target\c.txt.
    rtl::String path = target + u"\\" + rtl::Utf8ToString(c.name);
    for (char16_t& ch : path)
      if (ch == u'/') ch = u'\\';
    EXPECT_EQ(ReadBytes(path), "content");
    return;
  }
  EXPECT_EQ(rtl::StringToUtf8(extracted),
            rtl::StringToUtf8(u"Cannot create file \"" + target + u"\\" + c.bad + u"\". " +
                              win32::SystemErrorText(ERROR_INVALID_NAME)));
  // The entry before stays; of this one nothing was made, not even its folder.
  EXPECT_EQ(ReadBytes(target + u"\\first.txt"), "1");
  // The listing shows what was made directly below the target: for "sub/nul", a folder sub created
  // ahead of the refusal would appear beside first.txt.
  WIN32_FIND_DATAW found;
  HANDLE h = ::FindFirstFileW(rtl::W(target + u"\\*"), &found);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<std::string> names;
  do {
    std::string name = rtl::StringToUtf8(rtl::FromW(found.cFileName, wcslen(found.cFileName)));
    if (name != "." && name != "..") names.push_back(name);
  } while (::FindNextFileW(h, &found));
  ::FindClose(h);
  EXPECT_EQ(names, std::vector<std::string>{"first.txt"});
}

INSTANTIATE_TEST_SUITE_P(Cases, Win32Names, testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.test); });

// Both the archive's name and the empty target are relative here, so the failure text has to show
// the full path of the current directory.
TEST(Win32Names, WithoutATargetTheCurrentDirectoryLeadsThePath) {
  ScratchDirectory dir;
  ASSERT_TRUE(WriteBytes(dir / u"package.zip", BuildArchive({File("nul", "x")}).bytes));
  // The current directory belongs to the whole process, and Windows does not remove a directory
  // that is some process's current one. It is therefore put back before `dir` is destroyed and
  // before later tests run.
  wchar_t previous[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(::SetCurrentDirectoryW(rtl::W(dir.Text())));
  rtl::String message;
  try {
    zip::TZipFile::ExtractZipFile(u"package.zip", u"");
  } catch (const rtl::Exception& e) {
    message = e.Message();
  }
  ::SetCurrentDirectoryW(previous);
  EXPECT_EQ(rtl::StringToUtf8(message),
            rtl::StringToUtf8(u"Cannot create file \"" + win32::FullPath(dir.Text()) +
                              u"\\nul\". " + win32::SystemErrorText(ERROR_INVALID_NAME)));
}

TEST(Win32Directories, APathLongerThanTheSystemTakesFailsAtOnce) {
  ScratchDirectory dir;
  win32::Win32FileSystem fs;
  // Each turn adds two characters, so the loop ends with the text plus the four of the prefix at
  // kLongestPath or one above it.
  rtl::String deep = dir.Text();
  // The extended prefix counts: four characters more than the caller's text.
  while (deep.size() + 4 < win32::kLongestPath) deep += u"\\a";
  try {
    fs.ForceDirectories(deep);
    ADD_FAILURE() << "made";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(rtl::StringToUtf8(e.Message()),
              rtl::StringToUtf8(u"Cannot create directory \"" + deep + u"\". " +
                                win32::SystemErrorText(ERROR_FILENAME_EXCED_RANGE)));
  }
  // The first level below the scratch directory is missing, so the length was refused before a
  // single level was made.
  EXPECT_FALSE(fs.DirectoryExists(dir / u"a"));
  // 32,767 levels in one entry name: refused as a whole, not after 16,000 directories.
  std::string name;
  // 32,767 times "a/" is 65,534 characters; with the "f" the name has 65,535, the most that ZIP's
  // 16-bit length field can hold.
  for (int i = 0; i < 32767; ++i) name += "a/";
  ASSERT_TRUE(WriteBytes(dir / u"deep.zip", BuildArchive({File(name + "f", "x")}).bytes));
  rtl::String message;
  try {
    zip::TZipFile::ExtractZipFile(dir / u"deep.zip", dir / u"target");
  } catch (const rtl::Exception& e) {
    message = e.Message();
  }
  // Only the fixed opening of the text, 24 characters with its last space, is compared; an empty
  // message fails here too.
  EXPECT_EQ(rtl::StringToUtf8(message.substr(0, 24)), "Cannot create directory ");
  EXPECT_FALSE(fs.DirectoryExists(dir / u"target\\a"));
}

TEST(Win32Directories, PathsPastTheOldLimitOf260CharactersAreMadeWithoutThePrefix) {
  ScratchDirectory dir;
  win32::Win32FileSystem fs;
  rtl::String deep = dir.Text();
  // Every turn adds 51 characters, so the path passes 260 within a few levels.
  while (deep.size() < 300)
    deep += u"\\" + rtl::String(50, u'a');  // few levels: the scratch is removed to 32
  // Forward slashes and ".." are mixed in on purpose: the path has to be resolved before anything
  // is made, so that c appears and b does not.
  EXPECT_NO_THROW(fs.ForceDirectories(deep + u"/b/../c"));
  EXPECT_TRUE(fs.DirectoryExists(deep + u"\\c"));
  EXPECT_FALSE(fs.DirectoryExists(deep + u"\\b"));
}

TEST(Win32Directories, TheExtendedLengthFormReachesDeeper) {
  ScratchDirectory dir;
  win32::Win32FileSystem fs;
  // The system does not resolve dots or relative parts behind this prefix, so the path is made
  // full first.
  rtl::String deep = u"\\\\?\\" + win32::FullPath(dir.Text());
  // At 101 characters a turn, 1000 is reached in about ten levels.
  while (deep.size() < 1000)
    deep += u"\\" + rtl::String(100, u'b');  // few levels: the scratch is removed to 32
  fs.ForceDirectories(deep);
  EXPECT_TRUE(fs.DirectoryExists(deep));
}

}  // namespace
