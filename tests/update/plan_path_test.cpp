// The names a journal may give in the rollback folder, and the ones the plan gives.
#include <gtest/gtest.h>

#include "update/plan_path.hpp"

namespace update {
namespace {

struct NameCase {
  const char16_t* name;
  bool rollback;
};

// A number has one to ten digits and no leading zero, and at most one backslash parts a folder
// from a name: ten digits pass, eleven do not, and a slash is no separator.
const NameCase kNames[] = {
    {u"1", true},     {u"1234567890", true}, {u"1\\1", true},     {u"30\\29001", true},
    {u"", false},     {u"0", false},         {u"01", false},      {u"12345678901", false},
    {u"1a", false},   {u"-1", false},        {u"1\\", false},     {u"\\1", false},
    {u"0\\1", false}, {u"1\\01", false},     {u"1\\2\\3", false}, {u"..\\1", false},
    {u"1/2", false},  {u"1\\x", false},      {u" 1", false},      {u"1:2", false},
};

class RollbackNames : public testing::TestWithParam<NameCase> {};

TEST_P(RollbackNames, OnlyNumbersAloneOrBelowANumberedFolder) {
  EXPECT_EQ(IsRollbackName(GetParam().name), GetParam().rollback);
}

INSTANTIATE_TEST_SUITE_P(Names, RollbackNames, testing::ValuesIn(kNames));

TEST(RollbackNames, ThePlanFillsEachFolderWithItsShareAndNoMore) {
  EXPECT_EQ(RollbackName(1), u"1\\1");
  EXPECT_EQ(RollbackName(kRollbackFolderSize),
            u"1\\" + rtl::AsciiToString(std::to_string(kRollbackFolderSize)));
  // The numbering runs on from one folder to the next instead of starting again at 1.
  EXPECT_EQ(RollbackName(kRollbackFolderSize + 1),
            u"2\\" + rtl::AsciiToString(std::to_string(kRollbackFolderSize + 1)));
  // The folder is written out here, so a new kRollbackFolderSize can break this line while the
  // ones above follow it.
  EXPECT_EQ(RollbackName(30000), u"30\\30000");
  // 4000000000 has ten digits, the longest number the check lets through.
  for (unsigned n : {1u, 999u, 1000u, 1001u, 30000u, 4000000000u}) {
    const rtl::String name = RollbackName(n);
    EXPECT_TRUE(IsRollbackName(name)) << n;
    EXPECT_FALSE(RollbackFolderOf(name).empty()) << n;
  }
  // A name at the top of the rollback folder has no folder part, and the answer is then empty.
  EXPECT_TRUE(RollbackFolderOf(u"7").empty());
}

}  // namespace
}  // namespace update
