// The directories of entry paths on the Win32 file system: every missing level is made, in the
// path forms Windows accepts for a target directory.
#include <gtest/gtest.h>

#include "platform/win32/win32_error.hpp"
#include "platform/win32/zip_file_system.hpp"
#include "rtl/exception.hpp"
#include "support/scratch_directory.hpp"
#include "support/win32/files.hpp"

namespace {

struct DirectoryCase {
  const char* name;
  const char16_t* prefix;  // put before the scratch directory
  const char16_t* below;   // put after it; '\' or '/' separated
  const char16_t* made;    // the innermost directory that must exist after
  const char16_t* absent;  // one that must not, or empty
};
void PrintTo(const DirectoryCase& c, std::ostream* os) { *os << c.name; }

constexpr DirectoryCase kDirectoryCases[] = {
    {"nested", u"", u"\\a\\b\\c", u"\\a\\b\\c", u""},
    {"trailing_separators", u"", u"\\a\\b\\\\", u"\\a\\b", u""},
    {"forward_slashes", u"", u"/a/b", u"\\a\\b", u""},
    {"extended_length_prefix", u"\\\\?\\", u"\\a\\b", u"\\a\\b", u""},
    {"dot_dot_inside", u"", u"\\a\\..\\b\\c", u"\\b\\c", u"\\a"},
    {"existing", u"", u"", u"", u""},
};

class Win32ForceDirectories : public testing::TestWithParam<DirectoryCase> {};

TEST_P(Win32ForceDirectories, MakesEveryMissingLevel) {
  const DirectoryCase& c = GetParam();
  test_support::ScratchDirectory dir;
  win32::Win32FileSystem fs;
  EXPECT_NO_THROW(fs.ForceDirectories(c.prefix + dir.Text() + c.below));
  EXPECT_TRUE(fs.DirectoryExists(dir.Text() + c.made));
  if (*c.absent) {
    EXPECT_FALSE(fs.DirectoryExists(dir.Text() + c.absent));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Win32ForceDirectories, testing::ValuesIn(kDirectoryCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct InTheWayCase {
  const char* name;
  const char16_t* prefix;  // put before the scratch directory, and kept in the failure's text
};
void PrintTo(const InTheWayCase& c, std::ostream* os) { *os << c.name; }

constexpr InTheWayCase kInTheWayCases[] = {
    {"plain", u""},
    {"extended_length_prefix", u"\\\\?\\"},
};

class Win32FileInTheWay : public testing::TestWithParam<InTheWayCase> {};

// Deep in a path past 260 characters, a file stands where a folder must go: the failure names
// that level as the caller's path leads to it, with no prefix the caller did not give.
TEST_P(Win32FileInTheWay, NamesTheLevelAsTheCallerGaveIt) {
  const InTheWayCase& c = GetParam();
  test_support::ScratchDirectory dir;
  win32::Win32FileSystem fs;
  const rtl::String folders =
      c.prefix + dir.Text() + u"\\" + rtl::String(120, u'a') + u"\\" + rtl::String(120, u'b');
  fs.ForceDirectories(folders);
  const rtl::String blocker = folders + u"\\" + rtl::String(100, u'c');
  ASSERT_TRUE(test_support::WriteBytes(u"\\\\?\\" + blocker.substr(rtl::String(c.prefix).size()),
                                       "a file"));
  std::string message;
  try {
    fs.ForceDirectories(blocker + u"/d/e");
  } catch (const rtl::Exception& e) {
    message = rtl::StringToUtf8(e.Message());
  }
  EXPECT_EQ(message, rtl::StringToUtf8(u"Cannot create directory \"" + blocker + u"\". " +
                                       win32::SystemErrorText(ERROR_ALREADY_EXISTS)));
}

INSTANTIATE_TEST_SUITE_P(Cases, Win32FileInTheWay, testing::ValuesIn(kInTheWayCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
