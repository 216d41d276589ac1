// Matches of every distance up to 16 and past it, with lengths from every length class, decoded
// by the fast loop and by the careful path alike. The output runs past a megabyte, so the window
// slides many times under the matches, and the splits of input move the point where one path
// hands over to the other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bit_writer.hpp"
#include "decode_helpers.hpp"

namespace deflate64_test {
namespace {

using Bytes = std::vector<uint8_t>;

struct Symbol {
  unsigned code;
  unsigned extraBits;
  unsigned extra;
};

// Deflate64's length codes: 257..284 as in Deflate, 285 with 16 extra bits over a base of 3.
Symbol LengthSymbol(unsigned length) {
  static const unsigned kBase[28] = {3,  4,  5,  6,  7,  8,  9,  10, 11, 13,  15,  17,  19,  23,
                                     27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227};
  static const unsigned kExtra[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                      2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
  if (length > 258) return {285, 16, length - 3};
  unsigned i = 27;
  while (kBase[i] > length) --i;
  return {257 + i, kExtra[i], length - kBase[i]};
}

Symbol DistanceSymbol(unsigned distance) {
  // Codes 2k+4 and 2k+5 have k+1 extra bits; codes 0..3 none.
  if (distance <= 4) return {distance - 1, 0, 0};
  unsigned extraBits = 1;
  while (distance - 1 >= (4u << extraBits)) ++extraBits;
  const unsigned half = (distance - 1) >> extraBits;  // 2 or 3
  const unsigned base = (half << extraBits) + 1;
  return {2 * extraBits + 2 + (half - 2), extraBits, distance - base};
}

struct Stream {
  Bytes compressed;
  Bytes output;
};

// 64 KiB of stored history, then one fixed-code block of matches of every listed distance and
// length, three times over, each after zero to three literals, in an order that mixes them.
Stream MatchesOfEveryKind() {
  std::vector<unsigned> distances;
  for (unsigned d = 1; d <= 16; ++d) distances.push_back(d);
  for (unsigned d : {17u, 24u, 31u, 32u, 33u, 255u, 4097u, 32768u, 65535u, 65536u})
    distances.push_back(d);
  const std::vector<unsigned> lengths = {3,  4,   5,   6,   7,   8,   9,   10,  11,  12,
                                         15, 16,  17,  24,  31,  32,  33,  48,  63,  64,
                                         65, 100, 127, 128, 129, 227, 257, 258, 259, 1000};
  std::vector<std::pair<unsigned, unsigned>> matches;  // length, distance
  for (unsigned d : distances) {
    for (unsigned length : lengths) matches.push_back({length, d});
  }
  for (unsigned d : {1u, 2u, 7u, 16u, 65536u}) matches.push_back({65538, d});
  matches.push_back({65536, 3});

  Stream s;
  BitWriter w;
  uint32_t x = 7;
  auto next = [&x] {
    x = x * 1103515245u + 12345u;
    return x >> 16;
  };
  Bytes history(65536);
  for (uint8_t& byte : history) byte = static_cast<uint8_t>(next());
  StoredBlock(w, false, Bytes(history.begin(), history.end() - 1));
  StoredBlock(w, false, Bytes(history.end() - 1, history.end()));
  s.output = history;

  FixedHeader(w, true);
  for (size_t i = 0; i < 3 * matches.size(); ++i) {
    // A stride coprime to the count visits every match once a round, far from the listed order.
    const auto [length, distance] = matches[(i * 389) % matches.size()];
    for (unsigned literals = next() % 4; literals > 0; --literals) {
      const uint8_t byte = static_cast<uint8_t>(next());
      FixedSymbol(w, byte);
      s.output.push_back(byte);
    }
    const Symbol l = LengthSymbol(length);
    FixedSymbol(w, l.code);
    w.Bits(l.extra, l.extraBits);
    const Symbol d = DistanceSymbol(distance);
    FixedDistance(w, d.code);
    w.Bits(d.extra, d.extraBits);
    for (unsigned k = 0; k < length; ++k) s.output.push_back(s.output[s.output.size() - distance]);
  }
  FixedSymbol(w, 256);
  s.compressed = w.Finish();
  return s;
}

TEST(Deflate64Matches, SymbolHelpersAgreeWithTheCodeTables) {
  EXPECT_EQ(LengthSymbol(3).code, 257u);
  EXPECT_EQ(LengthSymbol(258).code, 284u);
  EXPECT_EQ(LengthSymbol(258).extra, 31u);
  EXPECT_EQ(LengthSymbol(65538).extra, 65535u);
  EXPECT_EQ(DistanceSymbol(5).code, 4u);
  EXPECT_EQ(DistanceSymbol(7).code, 5u);
  EXPECT_EQ(DistanceSymbol(24577).code, 29u);
  EXPECT_EQ(DistanceSymbol(49153).code, 31u);
  EXPECT_EQ(DistanceSymbol(65536).extra, 16383u);
}

// Long codes in random order: literal/length codes of 1 to 15 bits and distance codes of 1 to
// 15 bits, the longest with 14 extra bits, so that the bit buffer runs low after a match at
// every possible count (what the next code is looked up from then must be its own bits).
Stream LongCodesInRandomOrder(uint32_t seed) {
  std::vector<uint8_t> litLen(286, 0);
  for (unsigned i = 0; i < 13; ++i) litLen['a' + i] = static_cast<uint8_t>(1 + i);
  litLen[256] = 14;
  litLen[257] = 15;
  litLen[285] = 15;
  std::vector<uint8_t> dist(32, 0);
  for (unsigned i = 0; i < 14; ++i) dist[i] = static_cast<uint8_t>(1 + i);
  dist[30] = 15;
  dist[31] = 15;
  const std::vector<HuffmanCode> l = CanonicalCodes(litLen);
  const std::vector<HuffmanCode> d = CanonicalCodes(dist);

  Stream s;
  BitWriter w;
  uint32_t x = seed;
  auto next = [&x] {
    x = x * 1103515245u + 12345u;
    return x >> 16;
  };
  Bytes history(65536);
  for (uint8_t& byte : history) byte = static_cast<uint8_t>('a' + next() % 13);
  StoredBlock(w, false, Bytes(history.begin(), history.end() - 1));
  StoredBlock(w, false, Bytes(history.end() - 1, history.end()));
  s.output = history;

  DynamicHeader(w, true, litLen, dist);
  for (unsigned i = 0; i < 20000; ++i) {
    if (next() % 2) {
      const unsigned literal = 'a' + next() % 13;
      w.Code(l[literal].bits, l[literal].length);
      s.output.push_back(static_cast<uint8_t>(literal));
      continue;
    }
    unsigned length = 3;
    if (next() % 2) {
      w.Code(l[257].bits, l[257].length);
    } else {
      const unsigned extra = next() % 64;  // kept short: the output stays small
      w.Code(l[285].bits, l[285].length).Bits(extra, 16);
      length = 3 + extra;
    }
    // Distance codes 0..13 and the two longest: 30 and 31.
    const unsigned code = next() % 3 == 0 ? 30 + next() % 2 : next() % 14;
    const unsigned extraBits = code < 4 ? 0 : (code - 2) / 2;
    const unsigned extra = next() % (1u << extraBits);
    const unsigned distance = (code < 4 ? code + 1 : ((2 + code % 2) << extraBits) + 1) + extra;
    w.Code(d[code].bits, d[code].length).Bits(extra, extraBits);
    for (unsigned k = 0; k < length; ++k) s.output.push_back(s.output[s.output.size() - distance]);
  }
  w.Code(l[256].bits, l[256].length);
  s.compressed = w.Finish();
  return s;
}

TEST(Deflate64Matches, LongCodesInRandomOrderDecodeExactly) {
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    const Stream stream = LongCodesInRandomOrder(seed);
    for (const std::vector<size_t>& in :
         {std::vector<size_t>{size_t{1} << 24}, std::vector<size_t>{33, 40, 1000}}) {
      const DecodeOutcome outcome = DecodeInChunks(stream.compressed, in, {256 * 1024});
      EXPECT_EQ(outcome.status, Status::StreamEnd);
      ASSERT_EQ(outcome.output.size(), stream.output.size());
      EXPECT_TRUE(outcome.output == stream.output);
    }
  }
}

struct Split {
  const char* name;
  std::vector<size_t> in, out;
};
void PrintTo(const Split& split, std::ostream* os) { *os << split.name; }

class Deflate64MatchSplits : public ::testing::TestWithParam<Split> {};

TEST_P(Deflate64MatchSplits, DecodeEveryMatchExactly) {
  static const Stream stream = MatchesOfEveryKind();
  const DecodeOutcome outcome = DecodeInChunks(stream.compressed, GetParam().in, GetParam().out);
  EXPECT_EQ(outcome.status, Status::StreamEnd);
  EXPECT_EQ(outcome.inputUsed, stream.compressed.size());
  ASSERT_EQ(outcome.output.size(), stream.output.size());
  size_t firstDifference = 0;
  while (firstDifference < stream.output.size() &&
         outcome.output[firstDifference] == stream.output[firstDifference]) {
    ++firstDifference;
  }
  EXPECT_EQ(firstDifference, stream.output.size()) << "first wrong byte";
}

const Split kSplits[] = {
    {"Whole", {size_t{1} << 24}, {size_t{1} << 24}},
    {"ExtractionBlocks", {256 * 1024}, {256 * 1024}},
    // Input a little past what the fast loop needs: it hands over to the careful path at every
    // point of a step in turn.
    {"InputNearTheFastLimit", {31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 47}, {65536, 4093, 300000}},
    {"TinyInput", {1, 2, 1}, {65539, 100000}},
    {"TinyOutput", {4096, 50000}, {7, 1, 3, 1000}},
};
INSTANTIATE_TEST_SUITE_P(Deflate64, Deflate64MatchSplits, ::testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace deflate64_test
