// The stream decoder reading plain deflate (method 8), held against zlib's inflate as the
// reference: streams zlib made at every level and strategy, the deflate entries of real
// archives, the three symbols where deflate and Deflate64 differ, and damaged streams, where
// both must agree on the outcome and on every byte delivered.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bit_writer.hpp"
#include "decode_helpers.hpp"

namespace deflate64_test {
namespace {

using Bytes = std::vector<uint8_t>;
using Format = zip::DeflateStreamDecoder::Format;

enum class Outcome { End, DataError, NeedsInput };

const char* OutcomeName(Outcome o) {
  return o == Outcome::End ? "end" : o == Outcome::DataError ? "data error" : "needs input";
}

struct Result {
  Outcome outcome = Outcome::NeedsInput;
  Bytes output;
};

// Ours, as method 8, in chunks that cycle through the given sizes; one reused output buffer.
Result DecodeOurs(const Bytes& stream, const std::vector<size_t>& inChunks,
                  const std::vector<size_t>& outChunks, size_t maxOutput) {
  zip::DeflateStreamDecoder decoder(Format::Deflate);
  Result result;
  Bytes buffer(*std::max_element(outChunks.begin(), outChunks.end()));
  size_t inPos = 0;
  for (size_t call = 0; result.output.size() <= maxOutput; ++call) {
    const size_t inLen = std::min(inChunks[call % inChunks.size()], stream.size() - inPos);
    size_t inUsed = 0, outUsed = 0;
    const Status status = decoder.Decode(stream.data() + inPos, inLen, inUsed, buffer.data(),
                                         outChunks[call % outChunks.size()], outUsed);
    inPos += inUsed;
    result.output.insert(result.output.end(), buffer.begin(),
                         buffer.begin() + static_cast<std::ptrdiff_t>(outUsed));
    if (status == Status::StreamEnd) return result.outcome = Outcome::End, result;
    if (status == Status::DataError) return result.outcome = Outcome::DataError, result;
    if (inUsed == 0 && outUsed == 0 && inPos == stream.size()) break;
  }
  return result;
}

Result DecodeOurs(const Bytes& stream, size_t maxOutput = size_t{64} << 20) {
  return DecodeOurs(stream, {stream.size() + 1}, {size_t{1} << 20}, maxOutput);
}

// zlib's raw inflate, the whole stream at once.
Result DecodeZlib(const Bytes& stream, size_t maxOutput = size_t{64} << 20) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
  Result result;
  Bytes buffer(1 << 16);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  for (;;) {
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(buffer.size());
    const int code = inflate(&z, Z_NO_FLUSH);
    result.output.insert(result.output.end(), buffer.begin(), buffer.end() - z.avail_out);
    if (code == Z_STREAM_END) {
      result.outcome = Outcome::End;
      break;
    }
    if (code == Z_DATA_ERROR || code == Z_NEED_DICT) {
      result.outcome = Outcome::DataError;
      break;
    }
    if (code == Z_BUF_ERROR || result.output.size() > maxOutput) break;  // all input taken
    EXPECT_EQ(code, Z_OK);
  }
  inflateEnd(&z);
  return result;
}

Bytes Compress(const Bytes& data, int level, int strategy) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 9, strategy), Z_OK);
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// ---- Data zlib compresses -----------------------------------------------------------------

// Deterministic content of several kinds: what matters is the mix of literals, short and
// long matches (up to 258, code 285) and far distances (up to 32 KiB).
Bytes MakeData(const std::string& kind, size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes data;
  data.reserve(size);
  if (kind == "random") {
    while (data.size() < size) data.push_back(static_cast<uint8_t>(rng()));
  } else if (kind == "runs") {  // long runs of one byte: matches of 258 at distance 1
    while (data.size() < size)
      data.insert(data.end(), 1 + rng() % 2000, static_cast<uint8_t>(rng() % 4));
  } else if (kind == "words") {  // text from a small vocabulary: many short matches
    const char* words[] = {"deflate ", "window ", "length ", "distance ",
                           "code ",    "block ",  "\n",      "the "};
    while (data.size() < size) {
      const std::string w = words[rng() % 8];
      data.insert(data.end(), w.begin(), w.end());
    }
  } else {  // "far": random blocks repeated from up to 32 KiB back, with noise
    while (data.size() < size) {
      if (data.size() > 40000 && rng() % 3 != 0) {
        const size_t from = data.size() - (1 + rng() % 32768);
        const size_t n = 3 + rng() % 300;
        for (size_t i = 0; i < n; ++i) data.push_back(data[from + i]);
      } else {
        for (int i = 0; i < 64; ++i) data.push_back(static_cast<uint8_t>(rng()));
      }
    }
  }
  data.resize(size);
  return data;
}

struct ZlibCase {
  const char* kind;
  size_t size;
  int level;
  int strategy;
};

const ZlibCase kZlibCases[] = {
    {"random", 300000, 6, Z_DEFAULT_STRATEGY},  // mostly stored blocks
    {"random", 100000, 0, Z_DEFAULT_STRATEGY}, {"words", 500000, 1, Z_DEFAULT_STRATEGY},
    {"words", 500000, 6, Z_DEFAULT_STRATEGY},  {"words", 500000, 9, Z_DEFAULT_STRATEGY},
    {"runs", 400000, 9, Z_DEFAULT_STRATEGY},   {"runs", 400000, 6, Z_RLE},
    {"far", 600000, 9, Z_DEFAULT_STRATEGY},    {"far", 600000, 6, Z_FIXED},
    {"words", 200000, 6, Z_HUFFMAN_ONLY},      {"far", 200000, 6, Z_FILTERED},
    {"words", 0, 6, Z_DEFAULT_STRATEGY},       {"words", 1, 9, Z_FIXED},
};

class ZlibStreams : public ::testing::TestWithParam<ZlibCase> {};

TEST_P(ZlibStreams, DecodeToTheOriginalInAnySplit) {
  const ZlibCase& c = GetParam();
  const Bytes data = MakeData(c.kind, c.size, 7);
  const Bytes stream = Compress(data, c.level, c.strategy);
  const std::vector<std::pair<std::vector<size_t>, std::vector<size_t>>> splits = {
      {{stream.size() + 1}, {size_t{1} << 20}},  // at once
      {{1}, {1}},                                // a byte at a time
      {{7, 1, 300}, {258, 1, 4096, 65537}},      // ragged
      {{65536}, {256 * 1024}},                   // the content reader's blocks
  };
  for (const auto& [in, out] : splits) {
    const Result ours = DecodeOurs(stream, in, out, data.size() + 1);
    EXPECT_EQ(ours.outcome, Outcome::End) << OutcomeName(ours.outcome);
    EXPECT_TRUE(ours.output == data) << "first chunk " << in[0] << "/" << out[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Deflate, ZlibStreams, ::testing::ValuesIn(kZlibCases),
                         [](const auto& info) {
                           return std::string(info.param.kind) + "_" +
                                  std::to_string(info.param.size) + "_level" +
                                  std::to_string(info.param.level) + "_strategy" +
                                  std::to_string(info.param.strategy);
                         });

// ---- Deflate entries of real archives -----------------------------------------------------

void ExpectDeflateEntriesDecode(const std::string& path, size_t& seen) {
  for (const RawZipEntry& entry : ReadZipEntries(ReadFileBytes(path))) {
    if (entry.method != 8 || entry.size > (size_t{16} << 20)) continue;  // whole in memory
    ++seen;
    const Result ours = DecodeOurs(entry.data);
    const Result reference = DecodeZlib(entry.data);
    EXPECT_EQ(ours.outcome, Outcome::End) << entry.name;
    EXPECT_EQ(ours.output.size(), entry.size) << entry.name;
    EXPECT_EQ(crc32_z(0, ours.output.data(), ours.output.size()), entry.crc) << entry.name;
    EXPECT_TRUE(ours.output == reference.output) << entry.name;
  }
}

// The corpus's archives that its manifest lists as readable with deflate entries.
TEST(DeflateRealData, CorpusDecodesLikeZlib) {
  const std::string dir = KELBRIN_CORPUS_DIR;
  std::ifstream manifest(dir + "/MANIFEST.tsv");
  ASSERT_TRUE(manifest) << "corpus manifest missing under " << dir;
  size_t seen = 0, archives = 0;
  for (std::string line; std::getline(manifest, line);) {
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
      const size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (fields.size() < 9 || fields[8] != "ok" || fields[7].find("method-8") == std::string::npos)
      continue;
    // Read whole into memory: the multi-gigabyte archives are the corpus tests' (and do not fit
    // a 32-bit process).
    std::error_code error;
    if (std::filesystem::file_size(dir + "/" + fields[0], error) > (uintmax_t{256} << 20) || error)
      continue;
    try {
      ExpectDeflateEntriesDecode(dir + "/" + fields[0], seen);
      ++archives;
    } catch (const std::runtime_error&) {
      // an archive the test's own small reader cannot walk (Zip64, data before it, ...)
    }
  }
  EXPECT_GT(archives, 5u);
  EXPECT_GT(seen, 20u);
}

// ---- Where deflate differs from Deflate64 -------------------------------------------------

// 'a', then code 285 at distance 1: 258 more bytes in deflate (with no extra bits read).
Bytes Code285() {
  BitWriter w;
  FixedHeader(w, true);
  FixedSymbol(w, 'a');
  FixedSymbol(w, 285), FixedDistance(w, 0);
  FixedSymbol(w, 'b');
  FixedSymbol(w, 256);
  return w.Finish();
}

Bytes FixedDistanceCode(unsigned code) {
  BitWriter w;
  StoredBlock(w, false, Bytes(40000, 'x'));
  FixedHeader(w, true);
  FixedSymbol(w, 257), FixedDistance(w, code), w.Bits(0, 14);
  FixedSymbol(w, 256);
  return w.Finish();
}

Bytes DynamicWithDistCount(unsigned distCount) {
  std::vector<uint8_t> litLen(258, 0);
  litLen['a'] = 1, litLen[256] = 2, litLen[257] = 2;
  std::vector<uint8_t> dist(distCount, 0);
  dist[0] = 1, dist[1] = 1;
  const std::vector<HuffmanCode> l = CanonicalCodes(litLen);
  BitWriter w;
  DynamicHeader(w, true, litLen, dist);
  w.Code(l['a'].bits, l['a'].length).Code(l[256].bits, l[256].length);
  return w.Finish();
}

Bytes DistanceBeyond32KiB() {  // 32769 back: a distance deflate cannot even express
  BitWriter w;
  StoredBlock(w, false, Bytes(40000, 'x'));
  FixedHeader(w, true);
  FixedSymbol(w, 257), FixedDistance(w, 29), w.Bits(8191, 13);  // 24577 + 8191 = 32768: valid
  FixedSymbol(w, 256);
  return w.Finish();
}

struct DifferenceCase {
  const char* name;
  Bytes (*make)();
  Outcome expected;
  size_t size;  // of the output when it ends
};

const DifferenceCase kDifferences[] = {
    {"code285_is_258", Code285, Outcome::End, 260},
    {"distance_code_30", [] { return FixedDistanceCode(30); }, Outcome::DataError, 40000},
    {"distance_code_31", [] { return FixedDistanceCode(31); }, Outcome::DataError, 40000},
    {"distance_code_29_reaches_32768", DistanceBeyond32KiB, Outcome::End, 40003},
    {"thirty_distance_codes", [] { return DynamicWithDistCount(30); }, Outcome::End, 1},
    {"thirty_one_distance_codes", [] { return DynamicWithDistCount(31); }, Outcome::DataError, 0},
    {"thirty_two_distance_codes", [] { return DynamicWithDistCount(32); }, Outcome::DataError, 0},
};

class DeflateDifferences : public ::testing::TestWithParam<DifferenceCase> {};

TEST_P(DeflateDifferences, DecodeAsZlibDoes) {
  const Bytes stream = GetParam().make();
  const Result ours = DecodeOurs(stream);
  const Result reference = DecodeZlib(stream);
  EXPECT_EQ(reference.outcome, GetParam().expected) << "zlib: " << OutcomeName(reference.outcome);
  EXPECT_EQ(ours.outcome, GetParam().expected) << "ours: " << OutcomeName(ours.outcome);
  EXPECT_EQ(ours.output.size(), GetParam().size);
  EXPECT_TRUE(ours.output == reference.output);
  // Deflate64 reads the same stream otherwise: code 285 takes 16 extra bits, codes 30-31 exist.
  if (std::string(GetParam().name) == "code285_is_258") {
    zip::DeflateStreamDecoder deflate64(Format::Deflate64);
    Bytes out(1 << 20);
    size_t inUsed = 0, outUsed = 0;
    deflate64.Decode(stream.data(), stream.size(), inUsed, out.data(), out.size(), outUsed);
    EXPECT_NE(outUsed, 260u);
  }
}

INSTANTIATE_TEST_SUITE_P(Deflate, DeflateDifferences, ::testing::ValuesIn(kDifferences),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Damaged streams: the same outcome and the same bytes as zlib -------------------------

struct DamageCase {
  const char* kind;
  int level;
  int strategy;
  unsigned flips;  // bits flipped in each damaged copy
};

const DamageCase kDamage[] = {
    {"words", 6, Z_DEFAULT_STRATEGY, 1},
    {"far", 9, Z_DEFAULT_STRATEGY, 1},
    {"runs", 6, Z_RLE, 1},
    {"words", 6, Z_FIXED, 1},
    {"far", 1, Z_DEFAULT_STRATEGY, 3},
    {"random", 6, Z_DEFAULT_STRATEGY, 2},
};

class DamagedStreams : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedStreams, EndAsZlibDoes) {
  const DamageCase& c = GetParam();
  const Bytes data = MakeData(c.kind, 60000, 11);
  const Bytes stream = Compress(data, c.level, c.strategy);
  std::mt19937 rng(c.flips * 1000 + static_cast<unsigned>(c.level));
  size_t errors = 0;
  for (int copy = 0; copy < 150; ++copy) {
    Bytes damaged = stream;
    // Most flips land in the first bytes, where the block headers are.
    for (unsigned f = 0; f < c.flips; ++f) {
      const size_t at =
          copy % 2 == 0 ? rng() % std::min<size_t>(damaged.size(), 200) : rng() % damaged.size();
      damaged[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
    }
    if (copy % 10 == 9) damaged.resize(rng() % damaged.size());  // cut short too
    const size_t limit = 4 * data.size();  // a damaged stream may expand without end
    const Result reference = DecodeZlib(damaged, limit);
    const Result ours = DecodeOurs(damaged, {4096, 1, 513}, {256 * 1024, 100}, limit);
    if (reference.output.size() > limit || ours.output.size() > limit) continue;
    errors += reference.outcome == Outcome::DataError;
    ASSERT_EQ(ours.outcome, reference.outcome)
        << "copy " << copy << ": ours " << OutcomeName(ours.outcome) << ", zlib "
        << OutcomeName(reference.outcome);
    ASSERT_EQ(ours.output.size(), reference.output.size()) << "copy " << copy;
    ASSERT_TRUE(ours.output == reference.output) << "copy " << copy;
  }
  EXPECT_GT(errors, 0u) << "the damage found no error at all";
}

INSTANTIATE_TEST_SUITE_P(Deflate, DamagedStreams, ::testing::ValuesIn(kDamage),
                         [](const auto& info) {
                           return std::string(info.param.kind) + "_level" +
                                  std::to_string(info.param.level) + "_strategy" +
                                  std::to_string(info.param.strategy) + "_flips" +
                                  std::to_string(info.param.flips);
                         });

}  // namespace
}  // namespace deflate64_test
