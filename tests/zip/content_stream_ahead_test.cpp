// A streamed entry whose input is read ahead on a second thread gives what it gives without
// the thread: the same bytes in the same Read calls, and the same failure from the same call,
// wherever the archive fails to read (within the bytes the decoder needs, past them, past the
// stated compressed size); its reads really come from the other thread for a large entry and
// never for a small one or without leave (an extraction's file system that allows no reads at
// once); and no read goes on once the stream is gone, however it stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "rtl/exception.hpp"
#include "support/in_memory_archive.hpp"
#include "support/locked_file_system.hpp"
#include "support/recording_file_system.hpp"
#include "support/zip_writer.hpp"
#include "zip/pipeline/tuning.hpp"
#include "zip/pipeline/content_stream.hpp"
#include "zip/extraction.hpp"
#include "zip/pipeline/input_ahead.hpp"

namespace ziptest {
namespace {

using test_support::InMemoryArchive;
constexpr size_t kBlock = zip::kBlockSize;
constexpr unsigned kStored = 0, kDeflated = 8;
constexpr char16_t kReadFailure[] = u"Cannot read file \"p.zip\". Input/output error";
constexpr uint64_t kPrefix = 1000;  // where the entry's data starts in the archive

// Bytes that compress a little, so that deflate's output is about as long as its input.
std::string Content(size_t size) {
  std::string s(size, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>((x >> 16) & ((i / 4096) % 2 ? 0xFF : 0x0F));
  }
  return s;
}

// An entry's data at kPrefix, with `junk` bytes after it in the archive.
struct Entry {
  std::string content;
  std::string packed;
  std::string archive;
};

Entry MakeEntry(unsigned method, size_t size, size_t junk) {
  Entry e;
  e.content = Content(size);
  e.packed = method == kStored ? e.content : test_support::Deflate(e.content);
  e.archive = std::string(kPrefix, 'P') + e.packed + std::string(junk, 'J');
  return e;
}

// Everything a stream gave, Read call by Read call, and how it ended.
struct Outcome {
  std::vector<std::string> reads;
  std::optional<std::string> failure;
  bool operator==(const Outcome& o) const { return reads == o.reads && failure == o.failure; }
};

Outcome Stream(zip::IArchive& archive, unsigned method, uint64_t hint, uint64_t size, size_t room,
               bool ahead) {
  Outcome outcome;
  std::vector<uint8_t> in(kBlock);
  zip::ThreadedExecutor reader;
  zip::ContentStream stream(archive, kPrefix, hint, method, size, in, ahead ? &reader : nullptr);
  std::string out(room, '\0');
  try {
    while (stream.Remaining() > 0) {
      const size_t n = stream.Read(reinterpret_cast<uint8_t*>(out.data()), room);
      outcome.reads.push_back(out.substr(0, n));
    }
  } catch (const rtl::Exception& e) {
    outcome.failure = rtl::StringToUtf8(e.Message());
  }
  return outcome;
}

// Where a range of the archive starts, from the entry's data.
enum class From {
  Start,      // its first byte
  End,        // the byte after its last
  PastBlocks  // the first block boundary at or after its end: beyond the reads of the blocks
};

enum class Ahead {
  No,
  Yes,
  Maybe  // a read ahead of bytes never needed: the stream may end before the thread gets to it
};

struct AheadCase {
  const char* name;
  unsigned method;
  size_t size;      // of the content
  int64_t hintFix;  // the stated compressed size is the real one plus this
  size_t junk;      // bytes in the archive after the entry's data
  size_t cut;       // bytes cut from the end of the archive
  size_t room;      // asked of each Read
  From badFrom;     // the bad bytes: badLength of them at badFrom + badOffset
  int64_t badOffset;
  uint64_t badLength;
  const char* failure;  // the text every way of reading fails with; null: none
  bool threadReads;     // reads come from a second thread when it may read ahead
  Ahead badReadAhead;   // whether the second thread read the bad bytes
};

void PrintTo(const AheadCase& c, std::ostream* os) { *os << c.name; }

uint64_t Where(const Entry& e, From from, int64_t offset) {
  uint64_t base = kPrefix;
  if (from == From::End) base += e.packed.size();
  if (from == From::PastBlocks) base += (e.packed.size() + kBlock - 1) / kBlock * kBlock;
  return static_cast<uint64_t>(static_cast<int64_t>(base) + offset);
}

class InputAheadCases : public ::testing::TestWithParam<AheadCase> {};

TEST_P(InputAheadCases, GivesWhatTheStreamGivesWithoutIt) {
  const AheadCase& c = GetParam();
  const Entry e = MakeEntry(c.method, c.size, c.junk);
  std::string bytes = e.archive;
  bytes.resize(bytes.size() - c.cut);
  const uint64_t hint = static_cast<uint64_t>(static_cast<int64_t>(e.packed.size()) + c.hintFix);
  auto archiveFor = [&](InMemoryArchive& archive) {
    if (c.badLength == 0) return;
    archive.badFrom = Where(e, c.badFrom, c.badOffset);
    archive.badTo = archive.badFrom + c.badLength;
  };

  InMemoryArchive plain(bytes);
  archiveFor(plain);
  const Outcome without = Stream(plain, c.method, hint, c.size, c.room, false);
  EXPECT_EQ(plain.OtherThreadReads(), 0);

  InMemoryArchive ahead(bytes);
  archiveFor(ahead);
  const Outcome with = Stream(ahead, c.method, hint, c.size, c.room, true);
  // The stream is gone: nothing reads any more.
  EXPECT_EQ(ahead.active.load(), 0);
  const int reads = ahead.reads.load();
  EXPECT_EQ(ahead.reads.load(), reads);

  EXPECT_TRUE(with == without) << "Read calls " << with.reads.size() << " vs "
                               << without.reads.size() << ", failure "
                               << with.failure.value_or("none") << " vs "
                               << without.failure.value_or("none");
  EXPECT_EQ(with.failure.value_or(""), c.failure ? c.failure : "");
  if (!c.failure) {
    std::string all;
    for (const std::string& r : with.reads) all += r;
    EXPECT_TRUE(all == e.content);
  }
  EXPECT_EQ(ahead.OtherThreadReads() > 0, c.threadReads);
  if (c.badReadAhead != Ahead::Maybe) {
    EXPECT_EQ(ahead.OtherThreadAskedForBad(), c.badReadAhead == Ahead::Yes);
  }
}

constexpr char kCannotRead[] = "Cannot read file \"p.zip\". Input/output error";
constexpr char kStreamRead[] = "Stream read error";
constexpr size_t kLarge = 6 * kBlock + 12345;
constexpr int64_t kB = static_cast<int64_t>(kBlock);

const AheadCase kCases[] = {
    // name, method, size, hintFix, junk, cut, room, badFrom, badOffset, badLength, failure,
    // threadReads, badReadAhead
    {"StoredEndsBeforeABlockBoundary", kStored, 6 * kBlock - 1, 0, 0, 0, kBlock, From::Start, 0, 0,
     nullptr, true, Ahead::No},
    {"StoredEndsOnABlockBoundary", kStored, 6 * kBlock, 0, 0, 0, kBlock, From::Start, 0, 0, nullptr,
     true, Ahead::No},
    {"StoredEndsAfterABlockBoundary", kStored, 6 * kBlock + 1, 0, 0, 0, kBlock, From::Start, 0, 0,
     nullptr, true, Ahead::No},
    {"StoredInSmallReads", kStored, kLarge, 0, 0, 0, 4099, From::Start, 0, 0, nullptr, true,
     Ahead::No},
    {"StoredInReadsAcrossBlocks", kStored, kLarge, 0, 0, 0, 100000, From::Start, 0, 0, nullptr,
     true, Ahead::No},
    {"Deflated", kDeflated, kLarge, 0, 0, 0, kBlock, From::Start, 0, 0, nullptr, true, Ahead::No},
    {"DeflatedInSmallReads", kDeflated, kLarge, 0, 0, 0, 4099, From::Start, 0, 0, nullptr, true,
     Ahead::No},
    {"DeflatedSizeUnderstated", kDeflated, kLarge, -kB, 1000, 0, kBlock, From::Start, 0, 0, nullptr,
     true, Ahead::No},
    {"SmallEntryReadsOnItsOwnThread", kDeflated, 3 * kBlock, 0, 0, 0, kBlock, From::Start, 0, 0,
     nullptr, false, Ahead::No},
    {"SizeStatedSmallReadsOnItsOwnThread", kDeflated, kLarge, -5 * kB, 0, 0, kBlock, From::Start, 0,
     0, nullptr, false, Ahead::No},
    // Bytes the decoder needs: the failure of its own read, in the same Read call.
    {"BadFirstByte", kDeflated, kLarge, 0, 0, 0, kBlock, From::Start, 0, 1, kCannotRead, false,
     Ahead::No},
    {"BadInsideABlockReadAhead", kDeflated, kLarge, 0, 0, 0, kBlock, From::Start, 3 * kB + 5, 1,
     kCannotRead, true, Ahead::Yes},
    {"BadAcrossABlockBoundary", kStored, kLarge, 0, 0, 0, 100000, From::Start, 2 * kB - 1, 2,
     kCannotRead, true, Ahead::Yes},
    // (The last block, too short to be read ahead, is read by the stream itself.)
    {"BadLastByte", kStored, kLarge, 0, 0, 0, kBlock, From::End, -1, 1, kCannotRead, true,
     Ahead::No},
    {"BadLastDeflatedByte", kDeflated, kLarge, 0, 0, 0, kBlock, From::End, -1, 1, kCannotRead, true,
     Ahead::No},
    // Bytes past the data: never needed, so they fail nothing, even when read ahead.
    // (The decoder reads a little past the stated size to see the stream's end: 4 KiB, the least
    // read, which the failure right after the data would reach.)
    {"BadRightAfterTheStatedSize", kDeflated, kLarge, 0, 3 * kBlock, 0, kBlock, From::End, 0, 1,
     kCannotRead, true, Ahead::No},
    {"BadPastTheStatedSize", kDeflated, kLarge, 0, 3 * kBlock, 0, kBlock, From::End, 5000, 100,
     nullptr, true, Ahead::No},
    {"BadBeyondTheBlocksOfAnOverstatedSize", kDeflated, kLarge, 2 * kB, 3 * kBlock, 0, kBlock,
     From::PastBlocks, 10, 1, nullptr, true, Ahead::Maybe},
    {"BadBeyondTheBlocksOfStoredData", kStored, kLarge, 2 * kB, 3 * kBlock, 0, kBlock,
     From::PastBlocks, 10, 1, nullptr, true, Ahead::Maybe},
    // The archive ends inside the data.
    {"DeflatedDataCut", kDeflated, kLarge, 0, 0, kBlock + 7, kBlock, From::Start, 0, 0, kStreamRead,
     true, Ahead::No},
    {"StoredDataCut", kStored, kLarge, 0, 0, 2 * kBlock, 100000, From::Start, 0, 0, kStreamRead,
     true, Ahead::No},
    {"CutWithSizeOverstated", kDeflated, kLarge, 4 * kB, 0, 3 * kBlock + 1, kBlock, From::Start, 0,
     0, kStreamRead, true, Ahead::No},
};

INSTANTIATE_TEST_SUITE_P(Table, InputAheadCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AheadCase>& info) {
                           return std::string(info.param.name);
                         });

// The reader itself: a read's bytes, a failed read dropped with no harm to the next, and a
// read in hand when it goes waited for.
TEST(InputAhead, ReadsDropsFailuresAndWaitsWhenGone) {
  const std::string bytes = Content(3 * kBlock);
  InMemoryArchive archive(bytes);
  archive.badFrom = kBlock;
  archive.badTo = kBlock + 1;
  std::vector<uint8_t> buffer(kBlock);
  struct Step {
    uint64_t offset;
    size_t count;
    std::optional<size_t> got;
  };
  const Step steps[] = {{0, kBlock, kBlock},
                        {kBlock - 10, 20, std::nullopt},
                        {2 * kBlock, kBlock, kBlock},
                        {3 * kBlock - 5, 100, 5},
                        {3 * kBlock, 100, 0}};
  {
    zip::ThreadedExecutor reader;
    zip::InputAhead ahead(reader, archive);
    for (const Step& step : steps) {
      ahead.Start(step.offset, buffer.data(), step.count);
      EXPECT_TRUE(ahead.InHand());
      EXPECT_EQ(ahead.Wait(), step.got) << step.offset;
      EXPECT_FALSE(ahead.InHand());
      if (step.got) {
        EXPECT_EQ(std::memcmp(buffer.data(), bytes.data() + step.offset, *step.got), 0)
            << step.offset;
      }
    }
    ahead.Start(0, buffer.data(), kBlock);  // left in hand
  }
  EXPECT_EQ(archive.active.load(), 0);
  EXPECT_EQ(archive.OtherThreadReads(), archive.reads.load());
}

// A stream left before its end, as when the decoder fails or a progress report asks to stop:
// the read in hand is waited for, and nothing reads after.
TEST(InputAhead, StreamLeftEarlyStopsReading) {
  const Entry e = MakeEntry(kStored, kLarge, 0);
  for (int readsBeforeLeaving : {0, 1, 2, 5}) {
    InMemoryArchive archive(e.archive);
    {
      std::vector<uint8_t> in(kBlock), out(kBlock);
      zip::ThreadedExecutor reader;
      zip::ContentStream stream(archive, kPrefix, e.packed.size(), kStored, e.content.size(), in,
                                &reader);
      for (int i = 0; i < readsBeforeLeaving; ++i) stream.Read(out.data(), out.size());
    }
    EXPECT_EQ(archive.active.load(), 0) << readsBeforeLeaving;
    const int reads = archive.reads.load();
    std::this_thread::yield();
    EXPECT_EQ(archive.reads.load(), reads) << readsBeforeLeaving;
  }
}

// Deflate made of stored blocks of at most 65535 bytes; the block `damaged` gets a length
// check that does not match, which every decoder rejects.
std::string StoredBlocksDeflate(const std::string& content, size_t damaged) {
  std::string out;
  size_t block = 0;
  for (size_t at = 0; at < content.size(); at += 65535, ++block) {
    const size_t n = std::min<size_t>(65535, content.size() - at);
    out += static_cast<char>(at + n == content.size() ? 1 : 0);
    test_support::Put16(out, static_cast<uint16_t>(n));
    test_support::Put16(out, static_cast<uint16_t>(~n ^ (block == damaged ? 1 : 0)));
    out.append(content, at, n);
  }
  return out;
}

// Damaged deflate data: the decoder's failure, in the same Read call, with a read ahead in hand
// or none, wherever the damage lies.
TEST(InputAhead, DecoderFailureAsWithoutIt) {
  const std::string content = Content(kLarge);
  for (size_t damaged : {0, 3, 12, 17, 24}) {
    const std::string packed = StoredBlocksDeflate(content, damaged);
    const std::string bytes = std::string(kPrefix, 'P') + packed;
    Outcome outcomes[2];
    for (bool ahead : {false, true}) {
      InMemoryArchive archive(bytes);
      outcomes[ahead] = Stream(archive, kDeflated, packed.size(), kLarge, kBlock, ahead);
      EXPECT_EQ(archive.active.load(), 0);
    }
    EXPECT_EQ(outcomes[0].failure.value_or("none"), "data error") << damaged;
    EXPECT_TRUE(outcomes[0] == outcomes[1])
        << damaged << ": " << outcomes[1].failure.value_or("none");
  }
}

// An extraction reads ahead only where the file system lets the archive be read from another
// thread; the files are the same either way.
TEST(InputAhead, ExtractionReadsAheadOnlyWhereReadsMayRunAtOnce) {
  test_support::TestEntry entry;
  entry.name = "big.bin";
  entry.content = Content(kLarge);
  const std::string bytes = test_support::BuildArchive({entry}).bytes;
  for (bool concurrent : {false, true}) {
    InMemoryArchive archive(bytes);
    test_support::RecordingFileSystem recording;
    test_support::LockedFileSystem locked(recording);
    zip::IFileSystem& fs = concurrent ? static_cast<zip::IFileSystem&>(locked) : recording;
    zip::ExtractArchive(archive, fs, u"out", {}, 1);
    const test_support::RecordingFileSystem::Node* file = recording.Find(u"out\\big.bin");
    ASSERT_NE(file, nullptr) << concurrent;
    EXPECT_TRUE(file->content == entry.content) << concurrent;
    EXPECT_EQ(archive.OtherThreadReads() > 0, concurrent);
    EXPECT_EQ(archive.active.load(), 0);
  }
}

}  // namespace
}  // namespace ziptest
