// Every archive of the outside corpus (MANIFEST.tsv) against its expected outcome, extracted by
// the POSIX file system into a non-empty target directory; and the check of each, which must
// agree and write nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "rtl/exception.hpp"
#include "support/scratch_directory.hpp"
#include "zip/zip_file.hpp"

namespace ziptest {
namespace {

using namespace test_support;

namespace fs = std::filesystem;

struct CorpusCase {
  std::string file;
  std::string expect;  // "ok", "error: <text>", "error: traversal", "error: file-system"
};
void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.file; }

// Its one entry unpacks to 3.6 GB. The Windows tree writes it out; here the check reads it whole,
// and writing it again on every native tree would only cost disk and minutes.
constexpr char kLargeFixture[] = "dotnet/StrangeZipFiles_fileLengthGreaterIntLessUInt.zip";

std::vector<CorpusCase> LoadManifest() {
  std::vector<CorpusCase> cases;
  std::ifstream in(std::string(KELBRIN_CORPUS_DIR) + "/MANIFEST.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> columns;
    std::stringstream row(line);
    for (std::string column; std::getline(row, column, '\t');) columns.push_back(column);
    if (columns.size() < 9 || columns[8] == "unknown") continue;
    cases.push_back({columns[0], columns[8]});
  }
  return cases;
}

std::vector<CorpusCase> WrittenHere() {
  std::vector<CorpusCase> cases = LoadManifest();
  cases.erase(std::remove_if(cases.begin(), cases.end(),
                             [](const CorpusCase& c) { return c.file == kLargeFixture; }),
              cases.end());
  return cases;
}

std::string Outcome(const rtl::Exception* e) {
  if (!e) return "ok";
  std::string text = rtl::StringToUtf8(e->Message());
  if (text.rfind("Entry path leaves the target directory: ", 0) == 0 ||
      text.rfind("Link target leaves the target directory: ", 0) == 0)
    return "error: traversal";
  if (text.rfind("Cannot create ", 0) == 0) return "error: file-system";
  return "error: " + text;
}

template <typename F>
std::string OutcomeOf(F&& f) {
  try {
    f();
    return Outcome(nullptr);
  } catch (const rtl::Exception& e) {
    return Outcome(&e);
  }
}

class Corpus : public testing::TestWithParam<CorpusCase> {
 protected:
  void SetUp() override { ASSERT_FALSE(GetParam().expect.empty()) << "no expected outcome"; }
  rtl::String Archive() const {
    return rtl::Utf8ToString(std::string(KELBRIN_CORPUS_DIR) + "/" + GetParam().file);
  }
};

class CorpusExtraction : public Corpus {};

TEST_P(CorpusExtraction, ExtractsAsExpected) {
  ScratchDirectory scratch;
  rtl::String target = rtl::Utf8ToString(scratch / "target");
  EXPECT_EQ(OutcomeOf([&] { zip::TZipFile::ExtractZipFile(Archive(), target); }),
            GetParam().expect);
  // Whatever happened, nothing lies beside the target directory.
  for (const auto& entry : fs::directory_iterator(scratch.Path()))
    EXPECT_EQ(entry.path().filename(), "target") << entry.path();
}

TEST_P(Corpus, CheckAgreesAndWritesNothing) {
  ScratchDirectory scratch;
  rtl::String target = rtl::Utf8ToString(scratch / "target");
  // Only writing shows a file-system failure; the check cannot.
  std::string expected = GetParam().expect == "error: file-system" ? "ok" : GetParam().expect;
  EXPECT_EQ(OutcomeOf([&] { zip::TZipFile::CheckZipFile(Archive(), target); }), expected);
  EXPECT_TRUE(fs::is_empty(scratch.Path()));
}

std::string CaseName(const testing::TestParamInfo<CorpusCase>& info) {
  std::string name;
  for (char c : info.param.file) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Manifest, Corpus, testing::ValuesIn(LoadManifest()), CaseName);
INSTANTIATE_TEST_SUITE_P(Manifest, CorpusExtraction, testing::ValuesIn(WrittenHere()), CaseName);

TEST(CorpusManifest, IsThere) {
  EXPECT_GT(LoadManifest().size(), 100u);
  EXPECT_EQ(WrittenHere().size() + 1, LoadManifest().size())
      << kLargeFixture << " is not in the manifest";
}

}  // namespace
}  // namespace ziptest
