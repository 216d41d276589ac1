// The read-ahead over an archive: the same bytes, counts and failures as the archive itself
// around the windows' edges, the end and offsets no archive reaches; one read of the archive
// for a window's worth of small records; a failure beyond the caller's range never reaching
// it; large reads passed on; and threads that read at once each getting their
// own bytes. Then an extraction through it: few reads, and a damaged entry failing in its turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rtl/exception.hpp"
#include "support/in_memory_archive.hpp"
#include "support/locked_file_system.hpp"
#include "support/recording_file_system.hpp"
#include "support/zip_writer.hpp"
#include "zip/extraction.hpp"
#include "zip/pipeline/read_ahead_archive.hpp"
#include "zip/zip_file.hpp"

namespace ziptest {
namespace {

using test_support::InMemoryArchive;
using zip::ReadAheadArchive;
constexpr uint64_t kWindow = zip::kArchiveWindow;
constexpr uint64_t kSmall = zip::kSmallRead;
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
constexpr char16_t kReadFailure[] = u"Cannot read file \"p.zip\". Input/output error";

// Bytes that differ from their neighbours and from those a window further on.
std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 131 + (i >> 8) + (i >> 18) * 7);
  return s;
}

// What one read gave: the count and the whole buffer (so that bytes written past the count
// show), or the failure's text.
struct Result {
  size_t got = 0;
  std::string buffer;
  std::optional<std::string> failure;
  bool operator==(const Result& o) const {
    return got == o.got && buffer == o.buffer && failure == o.failure;
  }
};

Result ReadOnce(zip::IArchive& archive, uint64_t offset, size_t count) {
  Result r;
  r.buffer.assign(count + 16, '\xEE');
  try {
    r.got = archive.ReadAt(offset, r.buffer.data(), count);
  } catch (const rtl::Exception& e) {
    r.failure = rtl::StringToUtf8(e.Message());
  }
  return r;
}

std::ostream& operator<<(std::ostream& out, const Result& r) {
  return out << "got " << r.got << (r.failure ? " failure " + *r.failure : std::string());
}

// Offsets from the start (or, when negative, from the end) of the archive; kFromTop: from 2^64.
struct Place {
  int64_t at;
  enum { Start, End, Top } from = Start;
};

struct ReadCase {
  Place place;
  uint64_t count;
};

const ReadCase kCases[] = {
    {{0}, 1},
    {{0}, 30},
    {{0}, kSmall},
    {{1}, kSmall},
    {{static_cast<int64_t>(kWindow) - 1}, 1},
    {{static_cast<int64_t>(kWindow) - 1}, 2},
    {{static_cast<int64_t>(kWindow) - 30}, 30},
    {{static_cast<int64_t>(kWindow) - 30}, 31},
    {{static_cast<int64_t>(kWindow)}, 30},
    {{static_cast<int64_t>(kWindow) + 1}, kSmall},
    {{-1, Place::End}, 1},
    {{-1, Place::End}, 30},
    {{-30, Place::End}, 30},
    {{-30, Place::End}, 31},
    {{-static_cast<int64_t>(kSmall), Place::End}, kSmall},
    {{-10, Place::End}, kSmall},
    {{0, Place::End}, 1},
    {{0, Place::End}, kSmall},
    {{1, Place::End}, 1},
    {{static_cast<int64_t>(kWindow), Place::End}, 30},
    {{int64_t{1} << 62, Place::Start}, 30},
    {{-1, Place::Top}, 1},
    {{-30, Place::Top}, 30},
    {{-static_cast<int64_t>(kSmall), Place::Top}, kSmall},
    {{-5, Place::Top}, kSmall},
    {{0}, 0},
    {{0, Place::End}, 0},
    {{0}, kSmall + 1},
    {{-10, Place::End}, kSmall + 1},
    {{-5, Place::Top}, kSmall + 1},
};

std::optional<uint64_t> OffsetOf(const Place& p, uint64_t size) {
  const uint64_t magnitude = static_cast<uint64_t>(p.at < 0 ? -p.at : p.at);
  switch (p.from) {
    case Place::Start:
      return static_cast<uint64_t>(p.at);
    case Place::End:
      if (p.at < 0 && magnitude > size) return std::nullopt;
      return p.at < 0 ? size - magnitude : size + magnitude;
    case Place::Top:
      return kMax - magnitude + 1;
  }
  return std::nullopt;
}

// Before each case the decorator has read nothing, or records just before one of these
// places, so that its window starts, ends or stops short there.
const std::optional<Place> kPrimes[] = {
    std::nullopt,
    Place{0},
    Place{static_cast<int64_t>(kWindow) - 100},
    Place{-static_cast<int64_t>(kWindow) - 20, Place::End},
    Place{-50, Place::End},
};

TEST(ReadAheadArchive, ReadsWhatTheArchiveReads) {
  for (uint64_t size : {uint64_t{1000}, kWindow, 3 * kWindow + 123}) {
    const std::string bytes = Pattern(static_cast<size_t>(size));
    for (const std::optional<Place>& prime : kPrimes) {
      for (const ReadCase& c : kCases) {
        const std::optional<uint64_t> offset = OffsetOf(c.place, size);
        if (!offset) continue;
        InMemoryArchive direct(bytes), under(bytes);
        ReadAheadArchive archive(under, 1);
        std::vector<std::pair<uint64_t, size_t>> reads;
        if (prime) {
          if (std::optional<uint64_t> p = OffsetOf(*prime, size)) {
            reads.push_back({*p, 30});
            reads.push_back({*p + 30, 30});
          }
        }
        if (*offset >= 30 && *offset - 30 < size)
          reads.push_back({*offset - 30, 30});  // leads up to it
        reads.push_back({*offset, static_cast<size_t>(c.count)});
        reads.push_back({*offset, static_cast<size_t>(c.count)});  // again, now from a window
        for (const auto& [at, count] : reads) {
          EXPECT_EQ(ReadOnce(archive, at, count), ReadOnce(direct, at, count))
              << "archive of " << size << " bytes, read of " << count << " at " << at;
        }
      }
    }
  }
}

// Records read forward as the walk reads them: a header, its name, and maybe a gap the walk
// leaves to a worker; `perWindow`: the archive's reads that each window's worth may cost.
struct WalkCase {
  const char* name;
  size_t header, name_, gap;
  size_t perWindow;
};

const WalkCase kWalks[] = {
    {"HeadersAndNames", 30, 100, 0, 1},
    {"SmallDataBetween", 30, 40, 300, 1},
    {"SmallReadsOfAStream", 4096, 4096, 0, 1},
    // Past a gap of more than a small read the header is read alone, then the window.
    {"LargeDataBetween", 30, 60, 20000, 2},
};

void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.name; }

class ReadAheadWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(ReadAheadWalk, CostsOneReadForEachWindow) {
  const WalkCase& w = GetParam();
  const uint64_t size = 4 * kWindow + 1000;
  const std::string bytes = Pattern(static_cast<size_t>(size));
  InMemoryArchive direct(bytes), under(bytes);
  ReadAheadArchive archive(under, 1);
  const size_t record = w.header + w.name_;
  size_t records = 0;
  for (uint64_t at = 0; at + record <= size; at += record + w.gap, ++records) {
    ASSERT_EQ(ReadOnce(archive, at, w.header), ReadOnce(direct, at, w.header)) << at;
    ASSERT_EQ(ReadOnce(archive, at + w.header, w.name_), ReadOnce(direct, at + w.header, w.name_))
        << at;
  }
  // Each window starts at a record and holds every record that fits whole in it.
  const size_t windows = static_cast<size_t>((size + kWindow - record - 1) / (kWindow - record));
  EXPECT_LE(under.Reads().size(), w.perWindow * windows) << "for " << records << " records";
}

INSTANTIATE_TEST_SUITE_P(Walks, ReadAheadWalk, testing::ValuesIn(kWalks),
                         [](const testing::TestParamInfo<WalkCase>& info) {
                           return std::string(info.param.name);
                         });

// A bad byte somewhere in the archive, and reads forward around it: only a read that asks
// for it fails, with the archive's own text; the window's failures beyond the request never
// reach the caller.
struct FaultCase {
  const char* name;
  uint64_t bad;                                    // the unreadable byte
  std::vector<std::pair<uint64_t, size_t>> reads;  // in this order
  int fails;                                       // the read that fails; -1: none
};

const FaultCase kFaults[] = {
    {"BeyondTheRequestInTheWindow", 1000, {{0, 30}, {30, 100}, {130, 30}}, -1},
    {"AtTheWindowsLastByte", kWindow + 59, {{60, 30}, {90, 30}, {120, 4000}}, -1},
    {"InsideTheRequest", 140, {{0, 30}, {30, 100}, {130, 30}, {160, 30}}, 2},
    {"FirstByteOfTheRequest", 130, {{0, 30}, {30, 100}, {130, 30}, {160, 30}}, 2},
    {"LastByteOfTheRequest", 159, {{0, 30}, {30, 100}, {130, 30}, {160, 30}}, 2},
    {"JustPastARequest", 160, {{0, 30}, {30, 100}, {130, 30}, {160, 30}, {190, 30}}, 3},
    {"BeforeAFilledWindow", 1000, {{1001, 30}, {1031, 30}, {990, 30}, {1061, 30}}, 2},
    {"NearTheEnd",
     2 * kWindow - 3,
     {{2 * kWindow - 200, 30}, {2 * kWindow - 170, 30}, {2 * kWindow - 4, 30}},
     2},
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class ReadAheadFault : public testing::TestWithParam<FaultCase> {};

TEST_P(ReadAheadFault, FailsOnlyWhereTheArchiveFails) {
  const FaultCase& f = GetParam();
  const std::string bytes = Pattern(2 * kWindow);
  InMemoryArchive direct(bytes), under(bytes);
  direct.badFrom = under.badFrom = f.bad;
  direct.badTo = under.badTo = f.bad + 1;
  ReadAheadArchive archive(under, 1);
  for (size_t i = 0; i < f.reads.size(); ++i) {
    const auto [at, count] = f.reads[i];
    const Result got = ReadOnce(archive, at, count);
    EXPECT_EQ(got, ReadOnce(direct, at, count)) << "read of " << count << " at " << at;
    if (static_cast<int>(i) == f.fails) {
      EXPECT_EQ(got.failure, rtl::StringToUtf8(kReadFailure));
    } else {
      EXPECT_EQ(got.failure, std::nullopt) << "read of " << count << " at " << at;
      EXPECT_EQ(got.buffer.substr(0, count), bytes.substr(at, count));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, ReadAheadFault, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ReadAheadArchive, PassesLargeReadsAndTheSizeOn) {
  const std::string bytes = Pattern(3 * kWindow);
  InMemoryArchive direct(bytes), under(bytes);
  ReadAheadArchive archive(under, 1);
  EXPECT_EQ(archive.Size(), 3 * kWindow);
  ASSERT_EQ(ReadOnce(archive, 0, 30), ReadOnce(direct, 0, 30));  // the window now starts at 0
  const size_t before = under.Reads().size();
  for (const auto& [at, count] :
       {std::pair<uint64_t, size_t>{30, kSmall + 1}, {100, kWindow}, {2 * kWindow, kWindow}}) {
    ASSERT_EQ(ReadOnce(archive, at, count), ReadOnce(direct, at, count));
    const InMemoryArchive::Read last = under.Reads().back();
    EXPECT_EQ(last.offset, at);
    EXPECT_EQ(last.count, count);
  }
  EXPECT_EQ(under.Reads().size(), before + 3);
}

// Threads reading forward at once, each in its own part of the archive, as the walk and the
// workers do: each has a window of its own, so no window is read twice; a thread beyond the
// decorator's readers reads directly. Every read gives the thread its own bytes.
TEST(ReadAheadArchive, ThreadsReadTheirOwnBytes) {
  constexpr unsigned kThreads = 4;
  constexpr unsigned kReaders = 3;
  const std::string bytes = Pattern(static_cast<size_t>(2 * kThreads * kWindow));
  InMemoryArchive under(bytes);
  ReadAheadArchive archive(under, kReaders);
  std::vector<std::string> wrong(kThreads);
  std::vector<std::thread> threads;
  constexpr size_t kRecord = 200, kRecords = 1000;  // within a window
  for (unsigned t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const uint64_t start = 2 * t * kWindow + 100000;
      for (size_t i = 0; i < kRecords; ++i) {
        for (int round = 0; round < 4; ++round) {  // and again, from the window
          const uint64_t at = start + i * kRecord + round * 30;
          char got[30];
          if (archive.ReadAt(at, got, sizeof got) != sizeof got ||
              std::memcmp(got, bytes.data() + at, sizeof got)) {
            wrong[t] += " " + std::to_string(at);
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (unsigned t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], "") << "thread " << t;
  // A thread's first read, with none before it, is read as asked; the next fills the window.
  // The thread without a window reads every record itself.
  size_t windows = 0, others = 0;
  for (const InMemoryArchive::Read& read : under.Reads())
    (read.count == kWindow ? windows : others)++;
  EXPECT_EQ(windows, kReaders);
  EXPECT_EQ(others, kReaders + 4 * kRecords);
}

// An extraction through it: a package of many small files costs a few reads of the archive,
// and a bad sector in the last entry's data fails that entry alone, with the archive's text,
// after the entries before it were written; on one thread and with workers alike.
std::string NameOf(size_t i) { return "d" + std::to_string(i / 50) + "/f" + std::to_string(i); }
std::string PathOf(size_t i) { return "d" + std::to_string(i / 50) + "\\f" + std::to_string(i); }
std::string ContentOf(size_t i) { return Pattern(300 + i % 200).substr(i % 50); }

// Every third one stored, unless `deflatedOnly`.
std::vector<test_support::TestEntry> SmallFiles(size_t count, bool deflatedOnly = false) {
  std::vector<test_support::TestEntry> entries;
  for (size_t i = 0; i < count; ++i) {
    test_support::TestEntry e;
    e.name = NameOf(i);
    e.content = ContentOf(i);
    e.method = i % 3 || deflatedOnly ? test_support::kDeflated : test_support::kStored;
    entries.push_back(std::move(e));
  }
  return entries;
}

TEST(ReadAheadArchive, ServesAnExtractionsSmallReads) {
  const std::string bytes = test_support::BuildArchive(SmallFiles(600)).bytes;
  test_support::RecordingFileSystem fs;
  InMemoryArchive under(bytes);
  zip::TZipFile::ExtractZipFile(under, u"out", fs);
  for (size_t i = 0; i < 600; ++i) {
    const test_support::RecordingFileSystem::Node* node =
        fs.Find(rtl::Utf8ToString("out\\" + PathOf(i)));
    ASSERT_NE(node, nullptr) << i;
    EXPECT_EQ(node->content, ContentOf(i)) << i;
  }
  // Without the windows: three reads for each entry, 1,800 in all.
  EXPECT_LE(under.Reads().size(), 12u);
}

TEST(ReadAheadArchive, ABadSectorFailsOnlyTheEntryThatHoldsIt) {
  constexpr size_t kEntries = 400, kBadEntry = 50;
  // Deflated, so that each entry reads its data alone: streaming a stored entry reads a few KiB
  // at least, and would itself reach the bad byte from an entry before it.
  const test_support::BuiltArchive built = test_support::BuildArchive(SmallFiles(kEntries, true));
  const uint64_t bad = built.localOffsets[kBadEntry] + test_support::kLocalHeaderSize +
                       NameOf(kBadEntry).size() + 10;
  // Before the archive's tail, which the search for the end record reads whole.
  ASSERT_LT(bad, built.bytes.size() - 0x10000 - 22);
  for (unsigned workers : {1u, 2u}) {
    test_support::RecordingFileSystem recording;
    recording.AddArchive(u"p.zip", [&] {
      auto archive = std::make_unique<InMemoryArchive>(built.bytes);
      archive->badFrom = bad;
      archive->badTo = bad + 1;
      return archive;
    });
    test_support::LockedFileSystem fs(recording);
    std::optional<std::string> failure;
    try {
      std::unique_ptr<zip::IArchive> archive = fs.OpenArchive(u"p.zip");
      zip::ExtractArchive(*archive, fs, u"out", {}, workers);
    } catch (const rtl::Exception& e) {
      failure = rtl::StringToUtf8(e.Message());
    }
    EXPECT_EQ(failure, rtl::StringToUtf8(kReadFailure)) << workers << " workers";
    for (size_t i = 0; i < kBadEntry; ++i) {
      const std::string name = "out\\" + PathOf(i);
      const test_support::RecordingFileSystem::Node* node = recording.Find(rtl::Utf8ToString(name));
      ASSERT_NE(node, nullptr) << name << ", " << workers << " workers";
      EXPECT_EQ(node->content, ContentOf(i)) << name;
    }
  }
}

}  // namespace
}  // namespace ziptest
