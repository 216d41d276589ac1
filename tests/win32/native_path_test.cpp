// The form in which paths reach Win32's file calls: the extended form of the full path, for
// drives and shares alike, paths already extended or naming a device untouched, nothing for a
// path that cannot name anything; and the text failures show for it, without the prefix.
#include <gtest/gtest.h>
#include <windows.h>

#include <string_view>

#include "platform/win32/native_path.hpp"
#include "rtl/wide.hpp"

namespace {

using namespace std::string_view_literals;

struct NativeCase {
  const char* name;
  std::u16string_view path;
  const char16_t* native;  // null: nothing
  const char16_t* shown;   // ShownPath of the native form
};
void PrintTo(const NativeCase& c, std::ostream* os) { *os << c.name; }

constexpr NativeCase kNativeCases[] = {
    {"drive", u"C:\\a\\b.txt", u"\\\\?\\C:\\a\\b.txt", u"C:\\a\\b.txt"},
    {"dots_resolved", u"C:\\a\\.\\x\\..\\b", u"\\\\?\\C:\\a\\b", u"C:\\a\\b"},
    {"forward_slashes", u"C:/a//b/", u"\\\\?\\C:\\a\\b\\", u"C:\\a\\b\\"},
    {"drive_root", u"C:\\", u"\\\\?\\C:\\", u"C:\\"},
    {"share", u"\\\\server\\share\\a\\..\\b", u"\\\\?\\UNC\\server\\share\\b",
     u"\\\\server\\share\\b"},
    {"share_forward_slashes", u"//server/share/b", u"\\\\?\\UNC\\server\\share\\b",
     u"\\\\server\\share\\b"},
    {"extended_as_it_is", u"\\\\?\\C:\\a\\..\\b", u"\\\\?\\C:\\a\\..\\b", u"C:\\a\\..\\b"},
    {"extended_share_as_it_is", u"\\\\?\\UNC\\s\\h\\a", u"\\\\?\\UNC\\s\\h\\a", u"\\\\s\\h\\a"},
    {"device_as_it_is", u"\\\\.\\pipe\\x", u"\\\\.\\pipe\\x", u"\\\\.\\pipe\\x"},
    {"embedded_nul", u"C:\\a\0b"sv, nullptr, nullptr},
};

class Win32NativePath : public testing::TestWithParam<NativeCase> {};

TEST_P(Win32NativePath, IsTheExtendedFormOfTheFullPath) {
  const NativeCase& c = GetParam();
  const std::optional<std::wstring> native = win32::NativePath(rtl::String(c.path));
  if (!c.native) {
    EXPECT_FALSE(native);
    return;
  }
  ASSERT_TRUE(native);
  EXPECT_EQ(rtl::StringToUtf8(rtl::FromW(native->c_str())), rtl::StringToUtf8(c.native));
  EXPECT_EQ(rtl::StringToUtf8(win32::ShownPath(*native)), rtl::StringToUtf8(c.shown));
}

INSTANTIATE_TEST_SUITE_P(Cases, Win32NativePath, testing::ValuesIn(kNativeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Win32NativePath, ARelativePathIsResolvedAgainstTheCurrentDirectory) {
  wchar_t current[MAX_PATH];
  const DWORD n = ::GetCurrentDirectoryW(MAX_PATH, current);
  ASSERT_GT(n, 2u);
  ASSERT_EQ(current[1], L':') << "the tests run from a drive";
  rtl::String expected = u"\\\\?\\" + rtl::FromW(current, n);
  if (expected.back() != u'\\') expected += u'\\';
  const std::optional<std::wstring> native = win32::NativePath(u"sub/../App.exe");
  ASSERT_TRUE(native);
  EXPECT_EQ(rtl::StringToUtf8(rtl::FromW(native->c_str())),
            rtl::StringToUtf8(expected + u"App.exe"));
}

// What a failure text shows: the name after a NUL is kept, so the text names the file asked
// for and not the shorter one the system would read.
TEST(Win32FullPath, KeepsWhatFollowsANul) {
  EXPECT_EQ(rtl::StringToUtf8(win32::FullPath(rtl::String(u"C:\\a\\.\\b\0.txt"sv))),
            rtl::StringToUtf8(rtl::String(u"C:\\a\\b\0.txt"sv)));
  EXPECT_EQ(rtl::StringToUtf8(win32::FullPath(rtl::String(u"C:\\a\\x\\..\\b"))), "C:\\a\\b");
}

}  // namespace
