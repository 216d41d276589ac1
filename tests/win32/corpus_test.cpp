// Real archives from other projects, extracted on the Win32 file system; their expected outcomes
// were decided for Windows (names case-insensitive, OEM code page 437).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/win32/zip_file_system.hpp"
#include "rtl/exception.hpp"
#include "support/scratch_directory.hpp"
#include "zip/zip_file.hpp"

namespace {

struct CorpusCase {
  std::string file;  // relative to the corpus folder, '/' separated
  std::string
      expect;  // "ok", "error: <message>", "error: traversal", "error: file-system", "unknown"
};
void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.file; }

// The corpus folder as Windows sees it: a Linux path is reached through Wine's drive Z:.
std::string CorpusDir() {
  std::string dir = KELBRIN_CORPUS_DIR;
  if (!dir.empty() && dir[0] == '/') dir = "Z:" + dir;
  for (char& c : dir)
    if (c == '/') c = '\\';
  return dir;
}

std::vector<CorpusCase> LoadManifest() {
  std::vector<CorpusCase> cases;
  std::ifstream manifest(CorpusDir() + "\\MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);  // column names
  while (std::getline(manifest, line) && cases.size() < 1000) {
    std::vector<std::string> columns;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) columns.push_back(field);
    if (columns.size() >= 9) cases.push_back({columns[0], columns[8]});
  }
  return cases;
}

std::string TestName(const std::string& file) {
  std::string name;
  for (char c : file) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

class Win32Corpus : public testing::TestWithParam<CorpusCase> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Win32Corpus);

TEST_P(Win32Corpus, ExtractsWithTheExpectedOutcome) {
  const CorpusCase& c = GetParam();
  test_support::ScratchDirectory dir;
  std::string archive = CorpusDir() + "\\" + c.file;
  for (char& ch : archive)
    if (ch == '/') ch = '\\';
  std::string message = "ok";
  try {
    zip::TZipFile::ExtractZipFile(rtl::Utf8ToString(archive), dir / u"target");
  } catch (const rtl::Exception& e) {
    message = "error: " + rtl::StringToUtf8(e.Message());
  }
  if (c.expect == "unknown") return;  // either outcome is allowed; it must only not crash
  if (c.expect == "error: traversal" || c.expect == "error: file-system") {
    EXPECT_EQ(message.compare(0, 7, "error: "), 0) << message;
    EXPECT_GT(message.size(), 7u);
    return;
  }
  EXPECT_EQ(message, c.expect);
}

INSTANTIATE_TEST_SUITE_P(Manifest, Win32Corpus, testing::ValuesIn(LoadManifest()),
                         [](const auto& info) { return TestName(info.param.file); });

// Without the manifest the table above is empty: that must fail, not pass with no case.
TEST(Win32CorpusManifest, IsThere) { EXPECT_GT(LoadManifest().size(), 100u); }

}  // namespace
