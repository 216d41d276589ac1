// Writing blocks on a helper thread: they land in order and whole, each is reported once it is
// in the file and on the caller's thread, the content's CRC-32 decides whether its last block is
// written at all, a failed write surfaces from a later call with its own text and stops the
// blocks after it, and destruction waits for the blocks in hand. The immediate executor gives
// the same outcomes, and one helper serves entry after entry.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include "rtl/exception.hpp"
#include "zip/pipeline/executor.hpp"
#include "zip/pipeline/tuning.hpp"
#include "zip/pipeline/write_behind.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

// A file that takes its time over each write, and can fail at a chosen one.
class SlowFile : public zip::IOutputFile {
 public:
  explicit SlowFile(size_t failingWrite = 0) : failingWrite_(failingWrite) {}
  void Write(const void* data, size_t count) override {
    ++writes;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (writes == failingWrite_) throw rtl::Exception(u"Cannot write file \"x\". Disk full");
    content.insert(content.end(), static_cast<const uint8_t*>(data),
                   static_cast<const uint8_t*>(data) + count);
    landed += count;
  }
  void Close() override {}
  Bytes content;
  size_t writes = 0;
  size_t landed = 0;  // read by the reporting callback on the caller's thread, after the write

 private:
  size_t failingWrite_;
};

// Blocks of 1000 + 37 i bytes of the value i.
Bytes Blocks(size_t count) {
  Bytes all;
  for (size_t i = 0; i < count; ++i) all.insert(all.end(), 1000 + 37 * i, static_cast<uint8_t>(i));
  return all;
}

zip::ContentCheck CheckOf(const Bytes& content) {
  return {content.size(), static_cast<uint32_t>(crc32_z(0, content.data(), content.size()))};
}

// Hands `content` on in the blocks of Blocks(); every block handed on is overwritten at once in
// the block the caller fills next, as a decoder reusing it would.
size_t HandOn(zip::WriteBehind& writer, const Bytes& content) {
  size_t handedOn = 0;
  for (size_t at = 0, i = 0; at < content.size(); at += 1000 + 37 * i, ++i) {
    const size_t n = 1000 + 37 * i;
    std::memcpy(writer.Block(), content.data() + at, n);
    writer.Write(n);
    ++handedOn;
    std::memset(writer.Block(), 0xEE, zip::kBlockSize);
  }
  return handedOn;
}

TEST(WriteBehind, BlocksLandInOrderAndAreReportedOnceWritten) {
  SlowFile file;
  const std::thread::id caller = std::this_thread::get_id();
  size_t reported = 0;
  const Bytes expected = Blocks(20);
  {
    zip::ThreadedExecutor helper;
    zip::WriteBehind writer(helper, file, CheckOf(expected), [&](size_t count) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      reported += count;
      EXPECT_LE(reported, file.landed) << "reported before it was written";
    });
    HandOn(writer, expected);
    writer.Finish();
    EXPECT_EQ(reported, expected.size());
  }
  EXPECT_TRUE(file.content == expected);
  EXPECT_EQ(file.writes, 20u);
}

// What the file gets and which failure surfaces, for a content of five blocks.
struct Case {
  const char* name;
  bool crcMatches;
  size_t failingWrite;  // 0: none fails
  const char16_t* failure;
  size_t blocksInFile;
};

const Case kCases[] = {
    {"all_well", true, 0, nullptr, 5},
    {"crc_mismatch_keeps_the_last_block_out", false, 0, u"Error reading zip file", 4},
    {"failed_write", true, 3, u"Cannot write file \"x\". Disk full", 2},
    {"failed_write_comes_before_a_crc_mismatch", false, 3, u"Cannot write file \"x\". Disk full",
     2},
    {"failed_last_write", true, 5, u"Cannot write file \"x\". Disk full", 4},
};

using CheckOn = zip::WriteBehind::CheckOn;

// Each case with the CRC-32 computed on either thread, on a helper thread or at once: the
// outcome is the same.
class Outcomes : public ::testing::TestWithParam<std::tuple<Case, CheckOn, bool>> {};

TEST_P(Outcomes, OfTheBlocksAndTheirCheck) {
  const auto& [c, checkOn, threaded] = GetParam();
  std::unique_ptr<zip::Executor> executor;
  if (threaded) {
    executor = std::make_unique<zip::ThreadedExecutor>();
  } else {
    executor = std::make_unique<zip::ImmediateExecutor>();
  }
  const Bytes content = Blocks(5);
  zip::ContentCheck check = CheckOf(content);
  if (!c.crcMatches) check.crc32 ^= 0x100;
  SlowFile file(c.failingWrite);
  size_t reported = 0;
  std::u16string failure;
  {
    zip::WriteBehind writer(
        *executor, file, check, [&](size_t count) { reported += count; }, checkOn);
    try {
      HandOn(writer, content);
      writer.Finish();
    } catch (const rtl::Exception& e) {
      failure = e.Message();
    }
  }
  EXPECT_TRUE(failure == (c.failure ? c.failure : u"")) << rtl::StringToUtf8(failure);
  const Bytes landed(content.begin(),
                     content.begin() + static_cast<ptrdiff_t>(Blocks(c.blocksInFile).size()));
  EXPECT_TRUE(file.content == landed) << file.content.size() << " bytes in the file";
  EXPECT_EQ(reported, landed.size()) << "only what is in the file is reported";
}

INSTANTIATE_TEST_SUITE_P(WriteBehind, Outcomes,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(CheckOn::Writer, CheckOn::Caller),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == CheckOn::Writer
                                       ? "_checked_by_the_writer"
                                       : "_checked_by_the_caller") +
                                  (std::get<2>(info.param) ? "_on_a_helper" : "_at_once");
                         });

TEST(WriteBehind, AFailedWriteStopsTheCallerAtItsNextBlock) {
  SlowFile file(3);
  const Bytes content = Blocks(10);
  size_t handedOn = 0;
  try {
    zip::ThreadedExecutor helper;
    zip::WriteBehind writer(helper, file, CheckOf(content), [](size_t) {});
    for (size_t at = 0, i = 0; i < 10; at += 1000 + 37 * i, ++i, ++handedOn) {
      std::memcpy(writer.Block(), content.data() + at, 1000 + 37 * i);
      writer.Write(1000 + 37 * i);
    }
    writer.Finish();
  } catch (const rtl::Exception&) {
  }
  EXPECT_EQ(file.writes, 3u) << "no block after the failed one is written";
  // The two written, and at most a full ring behind the failed one.
  EXPECT_LE(handedOn, 2 + zip::kWriteBehindBlocks);
}

TEST(WriteBehind, DestructionWaitsForTheBlocksInHand) {
  SlowFile file;
  const size_t blocks = zip::kWriteBehindBlocks + 2;  // the ring full, and round it again
  zip::ThreadedExecutor helper;
  {
    zip::WriteBehind writer(helper, file, {1 << 20, 0}, [](size_t) {});
    for (size_t i = 0; i < blocks; ++i) {
      std::memset(writer.Block(), 'c', 4096);
      writer.Write(4096);
    }
    // No Finish, as when decoding fails: the writer still ends cleanly.
  }
  EXPECT_TRUE(file.content == Bytes(blocks * 4096, 'c'));
}

TEST(WriteBehind, NothingToWriteReportsNothing) {
  SlowFile file;
  size_t reports = 0;
  zip::ThreadedExecutor helper;
  zip::WriteBehind writer(helper, file, {0, 0}, [&](size_t) { ++reports; });
  writer.Write(0);
  writer.Finish();
  EXPECT_EQ(file.writes, 0u);
  EXPECT_EQ(reports, 0u);
}

// One helper writes entry after entry, each whole and in its own file, a failed one included,
// as a worker's helper does for its whole life.
TEST(WriteBehind, OneHelperServesEntryAfterEntry) {
  zip::ThreadedExecutor helper;
  for (size_t entry = 0; entry < 6; ++entry) {
    const Bytes content = Blocks(3 + entry);
    SlowFile file(entry == 2 ? 2 : 0);
    std::u16string failure;
    try {
      zip::WriteBehind writer(helper, file, CheckOf(content), [](size_t) {});
      HandOn(writer, content);
      writer.Finish();
    } catch (const rtl::Exception& e) {
      failure = e.Message();
    }
    if (entry == 2) {
      EXPECT_TRUE(failure == u"Cannot write file \"x\". Disk full") << entry;
    } else {
      EXPECT_TRUE(failure.empty()) << entry << ": " << rtl::StringToUtf8(failure);
      EXPECT_TRUE(file.content == content) << entry;
    }
  }
}

}  // namespace
