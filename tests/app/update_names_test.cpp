// The package and backup names one update derives from the application's path.
#include <gtest/gtest.h>

#include "app/update_names.hpp"

namespace {

struct NamesCase {
  const char16_t* application;
  const char16_t* package;
  const char16_t* backup;
};

constexpr NamesCase kNamesCases[] = {
    {u"App.exe", u"App.zip", u"App_old.exe"},
    {u"C:\\Apps\\App.exe", u"App.zip", u"App_old.exe"},
    {u"Tool", u"Tool.zip", u"Tool_old"},
    {u"C:\\Apps.New\\Tool", u"Tool.zip", u"Tool_old"},  // a dot in a directory
    {u"my.exe_tool.exe", u"my.exe_tool.zip", u"my.exe_tool_old.exe"},
    {u"App.tar.exe", u"App.tar.zip", u"App.tar_old.exe"},          // only the last extension
    {u"C:/Apps/App.exe", u"/Apps/App.zip", u"/Apps/App_old.exe"},  // '/' does not separate
    {u"D:App.exe", u"App.zip", u"App_old.exe"},
    {u".exe", u".zip", u"_old.exe"},     // all extension
    {u"App.", u"App.zip", u"App_old."},  // a trailing dot
    {u"C:\\Program Files\\My App\\Cliente Novo.exe", u"Cliente Novo.zip", u"Cliente Novo_old.exe"},
    {u" App.exe ", u" App.zip", u" App_old.exe "},  // used unchanged
};

void PrintTo(const NamesCase& c, std::ostream* os) { *os << rtl::StringToUtf8(c.application); }

class UpdateNamesTable : public ::testing::TestWithParam<NamesCase> {};

TEST_P(UpdateNamesTable, PackageAndBackupComeFromTheFileNamePartAlone) {
  const NamesCase& c = GetParam();
  const app::UpdateNames names = app::DeriveUpdateNames(c.application);
  EXPECT_EQ(rtl::StringToUtf8(names.NomeZip), rtl::StringToUtf8(c.package));
  EXPECT_EQ(rtl::StringToUtf8(names.NomeExe), rtl::StringToUtf8(c.backup));
}

INSTANTIATE_TEST_SUITE_P(Table, UpdateNamesTable, ::testing::ValuesIn(kNamesCases));

}  // namespace
