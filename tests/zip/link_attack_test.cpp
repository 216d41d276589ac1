// The link attacks on the in-memory file system, which follows the links it holds: each ends
// with its text or its tree, and nothing outside the target changes.
#include <gtest/gtest.h>

#include <algorithm>

#include "link_attacks.hpp"
#include "rtl/exception.hpp"
#include "support/recording_file_system.hpp"
#include "zip/zip_file.hpp"

namespace ziptest {
namespace {

using namespace test_support;

using attacks::LinkAttack;
using Kind = RecordingFileSystem::Kind;

// The separator in the prefix matters: "out\\l" counts as inside, while the neighbour "outside"
// does not, although it begins with the same three letters.
bool InsideTarget(const rtl::String& path) {
  return path == u"out" || path.rfind(u"out\\", 0) == 0;
}

// Everything outside the target, as text.
std::vector<std::string> Sentinels(const RecordingFileSystem& fs) {
  std::vector<std::string> out;
  // Path, kind and content go into one string per node, so a node that is added, removed,
  // rewritten or turned into another kind outside the target makes two snapshots differ.
  for (const auto& [path, node] : fs.nodes)
    if (!InsideTarget(path))
      out.push_back(rtl::StringToUtf8(path) + " " + std::to_string(static_cast<int>(node.kind)) +
                    " " + node.content);
  return out;
}

std::string Slashed(const rtl::String& s) {
  std::string out = rtl::StringToUtf8(s);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// A missing path gives "nothing" instead of a null dereference, so a failed comparison shows that
// the node is absent.
std::string Describe(const RecordingFileSystem::Node* node) {
  if (!node) return "nothing";
  switch (node->kind) {
    case Kind::Directory:
      return "dir";
    case Kind::File:
      return "file:" + node->content;
    case Kind::Link:
      return "link:" + Slashed(node->linkTarget);
  }
  return "?";
}

class MemoryLinkAttack : public testing::TestWithParam<LinkAttack> {};

TEST_P(MemoryLinkAttack, EndsAsItMustAndLeavesTheOutsideAlone) {
  const LinkAttack& c = GetParam();
  RecordingFileSystem fs;
  fs.AddArchive(u"p.zip", BuildArchive(c.entries()).bytes);
  // "outside" sits beside the target, where a row's "../outside/x" would land if it got through.
  fs.nodes[u"outside"].kind = Kind::Directory;
  fs.nodes[u"outside\\keep.txt"].content = "sentinel";
  fs.nodes[u"keep.txt"].content = "sentinel";
  const std::vector<std::string> before = Sentinels(fs);

  std::string message = "ok";
  try {
    zip::TZipFile::ExtractZipFile(u"p.zip", u"out", fs);
  } catch (const rtl::Exception& e) {
    message = rtl::StringToUtf8(e.Message());
  }
  // Rows with `prefix` fix only the start of the text; the others must match in full, and a null
  // message means that nothing was thrown.
  if (c.message && c.prefix) {
    EXPECT_EQ(message.substr(0, std::string(c.message).size()), c.message) << message;
  } else {
    EXPECT_EQ(message, c.message ? c.message : "ok");
  }
  // Compared after failures too: an extraction that throws halfway must not have touched the
  // outside before it did.
  EXPECT_EQ(Sentinels(fs), before);
  if (c.expected)
    for (const auto& [path, what] : c.expected()) {
      // The table writes '/', the nodes are keyed with '\\': "sub/victim.txt" is looked up as
      // "out\\sub\\victim.txt".
      rtl::String key = u"out\\" + rtl::Utf8ToString(path);
      std::replace(key.begin(), key.end(), u'/', u'\\');
      EXPECT_EQ(Describe(fs.Find(key)), what) << path;
    }
  // Links are made after every other entry.
  auto firstLink = std::find_if(fs.writes.begin(), fs.writes.end(),
                                [](const std::string& w) { return w.rfind("link ", 0) == 0; });
  // When no link was written, `firstLink` is the end and the empty range passes, as it should for
  // archives refused before any link is made.
  EXPECT_TRUE(std::all_of(firstLink, fs.writes.end(),
                          [](const std::string& w) { return w.rfind("link ", 0) == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Archives, MemoryLinkAttack, testing::ValuesIn(attacks::kLinkAttacks),
                         [](const testing::TestParamInfo<LinkAttack>& info) {
                           return std::string(info.param.name);
                         });

// The link precedes "d/f" in the archive, so its kind can only be known once the folder exists;
// the exact write list shows the link made last, after the file's times and attributes.
TEST(MemoryLinkAttack, LinkToADirectoryMadeLaterIsADirectoryLink) {
  RecordingFileSystem fs;
  fs.AddArchive(u"p.zip", BuildArchive({attacks::Link("l", "d"), attacks::File("d/f", "x")}).bytes);
  zip::TZipFile::ExtractZipFile(u"p.zip", u"out", fs);
  ASSERT_NE(fs.Find(u"out\\l"), nullptr);
  EXPECT_TRUE(fs.Find(u"out\\l")->linkToDirectory);
  std::vector<std::string> expected = {
      "mkdir out",       "mkdir out\\d",         "create out\\d\\f",
      "times out\\d\\f", "attributes out\\d\\f", "link out\\l"};
  EXPECT_EQ(fs.writes, expected);
}

// CheckZipFile must fail for exactly the rows that carry a message and must write nothing, for
// sound archives as well.
TEST(MemoryLinkAttack, CheckFindsWhatTheExtractionFinds) {
  for (const LinkAttack& c : attacks::kLinkAttacks) {
    RecordingFileSystem fs;
    fs.AddArchive(u"p.zip", BuildArchive(c.entries()).bytes);
    bool failed = false;
    try {
      zip::TZipFile::CheckZipFile(u"p.zip", u"out", fs);
    } catch (const rtl::Exception&) {
      failed = true;
    }
    EXPECT_EQ(failed, c.message != nullptr) << c.name;
    EXPECT_TRUE(fs.writes.empty()) << c.name;
  }
}

}  // namespace
}  // namespace ziptest
