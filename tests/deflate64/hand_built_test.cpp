// Hand-built Deflate64 streams for what sets it apart from Deflate: length code 285 with 16
// extra bits, distance codes 30 and 31 reaching 64 KiB back, and codes of up to 15 bits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bit_writer.hpp"
#include "decode_helpers.hpp"

namespace deflate64_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Bytes without a short period, so that a wrong distance shows.
Bytes Pattern(size_t size) {
  Bytes bytes(size);
  uint32_t x = 1;
  for (uint8_t& byte : bytes) {
    // The low bits of such a generator repeat after a few steps (bit 0 simply alternates), so the
    // byte comes from bits 16 to 23, whose sequence is far longer than the 65536 bytes used here.
    x = x * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

Bytes Text(const char* text) { return Bytes(text, text + std::char_traits<char>::length(text)); }

// What a match means: `length` bytes, each copied from `distance` bytes back.
void AppendMatch(Bytes& out, size_t length, size_t distance) {
  // The source is found again from the grown size on each pass, so a match longer than its
  // distance goes on to copy bytes it has just written: "xy" with length 3 and distance 2 gives
  // "xyxyx". The distance must lie between 1 and the size of `out`; nothing here checks it.
  for (size_t i = 0; i < length; ++i) {
    const uint8_t byte = out[out.size() - distance];
    out.push_back(byte);
  }
}

// Two non-final stored blocks holding Pattern(65536): a stored block holds at most 65535.
void StoredPattern65536(BitWriter& w) {
  const Bytes pattern = Pattern(65536);
  // The split is 65535 bytes plus 1. Afterwards a distance of 65536 reaches exactly the first byte
  // of output. Neither block is final, so the caller has to write another one to end the stream.
  StoredBlock(w, false, Bytes(pattern.begin(), pattern.end() - 1));
  StoredBlock(w, false, Bytes(pattern.end() - 1, pattern.end()));
}

// ---- The cases ----------------------------------------------------------------------------

Bytes LongLengthAtDistance1() {
  BitWriter w;
  FixedHeader(w, true);
  FixedSymbol(w, 'a');
  // A match is written as length code, length extra bits, distance code, distance extra bits; the
  // comma operator keeps that order within a line.
  FixedSymbol(w, 285), w.Bits(65535, 16);  // length 3 + 65535 = 65538
  FixedDistance(w, 0);                     // distance 1
  FixedSymbol(w, 256);
  return w.Finish();
}
// One literal and 65538 copies of it.
Bytes LongLengthAtDistance1Output() { return Bytes(65539, 'a'); }

Bytes LongLengthAtItsShortest() {
  BitWriter w;
  FixedHeader(w, true);
  FixedSymbol(w, 'x');
  FixedSymbol(w, 'y');
  // A decoder that kept Deflate's meaning of 285, length 258 without extra bits, would take these
  // sixteen zero bits for the distance code and what follows.
  FixedSymbol(w, 285), w.Bits(0, 16);  // length 3
  FixedDistance(w, 1);                 // distance 2
  FixedSymbol(w, 256);
  return w.Finish();
}
Bytes LongLengthAtItsShortestOutput() { return Text("xyxyx"); }

Bytes Code284AtItsLongest() {
  BitWriter w;
  FixedHeader(w, true);
  FixedSymbol(w, 'q');
  // All five extra bits are set, which gives the greatest length that code 284 can express; one
  // literal and 258 copies make the 259 bytes expected.
  FixedSymbol(w, 284), w.Bits(31, 5);  // length 227 + 31 = 258
  FixedDistance(w, 0);
  FixedSymbol(w, 256);
  return w.Finish();
}
Bytes Code284AtItsLongestOutput() { return Bytes(259, 'q'); }

Bytes LongestMatchFromFarthestBack() {
  BitWriter w;
  StoredPattern65536(w);
  FixedHeader(w, true);
  FixedSymbol(w, 285), w.Bits(65535, 16);   // length 65538
  FixedDistance(w, 31), w.Bits(16383, 14);  // distance 49153 + 16383 = 65536
  FixedSymbol(w, 256);
  return w.Finish();
}
Bytes LongestMatchFromFarthestBackOutput() {
  Bytes out = Pattern(65536);
  // The match is two bytes longer than its distance, so its last two bytes come from the start of
  // the match itself. The output is 131074 bytes, and a history holding less than 64 KiB cannot
  // produce it.
  AppendMatch(out, 65538, 65536);
  return out;
}

Bytes DistanceCodes30And31() {
  BitWriter w;
  StoredPattern65536(w);
  FixedHeader(w, true);
  // The four matches sit on the edges of the code ranges: 30 covers 32769 to 49152, 31 starts at
  // 49153, and 29 ends at 32768. Each has a different length, and each distance counts from the
  // end of output as the matches before it have left it.
  FixedSymbol(w, 257), FixedDistance(w, 30), w.Bits(0, 14);      // 3 from 32769 back
  FixedSymbol(w, 258), FixedDistance(w, 31), w.Bits(0, 14);      // 4 from 49153 back
  FixedSymbol(w, 259), FixedDistance(w, 30), w.Bits(16383, 14);  // 5 from 49152 back
  FixedSymbol(w, 260), FixedDistance(w, 29), w.Bits(8191, 13);   // 6 from 32768 back
  FixedSymbol(w, 256);
  return w.Finish();
}
Bytes DistanceCodes30And31Output() {
  Bytes out = Pattern(65536);
  AppendMatch(out, 3, 32769);
  AppendMatch(out, 4, 49153);
  AppendMatch(out, 5, 49152);
  AppendMatch(out, 6, 32768);
  return out;
}

// Literal/length codes of 1 to 15 bits ('a'..'m' 1..13, end of block 14, 257 and 285 15) and
// distance codes of 1 to 15 bits (0..13 1..14, 30 and 31 15): the long ones sit in subtables.
std::vector<uint8_t> DeepLitLenLengths() {
  // The lengths fill the code space exactly: 1 to 13 bits leave 1/8192 free, the 14-bit code takes
  // half of that, and the two 15-bit codes take the rest. Changing one length alone makes the code
  // incomplete or oversubscribed.
  std::vector<uint8_t> lengths(286, 0);
  for (unsigned i = 0; i < 13; ++i) lengths['a' + i] = static_cast<uint8_t>(1 + i);
  lengths[256] = 14;
  lengths[257] = 15;
  lengths[285] = 15;
  return lengths;
}
std::vector<uint8_t> DeepDistLengths() {
  // Complete in the same way: 1 to 14 bits leave 1/16384, which the two 15-bit codes share.
  std::vector<uint8_t> lengths(32, 0);
  for (unsigned i = 0; i < 14; ++i) lengths[i] = static_cast<uint8_t>(1 + i);
  lengths[30] = 15;
  lengths[31] = 15;
  return lengths;
}

Bytes DeepDynamicCodes() {
  const std::vector<uint8_t> litLen = DeepLitLenLengths();
  const std::vector<uint8_t> dist = DeepDistLengths();
  const std::vector<HuffmanCode> l = CanonicalCodes(litLen);
  const std::vector<HuffmanCode> d = CanonicalCodes(dist);
  auto put = [](BitWriter& w, const HuffmanCode& code) { w.Code(code.bits, code.length); };
  BitWriter w;
  DynamicHeader(w, true, litLen, dist);
  put(w, l['m']), put(w, l['a']), put(w, l['l']);
  // 65530 + 3 = 65533 bytes after "mal" bring the output to exactly 65536, the least that lets the
  // next match reach 65536 back. Altering this length moves what the later distances point at.
  put(w, l[285]), w.Bits(65530, 16), put(w, d[0]);   // 65533 from 1 back
  put(w, l[257]), put(w, d[31]), w.Bits(16383, 14);  // 3 from 65536 back: "mal" again
  put(w, l['b']);
  put(w, l[257]), put(w, d[30]), w.Bits(0, 14);  // 3 from 32769 back
  put(w, l[257]), put(w, d[13]), w.Bits(31, 5);  // 3 from 97 + 31 back
  put(w, l[256]);
  return w.Finish();
}
Bytes DeepDynamicCodesOutput() {
  // The steps mirror the symbols written in DeepDynamicCodes one for one, so the two functions
  // must change together.
  Bytes out = Text("mal");
  AppendMatch(out, 65533, 1);
  AppendMatch(out, 3, 65536);
  out.push_back('b');
  AppendMatch(out, 3, 32769);
  AppendMatch(out, 3, 128);
  return out;
}

// A distance code with a single one-bit code is incomplete, and valid.
Bytes SingleDistanceCode() {
  std::vector<uint8_t> litLen(257, 0);
  litLen['a'] = 2, litLen['b'] = 2, litLen[256] = 2;
  // The vector had 257 entries, so this one lands at index 257. Four codes of 2 bits make the
  // literal/length code complete, leaving the distance code as the incomplete one.
  litLen.push_back(2);                             // 257: length 3
  const std::vector<uint8_t> dist = {0, 0, 0, 1};  // only code 3: distance 4
  const std::vector<HuffmanCode> l = CanonicalCodes(litLen);
  const std::vector<HuffmanCode> d = CanonicalCodes(dist);
  BitWriter w;
  DynamicHeader(w, true, litLen, dist);
  for (char c : std::string("abba")) w.Code(l[c].bits, l[c].length);
  // With "abba" written, 3 bytes from 4 back are "abb", hence "abbaabb".
  w.Code(l[257].bits, l[257].length).Code(d[3].bits, d[3].length);
  w.Code(l[256].bits, l[256].length);
  return w.Finish();
}
Bytes SingleDistanceCodeOutput() { return Text("abbaabb"); }

// A block of literals only may have no distance codes at all.
Bytes NoDistanceCodes() {
  std::vector<uint8_t> litLen(257, 0);
  litLen['h'] = 1, litLen['i'] = 2, litLen[256] = 2;
  const std::vector<HuffmanCode> l = CanonicalCodes(litLen);
  BitWriter w;
  // The header cannot announce fewer than one distance code, so having none is expressed as a
  // single code of length 0.
  DynamicHeader(w, true, litLen, {0});
  for (char c : std::string("hiih")) w.Code(l[c].bits, l[c].length);
  w.Code(l[256].bits, l[256].length);
  return w.Finish();
}
Bytes NoDistanceCodesOutput() { return Text("hiih"); }

// A run of code lengths may run on from the literal/length code into the distance code.
Bytes RepeatAcrossIntoDistanceCode() {
  // Symbols 258 and 259 stay unused; they are there so that the run of zeros begins before the
  // distance lengths do.
  std::vector<uint8_t> litLen(260, 0);
  litLen['a'] = 2, litLen['b'] = 2, litLen[256] = 2, litLen[257] = 2;
  const std::vector<uint8_t> dist = {0, 0, 1, 1};  // codes 2 (distance 3) and 3 (distance 4)
  BitWriter w;
  // Symbol 18 stands for 11 plus its extra value in zeros, and 17 for 3 plus its extra value. So
  // 97 zeros lead up to 'a', 138 + 19 fill 99 to 255, and the last run of 4 crosses the border.
  // The items must add up to 260 + 4 = 264 lengths and agree with `litLen` and `dist`, from which
  // the codes below are made.
  DynamicHeaderRaw(w, true, 260, 4, AllCodeLengthSymbols(),
                   {{18, 86},
                    {2},
                    {2},
                    {18, 127},
                    {18, 8},
                    {2},
                    {2},      // 0..257
                    {17, 1},  // 258, 259 and distances 0, 1
                    {1},
                    {1}});
  const std::vector<HuffmanCode> l = CanonicalCodes(litLen);
  const std::vector<HuffmanCode> d = CanonicalCodes(dist);
  for (char c : std::string("abb")) w.Code(l[c].bits, l[c].length);
  // "abb" becomes "abbabb" from 3 back; the next match takes "bab" from 4 back. Distance lengths
  // shifted by one place would give other bytes.
  w.Code(l[257].bits, l[257].length).Code(d[2].bits, d[2].length);
  w.Code(l[257].bits, l[257].length).Code(d[3].bits, d[3].length);
  w.Code(l[256].bits, l[256].length);
  return w.Finish();
}
Bytes RepeatAcrossIntoDistanceCodeOutput() { return Text("abbabbbab"); }

Bytes EmptyStoredBlock() {
  BitWriter w;
  // No output at all, yet the decoder still has to reach the end of the stream.
  StoredBlock(w, true, {});
  return w.Finish();
}
Bytes EmptyOutput() { return {}; }

// Stored, fixed and dynamic blocks in a row; matches reach back into earlier blocks.
Bytes ThreeBlockTypes() {
  std::vector<uint8_t> litLen(258, 0);
  litLen['e'] = 2, litLen[256] = 2, litLen[257] = 1;
  const std::vector<uint8_t> dist = {0, 0, 0, 0, 0, 1, 1};  // codes 5 (7-8) and 6 (9-12)
  const std::vector<HuffmanCode> l = CanonicalCodes(litLen);
  const std::vector<HuffmanCode> d = CanonicalCodes(dist);
  BitWriter w;
  StoredBlock(w, false, Text("abc"));
  FixedHeader(w, false);
  // The output here is "abcd", so the match starts in the stored block and yields "abcdabc".
  FixedSymbol(w, 'd'), FixedSymbol(w, 257), FixedDistance(w, 3);  // 3 from 4 back
  FixedSymbol(w, 256);
  DynamicHeader(w, true, litLen, dist);
  w.Code(l['e'].bits, l['e'].length);
  // Distance code 5 starts at 7 and has one extra bit, here 0. From "abcdabce" the match takes
  // "bcd", which spans the stored and the fixed block.
  w.Code(l[257].bits, l[257].length).Code(d[5].bits, d[5].length).Bits(0, 1);  // 3 from 7 back
  w.Code(l[256].bits, l[256].length);
  return w.Finish();
}
Bytes ThreeBlockTypesOutput() { return Text("abcdabcebcd"); }

struct HandBuiltCase {
  const char* name;
  // Functions rather than bytes, so that the table can be constexpr and a stream is built when its
  // test runs.
  Bytes (*stream)();
  Bytes (*output)();
};
// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const HandBuiltCase& c, std::ostream* os) { *os << c.name; }

constexpr HandBuiltCase kHandBuiltCases[] = {
    {"LongLengthAtDistance1", LongLengthAtDistance1, LongLengthAtDistance1Output},
    {"LongLengthAtItsShortest", LongLengthAtItsShortest, LongLengthAtItsShortestOutput},
    {"Code284AtItsLongest", Code284AtItsLongest, Code284AtItsLongestOutput},
    {"LongestMatchFromFarthestBack", LongestMatchFromFarthestBack,
     LongestMatchFromFarthestBackOutput},
    {"DistanceCodes30And31", DistanceCodes30And31, DistanceCodes30And31Output},
    {"DeepDynamicCodes", DeepDynamicCodes, DeepDynamicCodesOutput},
    {"SingleDistanceCode", SingleDistanceCode, SingleDistanceCodeOutput},
    {"NoDistanceCodes", NoDistanceCodes, NoDistanceCodesOutput},
    {"RepeatAcrossIntoDistanceCode", RepeatAcrossIntoDistanceCode,
     RepeatAcrossIntoDistanceCodeOutput},
    {"EmptyStoredBlock", EmptyStoredBlock, EmptyOutput},
    {"ThreeBlockTypes", ThreeBlockTypes, ThreeBlockTypesOutput},
};

class HandBuilt : public ::testing::TestWithParam<HandBuiltCase> {};

TEST_P(HandBuilt, DecodesToTheExpectedBytes) {
  const Bytes stream = GetParam().stream();
  const Bytes expected = GetParam().output();

  const DecodeOutcome whole = DecodeWhole(stream);
  EXPECT_EQ(whole.status, Status::StreamEnd);
  // The count must cover the last, partly filled byte as well.
  EXPECT_EQ(whole.inputUsed, stream.size());
  // Compared separately because the comparison below reports only true or false, not the sizes.
  EXPECT_EQ(whole.output.size(), expected.size());
  EXPECT_TRUE(whole.output == expected);

  // With room for at most 7 bytes of output, a match of 65538 has to stop and resume many times,
  // and input pieces of 1 or 2 bytes cut through codes and their extra bits.
  const DecodeOutcome chunked = DecodeInChunks(stream, {1, 2, 1}, {7, 1, 3});
  EXPECT_EQ(chunked.status, Status::StreamEnd);
  EXPECT_TRUE(chunked.output == expected);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Deflate64, HandBuilt, ::testing::ValuesIn(kHandBuiltCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace deflate64_test
