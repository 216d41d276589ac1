// The progress an extraction and its check report: from 0 to the totals, never back, no more
// often than the interval allows, and the same for both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/exception.hpp"
#include "support/entries.hpp"
#include "support/recording_file_system.hpp"
#include "zip/zip_file.hpp"

namespace ziptest {
namespace {

using namespace test_support;

constexpr uint64_t kInterval = 20;

// Content that deflate shrinks a little and that takes several blocks to decode.
std::string Filler(size_t size, char seed) {
  std::string s(size, '\0');
  uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>('a' + (x >> 16) % 16);
  }
  return s;
}

struct Report {
  zip::ExtractionProgress progress;
  uint64_t at;  // the clock when it was made
};

// A clock that moves `step` ms each time it is read, so that work "takes" time.
struct Measured {
  std::vector<Report> reports;
  bool failed = false;
};

Measured Measure(const std::string& bytes, bool check, uint64_t step) {
  RecordingFileSystem fs;
  fs.keepContent = false;
  fs.AddArchive(u"p.zip", bytes);
  Measured run;
  uint64_t now = 0;
  zip::ProgressReporting reporting;
  reporting.intervalMs = kInterval;
  reporting.clock = [&now, step] { return now += step; };
  reporting.OnProgress = [&](const zip::ExtractionProgress& p) { run.reports.push_back({p, now}); };
  try {
    if (check) {
      zip::TZipFile::CheckZipFile(u"p.zip", u"out", fs, reporting);
    } else {
      zip::TZipFile::ExtractZipFile(u"p.zip", u"out", fs, reporting);
    }
  } catch (const rtl::Exception&) {
    run.failed = true;
  }
  return run;
}

struct Case {
  const char* name;
  std::vector<TestEntry> entries;
  uint64_t step;        // ms per clock reading
  bool completes;       // the extraction succeeds
  bool reportsBetween;  // the work outlasts the interval: reports between first and last
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back({"no entry", {}, 1, true, false});
  cases.push_back(
      {"one large stored entry", {File("big.bin", Filler(3 << 20, 'a'))}, 7, true, true});
  cases.push_back({"large deflated entries among folders and empty files",
                   {File("d/", "", kDeflated), File("d/one.bin", Filler(1 << 20, 'b'), kDeflated),
                    File("d/empty", "", kDeflated), File("e/", "", kDeflated),
                    File("e/two.bin", Filler(2 << 20, 'c'), kDeflated)},
                   5,
                   true,
                   true});
  std::vector<TestEntry> many;
  for (int i = 0; i < 200; ++i)
    many.push_back(File("f/" + std::to_string(i), Filler(300, static_cast<char>(i)), kDeflated));
  cases.push_back({"many small entries", many, 1, true, true});
  // The central header claims less than the local one: content beyond the claim is not counted.
  TestEntry understated = File("under.bin", Filler(1 << 20, 'd'));
  understated.centralSize = 4096;
  cases.push_back({"central size below the content",
                   {understated, File("after", "x", kDeflated)},
                   7,
                   true,
                   true});
  // A damaged second entry: the reports stop short of the totals.
  TestEntry damaged = File("bad.bin", Filler(1 << 20, 'e'), kDeflated);
  damaged.localCrc = damaged.centralCrc = 1;
  cases.push_back({"damaged second entry",
                   {File("good.bin", Filler(1 << 20, 'f'), kDeflated), damaged},
                   7,
                   false,
                   true});
  return cases;
}

TEST(ExtractionProgress, FromZeroToTheTotalsAtABoundedRateTheSameInCheckAndExtraction) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string bytes = BuildArchive(c.entries).bytes;
    uint64_t contentTotal = 0;
    for (const TestEntry& e : c.entries) contentTotal += e.centralSize.value_or(e.content.size());

    const Measured extracted = Measure(bytes, false, c.step);
    const Measured checked = Measure(bytes, true, c.step);
    EXPECT_EQ(extracted.failed, !c.completes);
    EXPECT_EQ(checked.failed, !c.completes);
    const std::vector<Report>& reports = extracted.reports;
    ASSERT_FALSE(reports.empty());

    // The first report comes before any work, with the totals known.
    const zip::ExtractionProgress start{0, contentTotal, 0, c.entries.size()};
    EXPECT_EQ(reports.front().progress, start);
    for (const Report& r : reports) {
      EXPECT_EQ(r.progress.contentTotal, contentTotal);
      EXPECT_EQ(r.progress.entriesTotal, c.entries.size());
      EXPECT_LE(r.progress.contentDone, contentTotal);
      EXPECT_LE(r.progress.entriesDone, c.entries.size());
    }
    // Never back, never the same twice.
    for (size_t i = 1; i < reports.size(); ++i) {
      const auto& a = reports[i - 1].progress;
      const auto& b = reports[i].progress;
      EXPECT_GE(b.contentDone, a.contentDone) << "report " << i;
      EXPECT_GE(b.entriesDone, a.entriesDone) << "report " << i;
      EXPECT_NE(a, b) << "report " << i;
    }
    // Between the first and the last, at least the interval apart; the last may come sooner.
    for (size_t i = 1; i + 1 < reports.size(); ++i)
      EXPECT_GE(reports[i].at - reports[i - 1].at, kInterval) << "report " << i;

    const zip::ExtractionProgress end{contentTotal, contentTotal, c.entries.size(),
                                      c.entries.size()};
    if (c.completes) {
      EXPECT_EQ(reports.back().progress, end);
    } else {
      EXPECT_LT(reports.back().progress.contentDone, contentTotal);
    }
    EXPECT_EQ(reports.size() > 2, c.reportsBetween) << reports.size() << " reports";

    // The check walks exactly as the extraction does.
    ASSERT_EQ(checked.reports.size(), reports.size());
    for (size_t i = 0; i < reports.size(); ++i) {
      EXPECT_EQ(checked.reports[i].progress, reports[i].progress) << "report " << i;
      EXPECT_EQ(checked.reports[i].at, reports[i].at) << "report " << i;
    }
  }
}

}  // namespace
}  // namespace ziptest
