// The application title derived from the executable's path, and the text of the default error
// report.
#include <windows.h>

#include <gtest/gtest.h>

#include "ui/application.hpp"

namespace {

struct TextCase {
  const char16_t* input;
  const char16_t* expected;
};

// Named after the expected text: paths end in backslashes, which test names must not.
void PrintTo(const TextCase& c, std::ostream* os) {
  std::string s = rtl::StringToUtf8(c.expected);
  for (char& ch : s)
    if (static_cast<unsigned char>(ch) < 32) ch = '?';
  *os << (s.empty() ? "(empty)" : s);
}

constexpr TextCase kTitleCases[] = {
    {u"C:\\Apps\\Kelbrin.exe", u"Kelbrin"},
    {u"C:\\Apps\\UPDATER.NEW.exe", u"Updater"},  // cut at the first dot
    {u"kelbrin.exe", u"kelbrin"},                // the first character stays as it is
    {u"C:\\Dir.With.Dots\\TOOL", u"Tool"},       // no dot in the file name
    {u"Z:\\ATUALIZAÇÃO.EXE", u"Atualização"},    // beyond ASCII too
    {u"C:\\x\\.hidden.exe", u""},
};

class TitleTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(TitleTable, FileNameCutAtFirstDotAndLowerCasedAfterTheFirstCharacter) {
  EXPECT_EQ(rtl::StringToUtf8(ui::ApplicationTitle(GetParam().input)),
            rtl::StringToUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Table, TitleTable, ::testing::ValuesIn(kTitleCases));

constexpr TextCase kReportCases[] = {
    {u"Stream read error", u"Stream read error."},
    {u"Done.", u"Done."},
    {u"Really!", u"Really!"},  // '!' comes before '.'
    {u"a-", u"a-"},            // so does '-'
    {u"path/", u"path/."},     // '/' comes after it
    {u"line\r\n", u"line\r\n"},
    {u"", u""},
    {u"Erro: ação", u"Erro: ação."},
};

class ReportTextTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(ReportTextTable, FullStopOnlyAfterACharacterAboveIt) {
  EXPECT_EQ(rtl::StringToUtf8(ui::ErrorReportText(GetParam().input)),
            rtl::StringToUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Table, ReportTextTable, ::testing::ValuesIn(kReportCases));

}  // namespace
