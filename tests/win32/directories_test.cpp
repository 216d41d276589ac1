// The directories of entry paths on the Win32 file system: every missing level is made, in the
// path forms Windows accepts for a target directory.
#include <gtest/gtest.h>

#include "platform/win32/zip_file_system.hpp"
#include "rtl/exception.hpp"
#include "support/scratch_directory.hpp"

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

}  // namespace
