// Tables of cases for the text helpers, the path rules and the command-line rules.
#include <gtest/gtest.h>

#include "rtl/command_line.hpp"
#include "rtl/paths.hpp"
#include "rtl/text.hpp"

using rtl::String;

namespace {

// Both sides of a comparison go through this, so a mismatch is reported as UTF-8 text.
std::string U8(const String& s) { return rtl::StringToUtf8(s); }

// In each row dir followed by fileName gives path back, and ext is the tail of fileName from its
// last dot, the dot included.
struct PathCase {
  const char16_t* path;
  const char16_t* fileName;
  const char16_t* ext;
  const char16_t* dir;
};

// A forward slash separates nothing: a/b.c/d is one file name, and its extension runs from the dot
// to the end, .c/d. A backslash does end the search for a dot, so C:\Apps.New\Tool has no
// extension.
constexpr PathCase kPathCases[] = {
    {u"C:\\Apps\\App.exe", u"App.exe", u".exe", u"C:\\Apps\\"},
    {u"Tool", u"Tool", u"", u""},
    {u"C:\\Apps.New\\Tool", u"Tool", u"", u"C:\\Apps.New\\"},
    {u"my.exe_tool.exe", u"my.exe_tool.exe", u".exe", u""},
    {u"App.tar.exe", u"App.tar.exe", u".exe", u""},
    {u"C:/Apps/App.exe", u"/Apps/App.exe", u".exe", u"C:"},
    {u"D:App.exe", u"App.exe", u".exe", u"D:"},
    {u".exe", u".exe", u".exe", u""},
    {u"name.", u"name.", u".", u""},
    {u"dir\\", u"", u"", u"dir\\"},
    {u"", u"", u"", u""},
    {u"a/b.c/d", u"a/b.c/d", u".c/d", u""},
    {u"C:\\Dir\\App.zip", u"App.zip", u".zip", u"C:\\Dir\\"},
    {u"C:App.zip", u"App.zip", u".zip", u"C:"},
    {u"\\\\server\\share\\Atualização.exe", u"Atualização.exe", u".exe", u"\\\\server\\share\\"},
};

// In brackets: a name ending in a backslash would join the next line of the test list.
void PrintTo(const PathCase& c, std::ostream* os) { *os << '[' << U8(c.path) << ']'; }
// This also declares the struct in this namespace ahead of its definition. The body has to wait
// until the type is complete, because it reads a member.
void PrintTo(const struct CommandLineCase& c, std::ostream* os);

class PathRules : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathRules, SplitsAtBackslashAndColonOnly) {
  const PathCase& c = GetParam();
  EXPECT_EQ(U8(rtl::ExtractFileName(c.path)), U8(c.fileName));
  EXPECT_EQ(U8(rtl::ExtractFileExt(c.path)), U8(c.ext));
  EXPECT_EQ(U8(rtl::ExtractFilePath(c.path)), U8(c.dir));
}

INSTANTIATE_TEST_SUITE_P(Table, PathRules, ::testing::ValuesIn(kPathCases));

TEST(Trim, RemovesCodesZeroToThirtyTwoAtBothEnds) {
  EXPECT_EQ(rtl::Trim(u" \t a b \r\n"), u"a b");
  // The length is given because a literal taken by pointer alone ends at its first zero, which
  // would leave an empty string here.
  EXPECT_EQ(rtl::Trim(String(u"\0x\0", 3)), u"x");
  EXPECT_EQ(rtl::Trim(u"\x01\x1F\x20"), u"");
  // 0x21 is the first code above the trimmed range, so it stays.
  EXPECT_EQ(rtl::Trim(u"\x21"), u"\x21");
  EXPECT_EQ(rtl::Trim(u"\u00A0x\u00A0"), u"\u00A0x\u00A0");  // no-break space is not trimmed
  EXPECT_TRUE(rtl::IsBlank(u""));
  EXPECT_TRUE(rtl::IsBlank(u"   \t"));
  EXPECT_FALSE(rtl::IsBlank(u"  .  "));
}

// An empty param1 or param2 stands for a parameter that the command line does not have.
struct CommandLineCase {
  const char16_t* commandLine;
  const char16_t* param1;
  const char16_t* param2;
};

// Quotes group characters and are dropped, even in mid-word: a"b c"d is the one parameter ab cd.
// An empty pair of quotes is skipped and takes no number, so the path after it becomes parameter
// 1, while quoted blanks do count as a parameter.
constexpr CommandLineCase kCommandLineCases[] = {
    {u"Kelbrin.exe", u"", u""},
    {u"Kelbrin.exe http://h/p.zip", u"http://h/p.zip", u""},
    {u"Kelbrin.exe http://h/p.zip C:\\Apps\\App.exe", u"http://h/p.zip", u"C:\\Apps\\App.exe"},
    {u"Kelbrin.exe \"\" C:\\App.exe", u"C:\\App.exe", u""},
    {u"Kelbrin.exe \"\"  \"\"\tC:\\App.exe x", u"C:\\App.exe", u"x"},
    {u"Kelbrin.exe \"   \" b", u"   ", u"b"},
    {u"\"C:\\Program Files\\Kelbrin.exe\" u \"C:\\Program Files\\App\\App.exe\"", u"u",
     u"C:\\Program Files\\App\\App.exe"},
    {u"k a\"b c\"d e", u"ab cd", u"e"},
    {u"k u a third fourth", u"u", u"a"},
    {u"k \" spaced \" x", u" spaced ", u"x"},
    {u"k a\\\"b c\" d", u"a\\b c", u"d"},  // the backslash escapes nothing
    {u"k\x01u\x1Fv", u"u", u"v"},
    {u"k \"unterminated", u"unterminated", u""},
    {u"  k   u   v  ", u"u", u"v"},
};

void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << U8(c.commandLine); }

class CommandLineRules : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineRules, CutsParameters) {
  const CommandLineCase& c = GetParam();
  EXPECT_EQ(U8(rtl::ParamStr(c.commandLine, 1)), U8(c.param1)) << U8(c.commandLine);
  EXPECT_EQ(U8(rtl::ParamStr(c.commandLine, 2)), U8(c.param2)) << U8(c.commandLine);
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLineRules, ::testing::ValuesIn(kCommandLineCases));

TEST(Utf8, RoundTripsAndReplacesInvalidSequences) {
  // The characters take one, two, three and four bytes in UTF-8, and the last is a surrogate pair
  // in UTF-16.
  const String s = u"Atualização ☃ \U0001F600";
  EXPECT_EQ(rtl::Utf8ToString(rtl::StringToUtf8(s)), s);
  EXPECT_EQ(rtl::Utf8ToString("a\xC3"), u"a\uFFFD");                    // cut short
  EXPECT_EQ(rtl::Utf8ToString("\xC0\xAF"), u"\uFFFD\uFFFD");            // overlong slash
  EXPECT_EQ(rtl::Utf8ToString("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // surrogate
}

TEST(Cp437, MapsHighBytes) {
  // The literal is split because A is a hex digit: written together, the escape would run on as
  // \xFFA.
  EXPECT_EQ(rtl::Cp437ToString("\x80\x81\xE1\xFF"
                               "A"),
            u"Çüß\u00A0A");
}

}  // namespace
