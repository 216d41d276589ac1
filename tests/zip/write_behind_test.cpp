// Writing blocks on a second thread: they land in order and whole, each is reported once it is
// in the file and on the caller's thread, a failed write surfaces from a later call with its
// own text and stops the blocks after it, and destruction waits for the block in hand.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "rtl/exception.hpp"
#include "zip/write_behind.hpp"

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
    content.insert(content.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + count);
    landed += count;
  }
  void Close() override {}
  Bytes content;
  size_t writes = 0;
  size_t landed = 0;  // read by the reporting callback on the caller's thread, after the write

 private:
  size_t failingWrite_;
};

TEST(WriteBehind, BlocksLandInOrderAndAreReportedOnceWritten) {
  SlowFile file;
  const std::thread::id caller = std::this_thread::get_id();
  size_t reported = 0;
  Bytes expected;
  {
    zip::WriteBehind writer(file, [&](size_t count) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      reported += count;
      EXPECT_LE(reported, file.landed) << "reported before it was written";
    });
    Bytes block;
    for (size_t i = 0; i < 20; ++i) {
      block.assign(1000 + 37 * i, static_cast<uint8_t>(i));
      expected.insert(expected.end(), block.begin(), block.end());
      writer.Write(block.data(), block.size());
      block.assign(block.size(), 0xEE);  // the caller reuses its buffer at once
    }
    writer.Finish();
    EXPECT_EQ(reported, expected.size());
  }
  EXPECT_TRUE(file.content == expected);
  EXPECT_EQ(file.writes, 20u);
}

TEST(WriteBehind, AFailedWriteSurfacesLaterAndStopsTheBlocksAfterIt) {
  SlowFile file(3);
  size_t reported = 0;
  std::u16string failure;
  size_t handedOn = 0;
  try {
    zip::WriteBehind writer(file, [&](size_t count) { reported += count; });
    const Bytes block(500, 'b');
    for (; handedOn < 10; ++handedOn) writer.Write(block.data(), block.size());
    writer.Finish();
  } catch (const rtl::Exception& e) {
    failure = e.Message();
  }
  EXPECT_TRUE(failure == u"Cannot write file \"x\". Disk full");
  EXPECT_EQ(file.writes, 3u) << "no block after the failed one is written";
  EXPECT_EQ(reported, 1000u) << "the two blocks before it are reported";
  EXPECT_LE(handedOn, 4u) << "the failure stops the caller at its next block";
}

TEST(WriteBehind, DestructionWaitsForTheBlockInHand) {
  SlowFile file;
  {
    zip::WriteBehind writer(file, [](size_t) {});
    const Bytes block(4096, 'c');
    writer.Write(block.data(), block.size());
    writer.Write(block.data(), block.size());
    // No Finish, as when decoding fails: the writer still ends cleanly.
  }
  EXPECT_EQ(file.content.size(), 8192u);
}

TEST(WriteBehind, NothingToWriteReportsNothing) {
  SlowFile file;
  size_t reports = 0;
  zip::WriteBehind writer(file, [&](size_t) { ++reports; });
  writer.Write(nullptr, 0);
  writer.Finish();
  EXPECT_EQ(file.writes, 0u);
  EXPECT_EQ(reports, 0u);
}

}  // namespace
