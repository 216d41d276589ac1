// The pending-files rule on its own: which later entry must wait for the files handed to the
// workers. Names are compared as Windows might read them, so each row is a pair of names the
// system could take for one file (or not) and what the rule must answer.
#include <gtest/gtest.h>

#include <vector>

#include "zip/pipeline/pending_files.hpp"

namespace ziptest {
namespace {

struct PendingRow {
  const char* why;
  std::vector<rtl::String> pending;  // added in order; a leading '!' adds the name alone
  rtl::String later;
  bool mustWait;
};

void PrintTo(const PendingRow& row, std::ostream* os) { *os << row.why; }

const PendingRow kPendingRows[] = {
    {"nothing pending: even a short form goes on", {}, u"PROGRA~1\\x", false},
    {"the same file again", {u"a\\b.txt"}, u"a\\b.txt", true},
    {"another file in the same folder", {u"a\\b.txt"}, u"a\\c.txt", false},
    {"a name that only begins like the file", {u"a\\b.txt"}, u"a\\b.txt2", false},
    {"a name that only begins like the folder", {u"a\\b.txt"}, u"ab\\b.txt", false},
    {"a folder above the file (its times)", {u"a\\b\\c"}, u"a\\b", true},
    {"a directory entry above the file", {u"a\\b\\c"}, u"a\\", true},
    {"an entry below the file (a file cannot hold one)", {u"a\\b"}, u"a\\b\\c", true},
    {"another folder beside it", {u"a\\b\\c"}, u"a\\x\\", false},
    {"ASCII letters folded", {u"a\\b.txt"}, u"A\\B.TXT", true},
    {"ASCII letters folded in the pending name", {u"Dir\\File"}, u"dir\\file", true},
    {"a non-ASCII letter in either case", {u"caf\u00e9\\f"}, u"CAF\u00c9\\f", true},
    {"any two non-ASCII letters may be one to the system", {u"\u00fc"}, u"\u0438", true},
    {"a non-ASCII letter is not an ASCII one", {u"caf\u00e9"}, u"cafe", false},
    {"a short form may name the pending file", {u"Program Files\\x.txt"}, u"PROGRA~1\\x.txt", true},
    {"a short form in any folder", {u"a\\long name"}, u"b\\c\\LONGNA~1", true},
    {"a pending short form: every later name waits", {u"LONGNA~1.TXT"}, u"other", true},
    {"a pending file added alone: every later name waits", {u"!x"}, u"y", true},
    {"\"..\" may lead back to the file", {u"a\\b"}, u"x\\..\\a\\b", true},
    {"\".\" may lead to the file", {u"a\\b"}, u"a\\.\\b", true},
    {"an empty segment may be dropped", {u"a\\b"}, u"a\\\\b", true},
    {"a pending \"..\" may lead anywhere", {u"x\\..\\y"}, u"z", true},
    {"a trailing \"\\\" is a directory entry, not an empty name", {u"a\\b"}, u"c\\", false},
};

class PendingFilesRule : public testing::TestWithParam<PendingRow> {};

TEST_P(PendingFilesRule, TellWhichEntryWaits) {
  const PendingRow& row = GetParam();
  zip::PendingFiles pending;
  for (const rtl::String& name : row.pending) {
    if (!name.empty() && name[0] == u'!') {
      pending.Add(rtl::StringView(name).substr(1), true);
    } else {
      pending.Add(name);
    }
  }
  EXPECT_EQ(pending.MustWait(row.later), row.mustWait) << row.why;
}

INSTANTIATE_TEST_SUITE_P(Rows, PendingFilesRule, testing::ValuesIn(kPendingRows));

// Once the walk has waited, nothing is pending: not the names, not a name added alone.
TEST(PendingFiles, ForgetEverythingOnClear) {
  zip::PendingFiles pending;
  pending.Add(u"a\\b");
  pending.Add(u"LONGNA~1");
  pending.Add(u"c", true);
  ASSERT_TRUE(pending.MustWait(u"z"));
  pending.Clear();
  EXPECT_TRUE(pending.Empty());
  EXPECT_FALSE(pending.MustWait(u"a\\b"));
  EXPECT_FALSE(pending.MustWait(u"z"));
}

}  // namespace
}  // namespace ziptest
