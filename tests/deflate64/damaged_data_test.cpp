// Damaged and cut-short Deflate64 streams: each ends in DataError or in a clean wait for more
// input, never in a crash, a hang or a read outside the input (the native tests run under
// AddressSanitizer and UndefinedBehaviorSanitizer).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bit_writer.hpp"
#include "decode_helpers.hpp"

namespace deflate64_test {
namespace {

using Bytes = std::vector<uint8_t>;

// A literal/length code that a distance code may follow: 'a' (1 bit), end of block and 257.
std::vector<uint8_t> SmallLitLen() {
  // The code lengths 1, 2, 2 fill the code space exactly (1/2 + 1/4 + 1/4 = 1). CanonicalCodes
  // gives 'a' = 0, 256 = 10 and 257 = 11. Since this set is valid, a test built on it can only
  // fail in the distance part.
  std::vector<uint8_t> lengths(258, 0);
  lengths['a'] = 1, lengths[256] = 2, lengths[257] = 2;
  return lengths;
}

// Writes one final dynamic block whose header states both length sets plainly, so the damage lies
// in the sets and not in how they are sent.
Bytes Dynamic(const std::vector<uint8_t>& litLen, const std::vector<uint8_t>& dist) {
  BitWriter w;
  DynamicHeader(w, true, litLen, dist);
  w.Bits(0, 16);  // something after the header
  return w.Finish();
}

// Unlike Dynamic, the declared counts need not match the sequence. With a short or empty sequence
// the 16 zero bits stand where further code-length symbols would be.
Bytes DynamicSizes(unsigned litLenCount, unsigned distCount,
                   const std::vector<uint8_t>& codeLenLengths,
                   const std::vector<CodeLengthSymbol>& sequence) {
  BitWriter w;
  DynamicHeaderRaw(w, true, litLenCount, distCount, codeLenLengths, sequence);
  w.Bits(0, 16);
  return w.Finish();
}

// 'a', then a length and the given distance bits, in the SmallLitLen code.
Bytes MatchAfterA(const std::vector<uint8_t>& dist, uint32_t distanceCode, unsigned distanceBits) {
  // These are the codes the header below describes, since both come from SmallLitLen; a change to
  // one without the other would garble the symbols. Code 257 is a match of 3 bytes with no extra
  // bits, so the distance bits follow it directly.
  const std::vector<HuffmanCode> l = CanonicalCodes(SmallLitLen());
  BitWriter w;
  DynamicHeader(w, true, SmallLitLen(), dist);
  w.Code(l['a'].bits, l['a'].length)
      .Code(l[257].bits, l[257].length)
      .Code(distanceCode, distanceBits);
  w.Code(l[256].bits, l[256].length);
  return w.Finish();
}

// ---- Damaged streams ----------------------------------------------------------------------

Bytes BlockType3() { return BitWriter().Bits(1, 1).Bits(3, 2).Finish(); }

// The second 16-bit field must be the ones' complement of the first: for 4 that is 0xFFFB. Writing
// 4 twice breaks the rule, which StoredBlock cannot do, so the block is built by hand.
Bytes StoredLengthMismatch() {
  return BitWriter()
      .Bits(1, 1)
      .Bits(0, 2)
      .AlignToByte()
      .Bits(4, 16)
      .Bits(4, 16)
      .Bytes({1, 2, 3, 4})
      .Finish();
}

// The fixed code has bit patterns for symbols 286 and 287 (0xC6 and 0xC7, eight bits each), but
// they stand for no length. The distance and end of block after the symbol give it the shape of an
// ordinary match.
Bytes FixedCode(unsigned symbol) {
  BitWriter w;
  FixedHeader(w, true);
  FixedSymbol(w, 'a');
  FixedSymbol(w, symbol);
  FixedDistance(w, 0);
  FixedSymbol(w, 256);
  return w.Finish();
}
Bytes FixedCode286() { return FixedCode(286); }
Bytes FixedCode287() { return FixedCode(287); }

Bytes DistanceBeforeStart() {
  BitWriter w;
  FixedHeader(w, true);
  FixedSymbol(w, 'a');
  FixedSymbol(w, 257), FixedDistance(w, 1);  // 3 from 2 back, after 1 byte
  FixedSymbol(w, 256);
  return w.Finish();
}

// Distance code 31 starts at 49153 in Deflate64, so with all 14 extra bits set it means 49153 +
// 16383 = 65536. That is within the format's reach but one byte more than the output so far; 65535
// is also the most one stored block can hold.
Bytes Distance65536After65535Bytes() {
  BitWriter w;
  StoredBlock(w, false, Bytes(65535, 'x'));
  FixedHeader(w, true);
  FixedSymbol(w, 257), FixedDistance(w, 31), w.Bits(16383, 14);
  FixedSymbol(w, 256);
  return w.Finish();
}

// The five-bit field can express 257 to 288 codes, but only 286 are allowed. The count itself is
// the damage, so no code lengths need to follow.
Bytes Declares287LitLenCodes() { return DynamicSizes(287, 1, AllCodeLengthSymbols(), {}); }
Bytes Declares288LitLenCodes() { return DynamicSizes(288, 1, AllCodeLengthSymbols(), {}); }
// Nineteen codes of one bit each, where only two can exist.
Bytes CodeLengthCodeOversubscribed() {
  return DynamicSizes(257, 1, std::vector<uint8_t>(19, 1), {});
}
Bytes CodeLengthCodeIncomplete() {
  std::vector<uint8_t> lengths(19, 0);
  lengths[0] = 1;  // a single one-bit code: valid for other codes, not for this one
  return DynamicSizes(257, 1, lengths, {{0}, {0}, {0}});
}
Bytes CodeLengthCodeEmpty() { return DynamicSizes(257, 1, std::vector<uint8_t>(19, 0), {}); }
// Symbol 16 repeats the previous code length, and at the first position there is none.
Bytes RepeatWithNothingBefore() { return DynamicSizes(257, 1, AllCodeLengthSymbols(), {{16, 0}}); }
Bytes RepeatPastTheLastCode() {
  // Symbol 18 stands for 11 + extra zero lengths, so 127 gives 138 and two of them 276, while the
  // header declares 257 + 1 = 258.
  return DynamicSizes(257, 1, AllCodeLengthSymbols(), {{18, 127}, {18, 127}});  // 276 of 258
}
// The two one-bit codes form a complete set, so the unused symbol 256 is the only thing wrong.
Bytes NoEndOfBlockCode() {
  std::vector<uint8_t> litLen(257, 0);
  litLen['a'] = 1, litLen['b'] = 1;
  return Dynamic(litLen, {0});
}
// Three one-bit codes claim 3/2 of the code space.
Bytes LitLenOversubscribed() {
  std::vector<uint8_t> litLen(257, 0);
  litLen['a'] = 1, litLen['b'] = 1, litLen[256] = 1;
  return Dynamic(litLen, {0});
}
// Three two-bit codes fill only 3/4 of the code space, leaving the pattern 11 without a symbol.
Bytes LitLenIncomplete() {
  std::vector<uint8_t> litLen(257, 0);
  litLen['a'] = 2, litLen['b'] = 2, litLen[256] = 2;
  return Dynamic(litLen, {0});
}
// SmallLitLen is valid, so decoding gets as far as the distance set: three one-bit codes are too
// many here, and two two-bit codes below fill only half the space.
Bytes DistanceOversubscribed() { return Dynamic(SmallLitLen(), {1, 1, 1}); }
Bytes DistanceIncomplete() { return Dynamic(SmallLitLen(), {2, 2}); }
// A block may declare no usable distance code as long as it has no match, so the header passes and
// the error comes only at the match after 'a'.
Bytes LengthWithoutDistanceCodes() { return MatchAfterA({0}, 0, 1); }
// A single one-bit distance code is accepted although incomplete. It owns pattern 0, so the error
// comes only when the data uses pattern 1.
Bytes UnusedPatternOfSingleDistanceCode() { return MatchAfterA({1}, 1, 1); }

// ---- Streams cut short --------------------------------------------------------------------

Bytes NothingAtAll() { return {}; }
// The header takes 3 bits and Finish pads with 5 zeros. The shortest fixed code has 7 bits, so the
// padding cannot complete a symbol; two more zeros would make it end of block.
Bytes BlockHeaderOnly() {
  BitWriter w;
  FixedHeader(w, true);
  return w.Finish();
}
Bytes StoredHeaderCutShort() {
  return BitWriter().Bits(1, 1).Bits(0, 2).AlignToByte().Bits(10, 16).Finish();
}
// The whole stream is 1 + 4 + 10 = 15 bytes; without the last 7, three of the ten promised data
// bytes remain.
Bytes StoredDataCutShort() {
  BitWriter w;
  StoredBlock(w, true, Bytes(10, 's'));
  Bytes stream = w.Finish();
  stream.resize(stream.size() - 7);
  return stream;
}
// The cut falls inside the code lengths: 74 bits come before them and 260 lengths of 4 bits
// follow, 140 bytes in all, of which 70 are kept.
Bytes DynamicHeaderCutShort() {
  BitWriter w;
  DynamicHeader(w, true, SmallLitLen(), {1, 1});
  Bytes stream = w.Finish();
  stream.resize(stream.size() / 2);
  return stream;
}
Bytes LongLengthExtraBitsCutShort() {
  BitWriter w;
  FixedHeader(w, true);
  FixedSymbol(w, 'a');
  // The symbols and header use 19 bits before code 285 and 27 after it, so padding adds 5 bits to
  // the 8 written: 13, still short of 16.
  FixedSymbol(w, 285), w.Bits(0xFF, 8);  // 8 of its 16 extra bits
  return w.Finish();
}
// The one block is complete, but it is not marked final, so the decoder must ask for another
// instead of reporting the end.
Bytes NoFinalBlock() {
  BitWriter w;
  StoredBlock(w, false, {});
  return w.Finish();
}

// NeedsInput is not a decoder status: the test recognises it as Status::Ok together with the
// stalled flag of DecodeOutcome.
enum class Expect { DataError, NeedsInput };

struct DamagedCase {
  const char* name;
  // A function instead of the bytes lets the table be constexpr; the stream is built when its test
  // runs.
  Bytes (*stream)();
  Expect expect;
  const char* reason;  // the decoder's reason after a data error (zlib's words)
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
// struct's raw bytes.
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

// Each row becomes one test named after its first field, so names must be unique and made of
// letters, digits or underscores. A DataError row needs a reason, because it is compared with a
// std::string; NeedsInput rows leave it null and it is not read.
constexpr DamagedCase kDamagedCases[] = {
    {"BlockType3", BlockType3, Expect::DataError, "invalid block type"},
    {"StoredLengthMismatch", StoredLengthMismatch, Expect::DataError,
     "invalid stored block lengths"},
    {"FixedCode286", FixedCode286, Expect::DataError, "invalid literal/length code"},
    {"FixedCode287", FixedCode287, Expect::DataError, "invalid literal/length code"},
    {"DistanceBeforeStart", DistanceBeforeStart, Expect::DataError,
     "invalid distance too far back"},
    {"Distance65536After65535Bytes", Distance65536After65535Bytes, Expect::DataError,
     "invalid distance too far back"},
    {"Declares287LitLenCodes", Declares287LitLenCodes, Expect::DataError,
     "too many length or distance symbols"},
    {"Declares288LitLenCodes", Declares288LitLenCodes, Expect::DataError,
     "too many length or distance symbols"},
    {"CodeLengthCodeOversubscribed", CodeLengthCodeOversubscribed, Expect::DataError,
     "invalid code lengths set"},
    {"CodeLengthCodeIncomplete", CodeLengthCodeIncomplete, Expect::DataError,
     "invalid code lengths set"},
    {"CodeLengthCodeEmpty", CodeLengthCodeEmpty, Expect::DataError, "invalid code lengths set"},
    {"RepeatWithNothingBefore", RepeatWithNothingBefore, Expect::DataError,
     "invalid bit length repeat"},
    {"RepeatPastTheLastCode", RepeatPastTheLastCode, Expect::DataError,
     "invalid bit length repeat"},
    {"NoEndOfBlockCode", NoEndOfBlockCode, Expect::DataError,
     "invalid code -- missing end-of-block"},
    {"LitLenOversubscribed", LitLenOversubscribed, Expect::DataError,
     "invalid literal/lengths set"},
    {"LitLenIncomplete", LitLenIncomplete, Expect::DataError, "invalid literal/lengths set"},
    {"DistanceOversubscribed", DistanceOversubscribed, Expect::DataError, "invalid distances set"},
    {"DistanceIncomplete", DistanceIncomplete, Expect::DataError, "invalid distances set"},
    {"LengthWithoutDistanceCodes", LengthWithoutDistanceCodes, Expect::DataError,
     "invalid distance code"},
    {"UnusedPatternOfSingleDistanceCode", UnusedPatternOfSingleDistanceCode, Expect::DataError,
     "invalid distance code"},
    {"NothingAtAll", NothingAtAll, Expect::NeedsInput, nullptr},
    {"BlockHeaderOnly", BlockHeaderOnly, Expect::NeedsInput, nullptr},
    {"StoredHeaderCutShort", StoredHeaderCutShort, Expect::NeedsInput, nullptr},
    {"StoredDataCutShort", StoredDataCutShort, Expect::NeedsInput, nullptr},
    {"DynamicHeaderCutShort", DynamicHeaderCutShort, Expect::NeedsInput, nullptr},
    {"LongLengthExtraBitsCutShort", LongLengthExtraBitsCutShort, Expect::NeedsInput, nullptr},
    {"NoFinalBlock", NoFinalBlock, Expect::NeedsInput, nullptr},
};

class Damaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(Damaged, EndsInDataErrorOrWaitsForInput) {
  const Bytes stream = GetParam().stream();
  // The second run offers one input byte per call and output room of 1 and 5 bytes in turn, so the
  // decoder has to keep its state across calls at every point of the stream.
  for (const DecodeOutcome& outcome : {DecodeWhole(stream), DecodeInChunks(stream, {1}, {1, 5})}) {
    if (GetParam().expect == Expect::DataError) {
      EXPECT_EQ(outcome.status, Status::DataError);
      EXPECT_EQ(outcome.reason, GetParam().reason);
    } else {
      EXPECT_EQ(outcome.status, Status::Ok);
      EXPECT_TRUE(outcome.stalled);
      EXPECT_EQ(outcome.reason, "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Deflate64, Damaged, ::testing::ValuesIn(kDamagedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Deflate64Damaged, StaysInDataErrorOnceThere) {
  const Bytes stream = BlockType3();
  zip::DeflateStreamDecoder decoder(zip::DeflateStreamDecoder::Format::Deflate64);
  Bytes out(16);
  size_t inUsed = 0;
  size_t outUsed = 0;
  ASSERT_EQ(decoder.Decode(stream.data(), stream.size(), inUsed, out.data(), out.size(), outUsed),
            Status::DataError);
  // A complete, valid stream: one final stored block of length 0 with its complement 0xFFFF. The
  // error must therefore come from the decoder's earlier state, not from this input.
  const Bytes good =
      BitWriter().Bits(1, 1).Bits(0, 2).AlignToByte().Bits(0, 16).Bits(0xFFFF, 16).Finish();
  EXPECT_EQ(decoder.Decode(good.data(), good.size(), inUsed, out.data(), out.size(), outUsed),
            Status::DataError);
  EXPECT_EQ(outUsed, 0u);
}

// ---- Real data, damaged at random ---------------------------------------------------------

Bytes MixedStream() {
  const std::vector<RawZipEntry> entries =
      ReadZipEntries(ReadFileBytes(std::string(KELBRIN_DEFLATE64_DATA_DIR) + "/mixed.zip"));
  if (entries.size() != 1) throw std::runtime_error("mixed.zip should hold one entry");
  return entries[0].data;
}

TEST(Deflate64Damaged, RandomBitFlipsOfARealStreamAreHandled) {
  const Bytes original = MixedStream();
  const Bytes original_output = DecodeWhole(original).output;
  // The fixed seed and plain remainders, instead of a library distribution, make the same flips on
  // every platform, so a reported round can be repeated.
  std::mt19937 random(20261216);
  int dataErrors = 0, unharmed = 0;
  for (int round = 0; round < 200; ++round) {
    Bytes stream = original;
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) {
      // Picks one bit of the whole stream: bit 13, for example, is bit 5 of byte 1, flipped with
      // mask 0x20. Two flips can hit the same bit and cancel out.
      const size_t bit = random() % (stream.size() * 8);
      stream[bit / 8] = static_cast<uint8_t>(stream[bit / 8] ^ (1u << (bit % 8)));
    }
    // A flipped bit can make the output grow far beyond the original, so decoding stops once more
    // than 4 MiB came out.
    const size_t cap = 4u << 20;
    const DecodeOutcome whole = DecodeInChunks(stream, {stream.size() + 1}, {1 << 16}, cap);
    // Damage is told apart: a data error always says why; an end or a wait does not.
    EXPECT_EQ(whole.status == Status::DataError, !whole.reason.empty()) << "round " << round;
    if (whole.status == Status::DataError) ++dataErrors;
    if (whole.status == Status::StreamEnd && whole.output == original_output) ++unharmed;
    if (round % 10 == 0) {
      // The same damage over small splits ends the same way.
      const DecodeOutcome chunked = DecodeInChunks(stream, {1, 3, 7}, {5, 1000}, cap);
      // Past the cap, each run stops after its own last chunk, at up to 64 KiB or 1000 bytes a
      // call, so status and output size are comparable only below it.
      if (whole.output.size() <= cap) {
        EXPECT_EQ(chunked.status, whole.status) << "round " << round;
        EXPECT_TRUE(chunked.output == whole.output) << "round " << round;
      }
    }
  }
  // Most flips only change literals (the entry's CRC catches those); some break the code.
  EXPECT_GT(dataErrors, 0);
  // At least one round must not end with the original output; otherwise the flips would have
  // tested nothing.
  EXPECT_LT(unharmed, 200);
}

TEST(Deflate64Damaged, CutShortRealStreamGivesAPrefixAndWaits) {
  const Bytes original = MixedStream();
  const DecodeOutcome full = DecodeWhole(original);
  ASSERT_EQ(full.status, Status::StreamEnd);
  std::mt19937 random(4242);
  // The fixed cuts cover empty input, the first bytes, the middle and a single missing byte. The
  // random ones are below the full size too, so no cut is the whole stream.
  std::vector<size_t> cuts = {0, 1, 2, original.size() / 2, original.size() - 1};
  for (int i = 0; i < 40; ++i) cuts.push_back(random() % original.size());
  for (size_t cut : cuts) {
    const Bytes stream(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(cut));
    const DecodeOutcome outcome = DecodeWhole(stream);
    EXPECT_EQ(outcome.status, Status::Ok) << "cut at " << cut;
    EXPECT_TRUE(outcome.stalled) << "cut at " << cut;
    EXPECT_LE(outcome.output.size(), full.output.size());
    // Compares over the length of the cut stream's output, so what was delivered must be a prefix
    // of the full output.
    EXPECT_TRUE(std::equal(outcome.output.begin(), outcome.output.end(), full.output.begin()))
        << "cut at " << cut;
  }
}

}  // namespace
}  // namespace deflate64_test
