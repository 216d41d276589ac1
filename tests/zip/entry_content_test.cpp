// Writing an entry's content by each of its ways (streamed, decoded whole from the buffer) and
// by the fallback from one to the other: both give the same content, and every damaged entry
// the same failure, as streaming does.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "rtl/exception.hpp"
#include "support/in_memory_archive.hpp"
#include "support/zip_writer.hpp"
#include "zip/pipeline/entry_content.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
using test_support::InMemoryArchive;

class TestFile : public zip::IOutputFile {
 public:
  void Write(const void* data, size_t count) override {
    ++writes;
    content.insert(content.end(), static_cast<const uint8_t*>(data),
                   static_cast<const uint8_t*>(data) + count);
  }
  void Close() override {}
  Bytes content;
  size_t writes = 0;
};

Bytes RawDeflate(const Bytes& data) {
  const std::string stream = test_support::Deflate(std::string(data.begin(), data.end()));
  return Bytes(stream.begin(), stream.end());
}

uint32_t Crc(const Bytes& data, size_t n) {
  return static_cast<uint32_t>(crc32_z(0, data.data(), n));
}

// 700 kB of text-like content: several blocks of the streaming reader.
Bytes Content() {
  std::mt19937 rng(5);
  Bytes data;
  const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta "};
  while (data.size() < 700000) {
    const std::string w = words[rng() % 6];
    data.insert(data.end(), w.begin(), w.end());
    if (rng() % 50 == 0) data.push_back(static_cast<uint8_t>(rng()));
  }
  return data;
}

// One entry as the extraction sees it: the archive's bytes and what the headers say.
struct Entry {
  Bytes archive;
  uint64_t dataOffset = 0;
  uint64_t compressedSize = 0;
  unsigned method = 8;
  zip::ContentCheck check{};
  Bytes expected;  // the file's content when it succeeds
};

constexpr size_t kPrefix = 100;  // a local header's worth of bytes before the data

Entry Deflated(const Bytes& content) {
  Entry e;
  const Bytes stream = RawDeflate(content);
  e.archive.assign(kPrefix, 'P');
  e.archive.insert(e.archive.end(), stream.begin(), stream.end());
  e.archive.insert(e.archive.end(), 200, 'T');  // the central directory after it
  e.dataOffset = kPrefix;
  e.compressedSize = stream.size();
  e.check = {content.size(), Crc(content, content.size())};
  e.expected = content;
  return e;
}

struct Case {
  const char* name;
  Entry (*make)();
  const char16_t* failure;  // nullptr: succeeds
};

const Case kCases[] = {
    {"valid", [] { return Deflated(Content()); }, nullptr},
    {"crc_mismatch",
     [] {
       Entry e = Deflated(Content());
       e.check.crc32 ^= 1;
       return e;
     },
     u"Error reading zip file"},
    {"size_larger_than_stream",
     [] {
       Entry e = Deflated(Content());
       e.check.size += 1;
       return e;
     },
     u"Stream read error"},
    {"size_smaller_than_stream",  // only the stated size is content, as streaming reads it
     [] {
       Entry e = Deflated(Content());
       e.check = {300000, Crc(e.expected, 300000)};
       e.expected.resize(300000);
       return e;
     },
     nullptr},
    {"damaged_data",
     [] {
       Entry e = Deflated(Content());
       for (size_t i = 2; i < 12; ++i) e.archive[kPrefix + i] ^= 0xA5;  // the code lengths
       return e;
     },
     u"data error"},
    {"damaged_block_header",
     [] {
       Entry e = Deflated(Content());
       e.archive[kPrefix] |= 0x06;  // block type 3
       return e;
     },
     u"data error"},
    {"compressed_size_too_small",  // the data runs past the stated size: still read
     [] {
       Entry e = Deflated(Content());
       e.compressedSize /= 2;
       return e;
     },
     nullptr},
    {"compressed_size_past_the_archive",
     [] {
       Entry e = Deflated(Content());
       e.compressedSize = uint64_t{1} << 40;
       return e;
     },
     nullptr},
    {"archive_cut_short",
     [] {
       Entry e = Deflated(Content());
       e.archive.resize(kPrefix + e.compressedSize / 2);
       return e;
     },
     u"Stream read error"},
    {"empty_content",
     [] {
       Entry e = Deflated({});
       return e;
     },
     nullptr},
    {"empty_content_stating_a_crc",
     [] {
       Entry e = Deflated({});
       e.check.crc32 = 0x1234;
       return e;
     },
     u"Error reading zip file"},
    {"stored",
     [] {
       Entry e;
       e.expected = Content();
       e.archive = e.expected;
       e.compressedSize = e.expected.size();
       e.method = 0;
       e.check = {e.expected.size(), Crc(e.expected, e.expected.size())};
       return e;
     },
     nullptr},
};

// The ways through WriteEntryContent, set by its budget and the helpers of the buffers.
struct Way {
  const char* name;
  uint64_t budget;
  bool helper;  // the write-behind on a helper thread, else at once
};

const Way kWays[] = {
    {"streamed", 0, false},
    {"streamed_with_a_helper", 0, true},
    {"buffer", zip::kWholeBudget, false},
};

struct Outcome {
  std::u16string failure;  // empty: succeeded
  uint64_t reported = 0;   // the content reported as written
  bool buffered = false;   // decoded whole from the buffer
};

// The entry written into `file` by `way`.
Outcome WriteBy(const Entry& entry, const Way& way, zip::IOutputFile& file) {
  InMemoryArchive archive(std::string(entry.archive.begin(), entry.archive.end()));
  zip::ContentBuffers buffers;
  buffers.limits.budget = way.budget;
  if (way.helper) buffers.StartHelpers(false);
  Outcome run;
  try {
    zip::WriteEntryContent(archive, entry.dataOffset, entry.compressedSize, entry.method,
                           entry.check, buffers, file,
                           [&run](size_t count) { run.reported += count; });
  } catch (const rtl::Exception& e) {
    run.failure = e.Message();
  }
  run.buffered = !buffers.whole.empty();
  return run;
}

class EveryWay : public ::testing::TestWithParam<Case> {};

TEST_P(EveryWay, GivesTheContentOrTheFailureOfStreaming) {
  const Entry entry = GetParam().make();
  const std::u16string expectedFailure = GetParam().failure ? GetParam().failure : u"";
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    TestFile file;
    const Outcome run = WriteBy(entry, way, file);
    const Bytes& content = file.content;
    EXPECT_TRUE(run.failure == expectedFailure) << rtl::StringToUtf8(run.failure);
    if (expectedFailure.empty()) {
      EXPECT_TRUE(content == entry.expected)
          << content.size() << " bytes of " << entry.expected.size();
      EXPECT_EQ(run.reported, entry.expected.size());
    } else {
      // What reached the file is content, never all of it, and all of it was reported.
      EXPECT_LT(content.size(), std::max<uint64_t>(entry.check.size, 1));
      EXPECT_TRUE(std::equal(content.begin(), content.end(), entry.expected.begin()));
      EXPECT_EQ(run.reported, content.size());
    }
    if (std::string(GetParam().name) == "crc_mismatch") {
      EXPECT_EQ(content.size(), 2 * zip::kBlockSize)
          << "all but the block that completes the content";
    }
    // Which way it went, for the valid deflate entry.
    if (std::string(GetParam().name) == "valid") {
      EXPECT_EQ(run.buffered, std::string(way.name) == "buffer");
      EXPECT_EQ(file.writes, 3u) << "the content reader's blocks";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WriteEntryContent, EveryWay, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A streamed entry of several blocks is checked and written while the next block is decoded. A
// write that fails is still the failure reported when the data after it is damaged, or its
// CRC-32 wrong, as in streaming; a wrong CRC-32 keeps the last block out of the file.
class FailingFile : public zip::IOutputFile {
 public:
  explicit FailingFile(size_t failingWrite) : failingWrite_(failingWrite) {}
  void Write(const void*, size_t) override {
    if (++writes == failingWrite_) throw rtl::Exception(u"Cannot write file \"f\". Disk full");
  }
  void Close() override {}
  size_t writes = 0;

 private:
  size_t failingWrite_;
};

struct WriteFailureCase {
  const char* name;
  void (*damage)(Entry&);
  size_t failingWrite;  // of the three blocks
  const char16_t* failure;
  size_t writes;  // tried
};

const WriteFailureCase kWriteFailures[] = {
    {"cut_in_the_third_block",
     [](Entry& e) { e.archive.resize(e.archive.size() - 200 - e.compressedSize / 20); }, 2,
     u"Cannot write file \"f\". Disk full", 2},
    {"crc_mismatch_after_a_failed_write", [](Entry& e) { e.check.crc32 ^= 1; }, 2,
     u"Cannot write file \"f\". Disk full", 2},
    {"crc_mismatch_before_the_last_write", [](Entry& e) { e.check.crc32 ^= 1; }, 3,
     u"Error reading zip file", 2},
    {"failed_last_write", [](Entry&) {}, 3, u"Cannot write file \"f\". Disk full", 3},
};

class StreamedWriteFailure : public ::testing::TestWithParam<WriteFailureCase> {};

TEST_P(StreamedWriteFailure, IsReportedInTheOrderOfTheContent) {
  Entry entry = Deflated(Content());
  GetParam().damage(entry);
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    FailingFile file(GetParam().failingWrite);
    const std::u16string failure = WriteBy(entry, way, file).failure;
    EXPECT_TRUE(failure == GetParam().failure) << rtl::StringToUtf8(failure);
    EXPECT_EQ(file.writes, GetParam().writes);
  }
}

INSTANTIATE_TEST_SUITE_P(WriteEntryContent, StreamedWriteFailure,
                         ::testing::ValuesIn(kWriteFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// The buffer stays within its budget over entries of every size, and is reused.
TEST(WholeEntryBuffer, StaysWithinTheBudget) {
  zip::ContentBuffers buffers;
  buffers.limits.budget = 600000;
  for (size_t size : {1000, 200000, 450000, 1000, 700000}) {
    Bytes content = Content();
    content.resize(size);
    const Entry entry = Deflated(content);
    InMemoryArchive archive(std::string(entry.archive.begin(), entry.archive.end()));
    TestFile file;
    zip::WriteEntryContent(archive, entry.dataOffset, entry.compressedSize, 8, entry.check, buffers,
                           file, [](size_t) {});
    EXPECT_TRUE(file.content == content);
    EXPECT_LE(buffers.whole.size(), buffers.limits.budget);
    EXPECT_EQ(file.writes, (size + zip::kBlockSize - 1) / zip::kBlockSize);
  }
}

}  // namespace
