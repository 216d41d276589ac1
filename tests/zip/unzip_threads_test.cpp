// The threads of an extraction do not grow with the entries: kelbrin-unzip under strace, with 4
// workers, on 24 and on 48 entries of 12 MiB that stream (Deflate64, and every sixth stored,
// which is read ahead), starts the workers and their two helpers each, the same count for both.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/scratch_directory.hpp"
#include "support/zip_writer.hpp"
#include "unzip_command.hpp"

namespace ziptest {
namespace {

using namespace test_support;

constexpr size_t kEntrySize = size_t{12} << 20;
constexpr unsigned kWorkers = 4;
constexpr unsigned kHelpersPerWorker = 2;  // write-behind and read-ahead
constexpr uint16_t kDeflate64 = 9;

// Bits in deflate's order: values from the lowest bit, Huffman codes from their highest.
class BitWriter {
 public:
  void Value(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) Bit((value >> i) & 1);
  }
  void Code(uint32_t code, int bits) {
    for (int i = bits - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  std::string Done() {
    if (used_) bytes_ += static_cast<char>(pending_);
    return bytes_;
  }

 private:
  void Bit(uint32_t bit) {
    pending_ |= bit << used_;
    if (++used_ == 8) {
      bytes_ += static_cast<char>(pending_);
      pending_ = 0;
      used_ = 0;
    }
  }
  std::string bytes_;
  uint32_t pending_ = 0;
  int used_ = 0;
};

// `size` zero bytes as Deflate64 in one fixed-code block: a literal, then matches at distance 1
// of up to 65538 bytes (length code 285 with 16 extra bits, Deflate64's own), a few hundred
// bytes for 12 MiB.
std::string ZerosDeflate64(size_t size) {
  BitWriter w;
  w.Value(1, 1);                             // the last block
  w.Value(1, 2);                             // fixed codes
  auto literal = [&w] { w.Code(0x30, 8); };  // literal 0
  size_t left = size;
  if (left > 0) {
    literal();
    --left;
  }
  while (left >= 3) {
    size_t length = std::min<size_t>(left, 65538);
    if (left - length > 0 && left - length < 3) length -= 3;
    w.Code(0xC5, 8);  // length code 285
    w.Value(static_cast<uint32_t>(length - 3), 16);
    w.Code(0, 5);  // distance code 0: distance 1
    left -= length;
  }
  for (; left > 0; --left) literal();
  w.Code(0, 7);  // end of block
  return w.Done();
}

std::vector<TestEntry> Entries(size_t count) {
  const std::string zeros(kEntrySize, '\0');
  const std::string packed = ZerosDeflate64(kEntrySize);
  std::vector<TestEntry> entries;
  for (size_t i = 0; i < count; ++i) {
    TestEntry e;
    e.name = "e" + std::to_string(i) + ".bin";
    e.content = zeros;
    if (i % 6 == 5) {
      e.method = kStored;
    } else {
      e.method = kDeflate64;
      e.data = packed;
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

// The threads kelbrin-unzip starts on `count` entries, counted from strace's clone calls.
int ThreadsStarted(const ScratchDirectory& scratch, size_t count) {
  { std::ofstream(scratch / "p.zip", std::ios::binary) << BuildArchive(Entries(count)).bytes; }
  const std::string trace = scratch / "trace.txt";
  // (The sanitizer tree's leak check cannot run under a tracer, and would add a thread of its own.)
  const std::string prefix =
      "strace -f -qq -e trace=clone,clone3 -o " + Quote(trace) +
      " -E ASAN_OPTIONS=detect_leaks=0 -E KELBRIN_UNZIP_WORKERS=" + std::to_string(kWorkers);
  const CommandResult r = RunUnzip(scratch.Text(), prefix, "p.zip out", scratch / "stderr.txt");
  EXPECT_EQ(r.exitCode, 0) << r.lastLine;
  for (size_t i = 0; i < count; i += 7) {
    EXPECT_EQ(
        std::filesystem::file_size(scratch.Path() / "out" / ("e" + std::to_string(i) + ".bin")),
        kEntrySize);
  }
  std::ifstream in(trace);
  int clones = 0;
  for (std::string line; std::getline(in, line);) {
    // "<... clone3 resumed>" ends a call already counted.
    if (line.find("clone(") != std::string::npos || line.find("clone3(") != std::string::npos)
      ++clones;
  }
  std::filesystem::remove_all(scratch.Path() / "out");
  std::filesystem::remove(scratch.Path() / "p.zip");
  return clones;
}

TEST(UnzipThreads, AsManyForAnyNumberOfEntries) {
  ScratchDirectory scratch;
  const int for24 = ThreadsStarted(scratch, 24);
  const int for48 = ThreadsStarted(scratch, 48);
  EXPECT_GE(for24, static_cast<int>(kWorkers));
  EXPECT_LE(for24, static_cast<int>(kWorkers * (1 + kHelpersPerWorker)));
  EXPECT_EQ(for48, for24);
}

}  // namespace
}  // namespace ziptest
