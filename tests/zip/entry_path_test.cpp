// Entry paths and link targets on their own: where an entry lands below the target, which
// names and link targets are refused and with which text, and which deferred links are made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/failure_text.hpp"
#include "support/recording_file_system.hpp"
#include "zip/extraction/deferred_links.hpp"
#include "zip/extraction/entry_path.hpp"

namespace ziptest {
namespace {

using test_support::Failure;

zip::CreatedLinks Links(const std::vector<rtl::String>& names) {
  zip::CreatedLinks links;
  for (const rtl::String& name : names) links.Add(name);
  return links;
}

struct PathRow {
  rtl::String target;
  rtl::String name;
  std::vector<rtl::String> links;
  std::string expected;  // the path, or the failure's text
};

// Quoted, so that no listed case ends with the "." that test discovery reads as a suite's name.
void PrintTo(const PathRow& row, std::ostream* os) {
  *os << rtl::StringToUtf8(u"\"" + row.target + u"\" + \"" + row.name + u"\"");
}

const PathRow kPathRows[] = {
    // the join
    {u"", u"a/b", {}, "a\\b"},
    {u"C:\\t", u"a/b", {}, "C:\\t\\a\\b"},
    {u"C:\\t\\", u"a", {}, "C:\\t\\a"},
    {u"t/", u"a", {}, "t/a"},
    {u"C:", u"a", {}, "C:a"},
    {u"t", u"./a", {}, "t\\.\\a"},
    {u"t", u"a/../b", {}, "t\\a\\..\\b"},
    {u"t", u"a/", {}, "t\\a\\"},
    // characters a path may not hold, in the name or the target; none checked without a target
    {u"t", u"a<b", {}, "Invalid characters in path"},
    {u"t", u"a>b", {}, "Invalid characters in path"},
    {u"t", u"a|b", {}, "Invalid characters in path"},
    {u"t", u"a\"b", {}, "Invalid characters in path"},
    {u"t",
     u"a\x1f"
     u"b",
     {},
     "Invalid characters in path"},
    {u"t|", u"a", {}, "Invalid characters in path"},
    {u"", u"a<b", {}, "a<b"},
    {u"t", u"ab:c*?", {}, "t\\ab:c*?"},
    // names that leave the target
    {u"t", u"/abs", {}, "Entry path leaves the target directory: \\abs"},
    {u"t", u"\\\\server\\share", {}, "Entry path leaves the target directory: \\\\server\\share"},
    {u"t", u"C:x", {}, "Entry path leaves the target directory: C:x"},
    {u"t", u"c:/x", {}, "Entry path leaves the target directory: c:\\x"},
    {u"t", u"../x", {}, "Entry path leaves the target directory: ..\\x"},
    {u"t", u"a/../../x", {}, "Entry path leaves the target directory: a\\..\\..\\x"},
    {u"t", u"..", {}, "Entry path leaves the target directory: .."},
    {u"", u"../x", {}, "Entry path leaves the target directory: ..\\x"},
    // through a link of the package: only the last segment may name one
    {u"t", u"lnk", {u"lnk"}, "t\\lnk"},
    {u"t", u"lnk/x", {u"lnk"}, "Entry path leaves the target directory: lnk\\x"},
    {u"t", u"LNK/x", {u"lnk"}, "Entry path leaves the target directory: LNK\\x"},
    {u"t", u"d/../lnk/x", {u"lnk"}, "Entry path leaves the target directory: d\\..\\lnk\\x"},
    {u"t", u"a/l/x", {u"a\\l"}, "Entry path leaves the target directory: a\\l\\x"},
    {u"t", u"a/lx/x", {u"a\\l"}, "t\\a\\lx\\x"},
    {u"t", u"l/..", {u"l"}, "Entry path leaves the target directory: l\\.."},
};

class EntryPaths : public testing::TestWithParam<PathRow> {};

TEST_P(EntryPaths, JoinOrRefuse) {
  const PathRow& row = GetParam();
  const zip::CreatedLinks links = Links(row.links);
  std::string got;
  const std::string failure =
      Failure([&] { got = rtl::StringToUtf8(zip::MakeEntryPath(row.target, row.name, links)); });
  EXPECT_EQ(failure == "ok" ? got : failure, row.expected) << rtl::StringToUtf8(row.name);
}

INSTANTIATE_TEST_SUITE_P(Rows, EntryPaths, testing::ValuesIn(kPathRows));

struct LinkRow {
  rtl::String target;
  rtl::String entryName;  // "\" separators, as the walk gives it
  rtl::String linkTarget;
  std::vector<rtl::String> links;
  bool inside;
};

void PrintTo(const LinkRow& row, std::ostream* os) {
  *os << rtl::StringToUtf8(u"\"" + row.entryName + u"\" -> \"" + row.linkTarget + u"\"");
}

const LinkRow kLinkRows[] = {
    {u"t", u"l", u"b", {}, true},
    {u"t", u"a\\l", u"..\\b", {}, true},
    {u"t", u"a\\l", u"../b", {}, true},
    {u"t", u"a\\l", u".\\", {}, true},
    {u"t", u"l", u".", {}, true},
    {u"t", u"l", u"..", {}, false},
    {u"t", u"l", u"..\\x", {}, false},
    {u"t", u"a\\l", u"..\\..\\b", {}, false},
    // above the target on the way, even when it comes back
    {u"t", u"l", u"..\\t\\x", {}, false},
    {u"t", u"a\\l", u"x\\..\\..\\..\\a\\y", {}, false},
    // a relative target may not pass through a link, but may name one
    {u"t", u"l", u"d\\x", {u"d"}, false},
    {u"t", u"l", u"D/x", {u"d"}, false},
    {u"t", u"l", u"d", {u"d"}, true},
    {u"t", u"d\\l", u"x", {u"d"}, false},
    // absolute targets: only below an absolute target, written plainly
    {u"C:\\t", u"l", u"C:\\t\\x", {}, true},
    {u"C:\\t", u"l", u"C:/t/x", {}, true},
    {u"C:\\t\\", u"a\\l", u"C:\\t\\.\\x", {}, true},
    {u"C:\\t", u"l", u"C:\\t", {}, true},
    {u"C:\\t", u"l", u"C:\\other", {}, false},
    {u"C:\\t", u"l", u"C:\\tt\\x", {}, false},
    {u"C:\\t", u"l", u"C:\\t\\..\\x", {}, false},
    {u"C:\\t", u"l", u"C:\\t\\d\\x", {u"d"}, false},
    {u"C:\\t", u"l", u"\\t\\x", {}, false},
    {u"C:\\t", u"l", u"\\\\server\\share", {}, false},
    {u"t", u"l", u"C:\\t\\x", {}, false},
    {u"", u"l", u"C:\\x", {}, false},
};

class LinkTargets : public testing::TestWithParam<LinkRow> {};

TEST_P(LinkTargets, StayInsideOrAreRefused) {
  const LinkRow& row = GetParam();
  const zip::CreatedLinks links = Links(row.links);
  const std::string failure =
      Failure([&] { zip::CheckLinkTarget(row.target, row.entryName, row.linkTarget, links); });
  const std::string shown = rtl::StringToUtf8(zip::WithBackslashes(row.linkTarget));
  EXPECT_EQ(failure, row.inside ? "ok"
                                : "Link target leaves the target directory: " +
                                      rtl::StringToUtf8(row.entryName) + " -> " + shown)
      << shown;
}

INSTANTIATE_TEST_SUITE_P(Rows, LinkTargets, testing::ValuesIn(kLinkRows));

// Where a link leads, as the file system is asked whether it names a folder.
TEST(LinkTargets, ResolveFromTheLinksOwnFolder) {
  struct Row {
    rtl::String entryPath, linkTarget, expected;
  };
  const Row rows[] = {
      {u"t\\a\\l", u"b", u"t\\a\\b"}, {u"t\\a\\l", u"../b", u"t\\a\\..\\b"}, {u"l", u"b", u"b"},
      {u"t\\l", u"C:/x", u"C:\\x"},   {u"t\\l", u"x/y", u"t\\x\\y"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(rtl::StringToUtf8(zip::ResolveLinkTarget(row.entryPath, row.linkTarget)),
              rtl::StringToUtf8(row.expected));
}

// The links made last: the ones no later entry of the same name (as Windows compares names)
// replaced, in the order of their entries.
TEST(DeferredLinks, MakeOnlyTheLinksThatStillStand) {
  struct Step {
    bool link;
    rtl::String name;
  };
  struct Row {
    const char* why;
    std::vector<Step> steps;
    std::vector<std::string> made;
  };
  const Row rows[] = {
      {"every link, in entry order", {{true, u"b"}, {true, u"a"}}, {"link t\\b", "link t\\a"}},
      {"a later file replaces it", {{true, u"a\\l"}, {false, u"a\\l"}}, {}},
      {"a later file of another case replaces it", {{true, u"a\\l"}, {false, u"A\\L"}}, {}},
      {"the same name through \".\", \"..\" and empty segments",
       {{true, u"a\\l"}, {false, u"a\\.\\x\\..\\\\l"}},
       {}},
      {"a later link replaces it", {{true, u"l"}, {true, u"L"}}, {"link t\\L"}},
      {"a file beside it does not", {{true, u"a\\l"}, {false, u"a\\l2"}}, {"link t\\a\\l"}},
      {"a file before it does not", {{false, u"l"}, {true, u"l"}}, {"link t\\l"}},
      {"a non-ASCII letter is not folded",
       {{true, u"\u00e9"}, {false, u"\u00c9"}},
       {"link t\\\u00e9"}},
  };
  for (const Row& row : rows) {
    zip::DeferredLinks deferred;
    for (const Step& step : row.steps) {
      if (step.link) {
        deferred.Defer(step.name, u"t\\" + step.name, u"x");
      } else {
        deferred.Supersede(step.name);
      }
    }
    test_support::RecordingFileSystem fs;
    deferred.CreateAll(fs);
    EXPECT_EQ(fs.writes, row.made) << row.why;
  }
}

}  // namespace
}  // namespace ziptest
