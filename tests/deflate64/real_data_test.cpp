// Deflate64 streams from independent encoders (7-Zip, Windows Explorer and others), checked
// against the CRC-32 and size their archives store, over many splits of input and output.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "decode_helpers.hpp"

namespace deflate64_test {
namespace {

uint32_t Crc32(const std::vector<uint8_t>& bytes) {
  // With a null buffer zlib returns the starting value of the checksum; empty input therefore
  // gives 0.
  uLong crc = crc32(0L, Z_NULL, 0);
  for (size_t at = 0; at < bytes.size(); at += 1u << 20) {
    // zlib takes the length as uInt, which can be narrower than size_t. Pieces of at most 1 MiB
    // keep the cast below from cutting it off: 1.5 MiB goes in as 1048576 and then 524288 bytes.
    const size_t n = std::min<size_t>(bytes.size() - at, 1u << 20);
    crc = crc32(crc, bytes.data() + at, static_cast<uInt>(n));
  }
  return static_cast<uint32_t>(crc);
}

// The Deflate64 entries of an archive.
std::vector<RawZipEntry> Deflate64Entries(const std::string& path) {
  std::vector<RawZipEntry> entries;
  for (RawZipEntry& entry : ReadZipEntries(ReadFileBytes(path))) {
    // 9 is the ZIP method number for Deflate64. Entries of other methods are dropped, so the
    // result may be empty and callers check the count before relying on it.
    if (entry.method == 9) entries.push_back(std::move(entry));
  }
  return entries;
}

void ExpectDecodesToStoredCrc(const std::string& path) {
  const std::vector<RawZipEntry> entries = Deflate64Entries(path);
  // Without this an archive with no matching entries would pass, since the loop would check
  // nothing. ASSERT leaves just this function, which must return void for it to compile.
  ASSERT_FALSE(entries.empty()) << path;
  for (const RawZipEntry& entry : entries) {
    SCOPED_TRACE(entry.name);
    const DecodeOutcome outcome = DecodeWhole(entry.data);
    EXPECT_EQ(outcome.status, Status::StreamEnd);
    EXPECT_EQ(outcome.output.size(), entry.size);
    EXPECT_EQ(Crc32(outcome.output), entry.crc);
    // The entry's data must be used up exactly: stopping early or leaving bytes over is a failure
    // even if the CRC matches.
    EXPECT_EQ(outcome.inputUsed, entry.data.size());
  }
}

std::string Fixture(const char* name) {
  return std::string(KELBRIN_DEFLATE64_DATA_DIR) + "/" + name;
}

struct Archive {
  // Relative to a base directory that each suite puts in front: Fixture() for the 7-Zip archives,
  // the corpus directory for the others.
  const char* path;
};
void PrintTo(const Archive& archive, std::ostream* os) { *os << archive.path; }

class SevenZipFixtures : public ::testing::TestWithParam<Archive> {};

// mixed.zip: stored, fixed and dynamic blocks, matches from beyond 32 KiB (see
// data/make_fixtures.py). small.zip: a short text in a fixed block.
constexpr Archive kSevenZipArchives[] = {{"mixed.zip"}, {"small.zip"}};

TEST_P(SevenZipFixtures, DecodeToTheStoredCrcAndSize) {
  ExpectDecodesToStoredCrc(Fixture(GetParam().path));
}

INSTANTIATE_TEST_SUITE_P(Deflate64, SevenZipFixtures, ::testing::ValuesIn(kSevenZipArchives),
                         [](const auto& info) {
                           std::string name = info.param.path;
                           // Test names may not contain a dot, so "mixed.zip" becomes "mixed".
                           return name.substr(0, name.find('.'));
                         });

class CorpusArchives : public ::testing::TestWithParam<Archive> {};

// Real archives with Deflate64 entries (Windows Explorer and others).
constexpr Archive kCorpusArchives[] = {
    {"dotnet/compat_deflate64.zip"},
    {"commons-compress/lorem-ipsum-deflate64.zip"},
    {"commons-compress/COMPRESS-380.zip"},
    {"commons-compress/COMPRESS-380-dd.zip"},
};

TEST_P(CorpusArchives, DecodeToTheStoredCrcAndSize) {
  const std::string path = std::string(KELBRIN_CORPUS_DIR) + "/" + GetParam().path;
  // Checked first so that a missing archive fails with its path, and is not mistaken for a
  // decoding error.
  ASSERT_TRUE(std::ifstream(path)) << "corpus archive missing: " << path;
  ExpectDecodesToStoredCrc(path);
}

INSTANTIATE_TEST_SUITE_P(Deflate64, CorpusArchives, ::testing::ValuesIn(kCorpusArchives),
                         [](const auto& info) {
                           std::string name = info.param.path;
                           // "commons-compress/COMPRESS-380-dd.zip" loses its directory, then its
                           // extension, and ends as "COMPRESS_380_dd". Archives with the same file
                           // name in two directories would collide, and GoogleTest needs unique
                           // names.
                           name = name.substr(name.find('/') + 1);
                           name = name.substr(0, name.find('.'));
                           for (char& c : name) {
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can hold.
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// ---- Any split of input and output gives the same bytes -----------------------------------

struct Split {
  const char* name;
  // Plain arrays, unlike vectors, let the table of splits be constexpr; the test spells them out
  // as lists for DecodeInChunks.
  size_t in[3];
  size_t out[3];
};
void PrintTo(const Split& split, std::ostream* os) { *os << split.name; }

// The rows pair single bytes, odd sizes and pieces of 1 MiB on either side, so that sometimes
// input and sometimes output runs out first. 65537 is one more than the farthest distance.
constexpr Split kSplits[] = {
    {"InByteOutByte", {1, 1, 1}, {1, 1, 1}},
    {"InByteOutOdd", {1, 1, 1}, {7, 4093, 1}},
    {"InOddOutByte", {3, 17, 1000}, {1, 1, 1}},
    {"InOddOutOdd", {5, 64, 9999}, {13, 65537, 2}},
    {"InLargeOutSmall", {1 << 20, 1 << 20, 1 << 20}, {100, 1, 31}},
    {"InSmallOutLarge", {2, 15, 16}, {1 << 20, 1 << 20, 1 << 20}},
};

class Streaming : public ::testing::TestWithParam<Split> {};

TEST_P(Streaming, GivesTheSameBytesAsOneCall) {
  const std::vector<RawZipEntry> entries = Deflate64Entries(Fixture("mixed.zip"));
  ASSERT_EQ(entries.size(), 1u);
  const DecodeOutcome whole = DecodeWhole(entries[0].data);
  ASSERT_EQ(whole.status, Status::StreamEnd);
  // The one-call output is tied to the archive's CRC before it serves as the reference; otherwise
  // both ways of decoding could agree on wrong bytes.
  ASSERT_EQ(Crc32(whole.output), entries[0].crc);

  const Split& split = GetParam();
  const DecodeOutcome chunked =
      DecodeInChunks(entries[0].data, {split.in[0], split.in[1], split.in[2]},
                     {split.out[0], split.out[1], split.out[2]});
  EXPECT_EQ(chunked.status, Status::StreamEnd);
  EXPECT_TRUE(chunked.output == whole.output)
      << "output differs; sizes " << chunked.output.size() << " and " << whole.output.size();
}

INSTANTIATE_TEST_SUITE_P(Deflate64, Streaming, ::testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The end of the stream ----------------------------------------------------------------

TEST(Deflate64StreamEnd, LeavesTrailingBytesUntakenAndStaysEnded) {
  const std::vector<RawZipEntry> entries = Deflate64Entries(Fixture("small.zip"));
  ASSERT_EQ(entries.size(), 1u);
  std::vector<uint8_t> stream = entries[0].data;
  const size_t streamSize = stream.size();
  // Ten bytes that do not belong to the stream. A decoder that reads ahead into its bit buffer
  // must not count them as used.
  stream.insert(stream.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});

  const DecodeOutcome outcome = DecodeWhole(stream);
  EXPECT_EQ(outcome.status, Status::StreamEnd);
  EXPECT_EQ(outcome.inputUsed, streamSize);
  EXPECT_EQ(outcome.output.size(), entries[0].size);

  // Once ended, further calls take nothing, give nothing and say StreamEnd again.
  zip::DeflateStreamDecoder decoder(zip::DeflateStreamDecoder::Format::Deflate64);
  // Has to hold all of the small text, because the first call is expected to reach the end by
  // itself.
  std::vector<uint8_t> out(1000);
  size_t inUsed = 0;
  size_t outUsed = 0;
  ASSERT_EQ(decoder.Decode(stream.data(), stream.size(), inUsed, out.data(), out.size(), outUsed),
            Status::StreamEnd);
  // The pointer and size are worked out from the first call's `inUsed` before the decoder
  // overwrites it. Input and output room are both on offer, so taking or giving nothing is the
  // decoder's own doing.
  EXPECT_EQ(decoder.Decode(stream.data() + inUsed, stream.size() - inUsed, inUsed, out.data(),
                           out.size(), outUsed),
            Status::StreamEnd);
  // The counts are per call, not running totals, so both must drop to 0 here.
  EXPECT_EQ(inUsed, 0u);
  EXPECT_EQ(outUsed, 0u);
}

}  // namespace
}  // namespace deflate64_test
