// The Deflate and Deflate64 stream decoder: a state machine over blocks (stored, fixed Huffman,
// dynamic Huffman) that decodes into its own window buffer and hands that out to the caller's
// buffer. The two formats share it all but for three symbols and the window's reach.
//
// Decoded bytes are appended to `window` at `pos`; the caller receives [readPos, pos). Once all
// of it is delivered and the free room at the end runs short, the last 64 KiB (all that a
// match may reach back to) slide to the front. Huffman symbols are decoded by table lookup.
// While at least kFastInput input bytes and kFastRoom bytes of room remain, a fast loop decodes
// without checking either; near the ends, a careful path decodes one step at a time and may stop
// anywhere, keeping its place in the state so that any split of input and output works.
#include "zip/decode/deflate_stream_decoder.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "zip/decode/deflate_tables.hpp"

namespace zip {
namespace {

using namespace deflate64;

// ---- Decode-table building ----------------------------------------------------------------

// Deflate (method 8) reads the same alphabets but for two symbols: length code 285 stands for
// 258 with no extra bits, and distance codes 30 and 31 are invalid.
enum class Alphabet { LitLen, Distance, CodeLength, DeflateLitLen, DeflateDistance };

// What a set of code lengths turned out to be.
enum class CodeShape {
  Complete,  // every bit pattern is a code
  Single,    // one code of one bit: allowed for literal/length and distance codes
  Empty,     // no codes at all: allowed for distance codes (a block of literals only)
  Bad,       // over-subscribed, or incomplete in any other way
};

// Entry for table slots that no code reaches; one bit proves them bad (they exist only in
// a Single or Empty table, whose single code, if any, has one bit).
constexpr uint32_t kUnusedEntry = InvalidEntry(1);

constexpr uint32_t SymbolEntry(Alphabet alphabet, unsigned symbol, unsigned bits) {
  switch (alphabet) {
    case Alphabet::LitLen:
      if (symbol < kEndOfBlock) return LiteralEntry(symbol, bits);
      if (symbol == kEndOfBlock) return EndOfBlockEntry(bits);
      if (symbol < kMaxDynamicLitLenCodes) {
        const BaseAndExtra code = kLengthCodes[symbol - kFirstLengthCode];
        return BaseEntry(code.base, bits, code.extraBits);
      }
      break;  // 286 and 287: codes of the fixed code that never stand for anything
    case Alphabet::Distance:
      if (symbol < kDistCodes) {
        const BaseAndExtra code = kDistanceCodes[symbol];
        return BaseEntry(code.base, bits, code.extraBits);
      }
      break;
    case Alphabet::CodeLength:
      return LiteralEntry(symbol, bits);
    case Alphabet::DeflateLitLen:
      if (symbol == kMaxDynamicLitLenCodes - 1) return BaseEntry(kDeflateMaxMatch, bits, 0);
      return SymbolEntry(Alphabet::LitLen, symbol, bits);
    case Alphabet::DeflateDistance:
      if (symbol < kDeflateDistCodes) return SymbolEntry(Alphabet::Distance, symbol, bits);
      break;
  }
  return InvalidEntry(bits);
}

// The entry of each symbol of each alphabet for a code of no bits: the entry for a code of
// `bits` bits is this plus bits in the code and the total fields (see WithCodeBits).
struct EntryTemplates {
  std::array<std::array<uint32_t, kLitLenCodes>, 5> of{};
  constexpr EntryTemplates() {
    for (unsigned alphabet = 0; alphabet < of.size(); ++alphabet) {
      for (unsigned symbol = 0; symbol < kLitLenCodes; ++symbol) {
        of[alphabet][symbol] = SymbolEntry(static_cast<Alphabet>(alphabet), symbol, 0);
      }
    }
  }
};
constexpr EntryTemplates kEntryTemplates;

constexpr uint32_t WithCodeBits(uint32_t entryTemplate, unsigned bits) {
  return entryTemplate + bits * 0x101u;
}
static_assert(WithCodeBits(SymbolEntry(Alphabet::LitLen, 285, 0), 15) ==
              SymbolEntry(Alphabet::LitLen, 285, 15));
static_assert(WithCodeBits(SymbolEntry(Alphabet::Distance, 31, 0), 9) ==
              SymbolEntry(Alphabet::Distance, 31, 9));
static_assert(WithCodeBits(SymbolEntry(Alphabet::Distance, 40, 0), 5) == InvalidEntry(5));

// Codes are defined most significant bit first but arrive first bit lowest, so tables are
// indexed by the reversed code. Reversed a byte at a time: tables are rebuilt for every
// dynamic block, some hundreds of codes each.
struct ByteReversal {
  std::array<uint8_t, 256> reversed{};
  constexpr ByteReversal() {
    for (unsigned byte = 0; byte < 256; ++byte) {
      for (unsigned bit = 0; bit < 8; ++bit) {
        if (byte & (1u << bit)) reversed[byte] |= static_cast<uint8_t>(0x80u >> bit);
      }
    }
  }
};
constexpr ByteReversal kByteReversal;

constexpr unsigned ReverseBits(unsigned code, unsigned length) {
  static_assert(kMaxCodeBits <= 16);
  const unsigned reversed16 = unsigned{kByteReversal.reversed[code & 0xFF]} << 8 |
                              kByteReversal.reversed[(code >> 8) & 0xFF];
  return reversed16 >> (16 - length);
}

// Builds the decode table of the canonical Huffman code whose code lengths (0 = symbol unused,
// at most kMaxCodeBits) are lengths[0..count). Fills `table` unless the shape is Bad.
template <unsigned PrimaryBits, size_t N>
constexpr CodeShape BuildTable(const uint8_t* lengths, unsigned count, Alphabet alphabet,
                               std::array<uint32_t, N>& table) {
  static_assert(N >= (size_t{1} << PrimaryBits));
  constexpr unsigned kPrimarySize = 1u << PrimaryBits;
  if (count > kLitLenCodes) return CodeShape::Bad;

  // Counted in two halves: neighbours mostly share a length, and one counter would make each
  // increment wait for the one before.
  std::array<unsigned, kMaxCodeBits + 1> lengthCount{}, oddCount{};
  unsigned symbol = 0;
  for (; symbol + 1 < count; symbol += 2) {
    ++lengthCount[lengths[symbol]];
    ++oddCount[lengths[symbol + 1]];
  }
  if (symbol < count) ++lengthCount[lengths[symbol]];
  for (unsigned bits = 1; bits <= kMaxCodeBits; ++bits) lengthCount[bits] += oddCount[bits];
  lengthCount[0] = 0;

  // Kraft sum, counted in patterns left over at each length.
  int left = 1;
  unsigned maxBits = 0;
  for (unsigned bits = 1; bits <= kMaxCodeBits; ++bits) {
    left = 2 * left - static_cast<int>(lengthCount[bits]);
    if (left < 0) return CodeShape::Bad;
    if (lengthCount[bits] != 0) maxBits = bits;
  }
  const CodeShape shape = left == 0      ? CodeShape::Complete
                          : maxBits == 0 ? CodeShape::Empty
                          : maxBits == 1 ? CodeShape::Single
                                         : CodeShape::Bad;
  if (shape == CodeShape::Bad) return shape;

  // The symbols by code length, in symbol order within a length: the order of their canonical
  // codes, which within each length count up from where the shorter ones left off.
  std::array<unsigned, kMaxCodeBits + 1> nextSorted{};
  for (unsigned bits = 1; bits < kMaxCodeBits; ++bits)
    nextSorted[bits + 1] = nextSorted[bits] + lengthCount[bits];
  std::array<uint16_t, kLitLenCodes> sorted{};
  for (unsigned s = 0; s < count; ++s) {
    if (lengths[s] != 0) sorted[nextSorted[lengths[s]]++] = static_cast<uint16_t>(s);
  }
  const uint32_t* const templates = kEntryTemplates.of[static_cast<unsigned>(alphabet)].data();

  // Primary codes, shortest first, in a table that doubles with each length: a code of `bits`
  // bits fills every slot whose low `bits` bits are its reversed code, so a table complete for
  // the codes up to bits - 1, copied above itself, is that for 2^bits slots, into which the
  // codes of `bits` bits then go one slot each. Slots that no code reaches (only in a Single
  // or Empty table) keep the first slot's kUnusedEntry.
  table[0] = kUnusedEntry;
  unsigned code = 0;
  size_t next = 0;  // in `sorted`
  for (unsigned bits = 1; bits <= PrimaryBits; ++bits) {
    const unsigned half = 1u << (bits - 1);
    for (unsigned slot = 0; slot < half; ++slot) table[half + slot] = table[slot];
    for (unsigned n = lengthCount[bits]; n != 0; --n, ++code) {
      table[ReverseBits(code, bits)] = WithCodeBits(templates[sorted[next++]], bits);
    }
    code <<= 1;
  }

  // Longer codes continue in subtables below their primary bits. Those that share primary bits
  // follow each other in canonical order, the longest last: a subtable is as deep as its last.
  std::array<uint8_t, kPrimarySize> subtableBits{};
  {
    unsigned longCode = code;
    for (unsigned bits = PrimaryBits + 1; bits <= maxBits; ++bits) {
      for (unsigned n = lengthCount[bits]; n != 0; --n, ++longCode) {
        subtableBits[ReverseBits(longCode, bits) & (kPrimarySize - 1)] =
            static_cast<uint8_t>(bits - PrimaryBits);
      }
      longCode <<= 1;
    }
  }
  size_t nextSubtable = kPrimarySize;
  for (unsigned bits = PrimaryBits + 1; bits <= maxBits; ++bits) {
    for (unsigned n = lengthCount[bits]; n != 0; --n, ++code) {
      const unsigned reversed = ReverseBits(code, bits);
      const unsigned slot = reversed & (kPrimarySize - 1);
      if (!IsSubtable(table[slot])) {  // the first code through this slot
        const size_t size = size_t{1} << subtableBits[slot];
        // Cannot fail for a complete code (see MaxTableEntries); checked all the same.
        if (nextSubtable + size > N) return CodeShape::Bad;
        table[slot] = SubtableEntry(static_cast<uint32_t>(nextSubtable), subtableBits[slot]);
        nextSubtable += size;
      }
      const uint32_t pointer = table[slot];
      const unsigned start = EntryValue(pointer);
      const unsigned size = 1u << EntryCodeBits(pointer);
      const uint32_t entry = WithCodeBits(templates[sorted[next++]], bits);
      for (unsigned index = reversed >> PrimaryBits; index < size;
           index += 1u << (bits - PrimaryBits)) {
        table[start + index] = entry;
      }
    }
    code <<= 1;
  }
  return shape;
}

// The fixed code of block type 1, built at compile time.
struct FixedTables {
  std::array<uint32_t, size_t{1} << kLitLenTableBits> litLen{};
  std::array<uint32_t, size_t{1} << kDistTableBits> distance{};
  bool complete = false;
};

constexpr FixedTables MakeFixedTables(Alphabet litLenAlphabet, Alphabet distAlphabet) {
  std::array<uint8_t, kLitLenCodes> litLenLengths{};
  for (unsigned symbol = 0; symbol < kLitLenCodes; ++symbol) {
    litLenLengths[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
  }
  std::array<uint8_t, kDistCodes> distLengths{};
  for (uint8_t& length : distLengths) length = 5;
  FixedTables tables;
  tables.complete = BuildTable<kLitLenTableBits>(litLenLengths.data(), kLitLenCodes, litLenAlphabet,
                                                 tables.litLen) == CodeShape::Complete &&
                    BuildTable<kDistTableBits>(distLengths.data(), kDistCodes, distAlphabet,
                                               tables.distance) == CodeShape::Complete;
  return tables;
}
constexpr FixedTables kFixed = MakeFixedTables(Alphabet::LitLen, Alphabet::Distance);
constexpr FixedTables kFixedDeflate =
    MakeFixedTables(Alphabet::DeflateLitLen, Alphabet::DeflateDistance);
static_assert(kFixed.complete && kFixedDeflate.complete,
              "the fixed code is complete and needs no subtables");

// Looks up the entry for the next input bits, following a subtable pointer.
// The helpers of the fast loop are marked always_inline: the shipped program is built for size,
// and there the compiler would call them, with the bit reader in memory, at half the speed.
template <unsigned PrimaryBits>
[[gnu::always_inline]] inline uint32_t Lookup(const uint32_t* table, uint64_t bits) {
  uint32_t entry = table[bits & ((1u << PrimaryBits) - 1)];
  if (IsSubtable(entry)) {
    entry = table[EntryValue(entry) + ((bits >> PrimaryBits) & ((1u << EntryCodeBits(entry)) - 1))];
  }
  return entry;
}

// ---- Bit reader ---------------------------------------------------------------------------

// One unaligned load; the bit order needs the bytes in little-endian order.
[[gnu::always_inline]] inline uint64_t LoadLittleEndian64(const uint8_t* p) {
  uint64_t value;
  std::memcpy(&value, p, sizeof value);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  value = __builtin_bswap64(value);
#endif
  return value;
}

// The input bits, first bit lowest, through a 64-bit buffer. `bits` holds `count` unread bits
// at its low end. Above them it may hold copies of the input bytes at `next` (RefillFast loads
// a whole word), which later refills OR in again unchanged; nothing else may sit there.
struct BitReader {
  const uint8_t* begin;  // this call's input
  const uint8_t* next;
  const uint8_t* end;
  uint64_t bits;
  unsigned count;

  [[gnu::always_inline]] size_t Available() const { return static_cast<size_t>(end - next); }
  // Tops the buffer up to at least 56 bits. Needs 8 readable bytes at `next`.
  [[gnu::always_inline]] void RefillFast() {
    bits |= LoadLittleEndian64(next) << count;
    next += (63 - count) >> 3;
    count |= 56;
  }
  // Tops the buffer up, byte by byte, to more than 56 bits or as far as the input goes.
  void Refill() {
    while (count <= 56 && next != end) {
      bits |= uint64_t{*next++} << count;
      count += 8;
    }
  }
  bool Have(unsigned n) const { return count >= n; }
  // The next n bits (n <= 32), not consumed. Bits past `count` are meaningless.
  uint32_t Peek(unsigned n) const { return static_cast<uint32_t>(bits & ((uint64_t{1} << n) - 1)); }
  // Consumes n bits; n <= count.
  [[gnu::always_inline]] void Drop(unsigned n) {
    bits >>= n;
    count -= n;
  }
  uint32_t Take(unsigned n) {
    const uint32_t value = Peek(n);
    Drop(n);
    return value;
  }
  // Consumes the symbol of a table entry, its code and extra bits in one shift, and returns the
  // value of the extra bits. Needs EntryTotalBits(entry) <= count.
  [[gnu::always_inline]] uint32_t TakeSymbol(uint32_t entry) {
    const unsigned total = EntryTotalBits(entry);
    const uint32_t extra =
        static_cast<uint32_t>((bits & ((uint64_t{1} << total) - 1)) >> EntryCodeBits(entry));
    Drop(total);
    return extra;
  }
  // The value of the extra bits of a table entry's symbol, from the bits before it was consumed.
  [[gnu::always_inline]] static uint32_t ExtraBitsOf(uint64_t before, uint32_t entry) {
    return static_cast<uint32_t>((before & ((uint64_t{1} << EntryTotalBits(entry)) - 1)) >>
                                 EntryCodeBits(entry));
  }
  // Skips to the next byte boundary of the input.
  void DropToByte() { Drop(count & 7); }
  // The buffer with only its `count` bits, for keeping between calls.
  uint64_t CleanBits() const { return count == 0 ? 0 : bits & (~uint64_t{0} >> (64 - count)); }
};

// ---- Window -------------------------------------------------------------------------------

constexpr size_t kBufferSize = 4 * kWindowSize;  // history plus room for decoding ahead
constexpr size_t kFastRoom = kMaxMatch + 64;     // room the fast loop needs: literals and a match
constexpr size_t kPadding = 64;  // the fast copy may write up to 15 bytes past a match
// Input the fast loop needs for one step: it refills up to four times, each loading 8 bytes,
// moving on at most 18 bytes in all and reading no more than 22.
constexpr size_t kFastInput = 32;
// Bits of the longest distance symbol: a 15-bit code and 14 extra bits.
constexpr unsigned kMaxDistanceBits = kMaxCodeBits + kDistanceCodes[kDistCodes - 1].extraBits;
static_assert(kBufferSize - kWindowSize >= kFastRoom, "a slide must make room for the fast loop");

// Copies 8 bytes through a register; the source may lie up to 8 bytes before the target.
// (A plain memcpy of 16 bytes becomes `rep movs` in a 32-bit build for size, many times slower.)
[[gnu::always_inline]] inline void Copy8(uint8_t* dst, const uint8_t* src) {
  uint64_t word;
  std::memcpy(&word, src, sizeof word);
  std::memcpy(dst, &word, sizeof word);
}

// Copies a match of `length` bytes from `distance` back, for the fast loop: may overwrite up to
// 15 bytes after the match. Word copies are exact as long as each reads only bytes already
// written, that is while a word is no wider than the distance.
[[gnu::always_inline]] inline void CopyMatchFast(uint8_t* dst, size_t distance, size_t length) {
  const uint8_t* src = dst - distance;
  uint8_t* const end = dst + length;
  if (distance >= 8) {
    // Most matches are short: the first 16 bytes without a test.
    Copy8(dst, src);
    Copy8(dst + 8, src + 8);
    dst += 16;
    src += 16;
    while (dst < end) {
      Copy8(dst, src);
      Copy8(dst + 8, src + 8);
      dst += 16;
      src += 16;
    }
  } else if (distance == 1) {
    const uint64_t pattern = *src * uint64_t{0x0101010101010101};
    do {
      std::memcpy(dst, &pattern, 8);
      dst += 8;
    } while (dst < end);
  } else {
    // Distances 2..7: each word copy gets `distance` bytes right (the rest of the word it reads
    // is not written yet), and the next one starts where those end, reading the word just stored.
    do {
      Copy8(dst, src);
      dst += distance;
      src += distance;
    } while (dst < end);
  }
}

// ---- Decoder state ------------------------------------------------------------------------

// Where the decoder stands in the stream. Transitions:
//   BlockHeader -> StoredHeader -> StoredCopy -> end of block
//   BlockHeader -> Codes                                          (fixed code)
//   BlockHeader -> TableSizes -> CodeLenLengths -> CodeLengths -> Codes
//   Codes -> Distance -> Copy -> Codes;  Codes -> end of block
//   end of block -> BlockHeader, or Done after the final block;  any -> Bad on damaged data
enum class Mode {
  BlockHeader,     // next: BFINAL and BTYPE (3 bits)
  StoredHeader,    // next: skip to a byte boundary, LEN and NLEN (32 bits)
  StoredCopy,      // copying `storedLeft` bytes of a stored block
  TableSizes,      // next: HLIT, HDIST, HCLEN (14 bits)
  CodeLenLengths,  // reading 3-bit lengths of the code-length code, `lengthsRead` so far
  CodeLengths,     // reading the literal/length and distance code lengths, `lengthsRead` so far
  Codes,           // in a Huffman block, next: a literal/length code
  Distance,        // a length is known (`matchLeft`), next: its distance code
  Copy,            // copying the rest of a match, `matchLeft` bytes from `matchDistance` back
  Done,            // the final block has ended
  Bad,             // damaged data was found
};

// Why decoding into the window stopped.
enum class Stop {
  None,        // it did not: go on in the current mode
  NeedInput,   // all input is taken and the next step needs more
  WindowFull,  // the room at the end of the window is used up (or too short for the fast loop)
  Done,        // the final block has ended
  BadData,     // damaged data
};

}  // namespace

struct DeflateStreamDecoder::State {
  explicit State(Format f)
      : deflate(f == Format::Deflate),
        fixed(deflate ? kFixedDeflate : kFixed),
        litLenAlphabet(deflate ? Alphabet::DeflateLitLen : Alphabet::LitLen),
        distAlphabet(deflate ? Alphabet::DeflateDistance : Alphabet::Distance) {}
  const bool deflate;  // method 8 rather than 9
  const FixedTables& fixed;
  const Alphabet litLenAlphabet, distAlphabet;

  Mode mode = Mode::BlockHeader;
  bool finalBlock = false;
  uint64_t bits = 0;
  unsigned bitCount = 0;

  uint32_t storedLeft = 0;
  uint32_t matchLeft = 0;
  uint32_t matchDistance = 0;

  unsigned litLenCount = 0;
  unsigned distCount = 0;
  unsigned codeLenCount = 0;
  unsigned lengthsRead = 0;
  std::array<uint8_t, kCodeLenCodes> codeLenLengths{};
  std::array<uint8_t, kMaxDynamicLitLenCodes + kDistCodes> lengths{};
  // Tables and window are left uninitialised: a decoder is made for every entry, and neither
  // is read before it is written (BuildTable fills every slot a code can reach).
  std::array<uint32_t, kCodeLenTableSize> codeLenTable;
  std::array<uint32_t, kLitLenTableSize> litLenTable;
  std::array<uint32_t, kDistTableSize> distTable;
  const uint32_t* litLen = nullptr;  // tables of the current block
  const uint32_t* distance = nullptr;

  const char* reason = nullptr;  // why the data is damaged, once it is

  size_t pos = 0;      // end of the decoded bytes in `window`
  size_t readPos = 0;  // end of the bytes already handed out
  std::array<uint8_t, kBufferSize + kPadding> window;

  Stop Bad(const char* why) {
    reason = why;
    return Stop::BadData;
  }
  Stop Inflate(BitReader& in);
  // Kept out of line: the hot loop gets the registers to itself.
  [[gnu::noinline]] Stop FastLoop(BitReader& in);
  Stop ReadCodeLengths(BitReader& in);
  Stop EndBlock(BitReader& in);
  bool Check(BitReader& in);
  bool CheckCodes(BitReader& in);
  size_t Flush(uint8_t* out, size_t outLen);
  void Slide();
};

// After the end of a block. At the end of the stream, whole bytes still in the bit buffer
// go back to this call's input.
Stop DeflateStreamDecoder::State::EndBlock(BitReader& in) {
  if (!finalBlock) {
    mode = Mode::BlockHeader;
    return Stop::None;
  }
  mode = Mode::Done;
  const size_t spare = std::min<size_t>(in.count / 8, static_cast<size_t>(in.next - in.begin));
  in.next -= spare;
  in.count -= static_cast<unsigned>(8 * spare);
  return Stop::Done;
}

// Decodes literal/length and distance codes without checking input or room, while at least
// kFastInput bytes and kFastRoom bytes of room remain.
//
// Each symbol's bits are consumed as soon as its entry is loaded, before its kind is known, so
// that the next lookup waits only for the load and one shift; `saved` keeps the bits from before
// it for the extra bits of a length or distance. Literals of the primary table take at most
// kLitLenTableBits each, which bounds what a run of them may use of the refilled buffer.
Stop DeflateStreamDecoder::State::FastLoop(BitReader& reader) {
  BitReader in = reader;  // a local copy stays in registers
  uint8_t* const base = window.data();
  uint8_t* out = base + pos;
  uint8_t* const outLimit = base + kBufferSize - kFastRoom;
  const uint8_t* const inLimit = in.end - kFastInput;  // called with at least kFastInput bytes
  const uint32_t* const litLenCodes = litLen;
  const uint32_t* const distCodes = distance;
  Stop stop = Stop::None;

  constexpr uint32_t kPrimaryMask = (1u << kLitLenTableBits) - 1;
  constexpr unsigned kPrimaryLengthBits = kLitLenTableBits + kLengthCodes[28].extraBits;
  static_assert(3 * kLitLenTableBits + kPrimaryLengthBits <= 56,
                "three primary literals and a primary length symbol fit one refill");
  static_assert(
      2 * kLitLenTableBits + kPrimaryLengthBits + kDistTableBits <= 56,
      "two primary literals, a primary length symbol and a distance's primary bits fit one refill");

  // `entry` is always the primary entry for the low bits, looked up as soon as they are known,
  // so that the table load overlaps the work on the symbol before it.
  in.RefillFast();
  uint32_t entry = litLenCodes[in.bits & kPrimaryMask];
  while (out <= outLimit && in.next <= inLimit) {
    in.RefillFast();  // at least 56 bits
    uint64_t saved = in.bits;
    in.Drop(EntryTotalBits(entry));  // a subtable pointer takes nothing
    if (IsLiteral(entry)) {
      // A literal is mostly followed by another: decode its successors here, not at the top.
      uint32_t literal = entry;
      entry = litLenCodes[in.bits & kPrimaryMask];  // at least 46 bits left
      saved = in.bits;
      in.Drop(EntryTotalBits(entry));
      *out++ = static_cast<uint8_t>(EntryValue(literal));
      if (IsLiteral(entry)) {
        literal = entry;
        entry = litLenCodes[in.bits & kPrimaryMask];  // at least 36 bits left
        saved = in.bits;
        in.Drop(EntryTotalBits(entry));
        *out++ = static_cast<uint8_t>(EntryValue(literal));
        if (IsLiteral(entry)) {
          literal = entry;
          entry = litLenCodes[in.bits & kPrimaryMask];  // at least 26 bits left
          saved = in.bits;
          in.Drop(EntryTotalBits(entry));
          *out++ = static_cast<uint8_t>(EntryValue(literal));
          if (IsLiteral(entry)) {
            literal = entry;
            entry = litLenCodes[in.bits & kPrimaryMask];  // at least 16 bits left
            *out++ = static_cast<uint8_t>(EntryValue(literal));
            continue;
          }
          in.RefillFast();  // a length after three literals may have used up the buffer
        }
      }
    }
    // `entry` is consumed and is no primary literal.
    if (__builtin_expect(IsSubtable(entry), 0)) {
      in.RefillFast();  // rare, and a long length symbol may need it
      entry = litLenCodes[EntryValue(entry) +
                          ((in.bits >> kLitLenTableBits) & ((1u << EntryCodeBits(entry)) - 1))];
      saved = in.bits;
      in.Drop(EntryTotalBits(entry));
      if (IsLiteral(entry)) {
        *out++ = static_cast<uint8_t>(EntryValue(entry));
        entry = litLenCodes[in.bits & kPrimaryMask];  // at least 41 bits left
        continue;
      }
    }
    if (IsBase(entry)) {
      const unsigned length = EntryValue(entry) + BitReader::ExtraBitsOf(saved, entry);
      // The distance's primary entry is loaded at once (its bits are there); then a distance
      // code with its extra bits, and after it the primary bits of the next code, looked up
      // before the copy: mostly still there, and the refill would lengthen the chain of steps
      // that each wait for the bit buffer.
      uint32_t distEntry = distCodes[in.bits & ((1u << kDistTableBits) - 1)];  // 10 bits left
      if (in.count < kMaxDistanceBits + kLitLenTableBits) in.RefillFast();
      if (__builtin_expect(!IsBase(distEntry), 0)) {
        if (IsSubtable(distEntry)) {
          distEntry = distCodes[EntryValue(distEntry) + ((in.bits >> kDistTableBits) &
                                                         ((1u << EntryCodeBits(distEntry)) - 1))];
        }
        if (!IsBase(distEntry)) {
          stop = Bad("invalid distance code");
          break;
        }
      }
      const size_t dist = EntryValue(distEntry) + in.TakeSymbol(distEntry);
      if (__builtin_expect(dist > static_cast<size_t>(out - base), 0)) {
        stop = Bad("invalid distance too far back");
        break;
      }
      entry = litLenCodes[in.bits & kPrimaryMask];  // at least its primary bits are left
      CopyMatchFast(out, dist, length);
      out += length;
      continue;
    }
    if (IsEndOfBlock(entry)) {
      stop = EndBlock(in);
      break;
    }
    stop = Bad("invalid literal/length code");
    break;
  }
  pos = static_cast<size_t>(out - base);
  reader = in;
  return stop;
}

// Reads the code lengths of a dynamic block and builds its tables.
Stop DeflateStreamDecoder::State::ReadCodeLengths(BitReader& in) {
  const unsigned total = litLenCount + distCount;
  while (lengthsRead < total) {
    in.Refill();
    const uint32_t entry = codeLenTable[in.Peek(kCodeLenTableBits)];
    if (!IsLiteral(entry))
      return in.Have(EntryCodeBits(entry)) ? Bad("invalid code lengths set") : Stop::NeedInput;
    const unsigned symbol = EntryValue(entry);
    const unsigned extraBits = symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0;
    if (!in.Have(EntryCodeBits(entry) + extraBits)) return Stop::NeedInput;
    in.Drop(EntryCodeBits(entry));
    if (symbol < 16) {
      lengths[lengthsRead++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t fill = 0;
    unsigned repeat = 0;
    if (symbol == 16) {
      if (lengthsRead == 0) return Bad("invalid bit length repeat");  // nothing to repeat
      fill = lengths[lengthsRead - 1];
      repeat = 3 + in.Take(2);
    } else if (symbol == 17) {
      repeat = 3 + in.Take(3);
    } else {
      repeat = 11 + in.Take(7);
    }
    if (repeat > total - lengthsRead)
      return Bad("invalid bit length repeat");  // past the last code
    std::fill_n(lengths.begin() + lengthsRead, repeat, fill);
    lengthsRead += repeat;
  }

  if (lengths[kEndOfBlock] == 0) return Bad("invalid code -- missing end-of-block");
  const CodeShape litLenShape =
      BuildTable<kLitLenTableBits>(lengths.data(), litLenCount, litLenAlphabet, litLenTable);
  const CodeShape distShape =
      BuildTable<kDistTableBits>(lengths.data() + litLenCount, distCount, distAlphabet, distTable);
  if (litLenShape == CodeShape::Bad) return Bad("invalid literal/lengths set");
  if (distShape == CodeShape::Bad) return Bad("invalid distances set");
  litLen = litLenTable.data();
  distance = distTable.data();
  mode = Mode::Codes;
  return Stop::None;
}

// Decodes into the window until input runs out, the room does, the stream ends or bad data
// shows up.
Stop DeflateStreamDecoder::State::Inflate(BitReader& in) {
  for (;;) {
    switch (mode) {
      case Mode::BlockHeader: {
        in.Refill();
        if (!in.Have(3)) return Stop::NeedInput;
        finalBlock = in.Take(1) != 0;
        switch (in.Take(2)) {
          case 0:
            mode = Mode::StoredHeader;
            break;
          case 1:
            litLen = fixed.litLen.data();
            distance = fixed.distance.data();
            mode = Mode::Codes;
            break;
          case 2:
            mode = Mode::TableSizes;
            break;
          default:
            return Bad("invalid block type");  // type 3 is reserved
        }
        break;
      }

      case Mode::StoredHeader: {
        in.DropToByte();
        in.Refill();
        if (!in.Have(32)) return Stop::NeedInput;
        const uint32_t length = in.Take(16);
        const uint32_t complement = in.Take(16);
        if (length != (~complement & 0xFFFF)) return Bad("invalid stored block lengths");
        storedLeft = length;
        mode = Mode::StoredCopy;
        break;
      }

      case Mode::StoredCopy: {
        while (storedLeft != 0) {
          const size_t room = kBufferSize - pos;
          if (room == 0) return Stop::WindowFull;
          if (in.Have(8)) {  // whole bytes still in the bit buffer come first
            window[pos++] = static_cast<uint8_t>(in.Take(8));
            --storedLeft;
            continue;
          }
          if (in.Available() == 0) return Stop::NeedInput;
          in.bits = 0;  // the buffer is empty; drop its copies of the bytes about to be taken
          const size_t n = std::min({size_t{storedLeft}, room, in.Available()});
          std::memcpy(window.data() + pos, in.next, n);
          pos += n;
          in.next += n;
          storedLeft -= static_cast<uint32_t>(n);
        }
        const Stop stop = EndBlock(in);
        if (stop != Stop::None) return stop;
        break;
      }

      case Mode::TableSizes: {
        in.Refill();
        if (!in.Have(14)) return Stop::NeedInput;
        litLenCount = 257 + in.Take(5);
        distCount = 1 + in.Take(5);
        codeLenCount = 4 + in.Take(4);
        if (litLenCount > kMaxDynamicLitLenCodes) return Bad("too many length or distance symbols");
        if (deflate && distCount > kDeflateDistCodes)
          return Bad("too many length or distance symbols");
        codeLenLengths.fill(0);
        lengthsRead = 0;
        mode = Mode::CodeLenLengths;
        break;
      }

      case Mode::CodeLenLengths: {
        while (lengthsRead < codeLenCount) {
          in.Refill();
          if (!in.Have(3)) return Stop::NeedInput;
          codeLenLengths[kCodeLenOrder[lengthsRead++]] = static_cast<uint8_t>(in.Take(3));
        }
        if (BuildTable<kCodeLenTableBits>(codeLenLengths.data(), kCodeLenCodes,
                                          Alphabet::CodeLength,
                                          codeLenTable) != CodeShape::Complete) {
          return Bad("invalid code lengths set");
        }
        lengthsRead = 0;
        mode = Mode::CodeLengths;
        break;
      }

      case Mode::CodeLengths: {
        const Stop stop = ReadCodeLengths(in);
        if (stop != Stop::None) return stop;
        break;
      }

      case Mode::Codes: {
        if (in.Available() >= kFastInput) {
          if (kBufferSize - pos < kFastRoom) return Stop::WindowFull;  // slide, then go fast
          const Stop stop = FastLoop(in);
          if (stop != Stop::None) return stop;
          break;
        }
        if (pos == kBufferSize) return Stop::WindowFull;
        in.Refill();
        const uint32_t entry = Lookup<kLitLenTableBits>(litLen, in.bits);
        if (!in.Have(EntryCodeBits(entry))) return Stop::NeedInput;
        if (IsLiteral(entry)) {
          in.Drop(EntryTotalBits(entry));
          window[pos++] = static_cast<uint8_t>(EntryValue(entry));
        } else if (IsBase(entry)) {
          if (!in.Have(EntryTotalBits(entry))) return Stop::NeedInput;
          matchLeft = EntryValue(entry) + in.TakeSymbol(entry);
          mode = Mode::Distance;
        } else if (IsEndOfBlock(entry)) {
          in.Drop(EntryTotalBits(entry));
          const Stop stop = EndBlock(in);
          if (stop != Stop::None) return stop;
        } else {
          return Bad("invalid literal/length code");
        }
        break;
      }

      case Mode::Distance: {
        in.Refill();
        const uint32_t entry = Lookup<kDistTableBits>(distance, in.bits);
        if (!in.Have(EntryCodeBits(entry))) return Stop::NeedInput;
        if (!IsBase(entry)) return Bad("invalid distance code");
        if (!in.Have(EntryTotalBits(entry))) return Stop::NeedInput;
        matchDistance = EntryValue(entry) + in.TakeSymbol(entry);
        if (matchDistance > pos) return Bad("invalid distance too far back");
        mode = Mode::Copy;
        break;
      }

      case Mode::Copy: {
        const size_t n = std::min<size_t>(matchLeft, kBufferSize - pos);
        if (n == 0) return Stop::WindowFull;
        uint8_t* dst = window.data() + pos;
        const uint8_t* src = dst - matchDistance;
        for (size_t i = 0; i < n; ++i) dst[i] = src[i];  // byte by byte: the ranges may overlap
        pos += n;
        matchLeft -= static_cast<uint32_t>(n);
        if (matchLeft == 0) mode = Mode::Codes;
        break;
      }

      case Mode::Done:
        return Stop::Done;
      case Mode::Bad:
        return Stop::BadData;
    }
  }
}

// The walk of Accepts: every block's header and every symbol, each refused as the decoder
// would refuse it, but nothing decoded into the window.
bool DeflateStreamDecoder::State::Check(BitReader& in) {
  for (;;) {
    in.Refill();
    if (!in.Have(3)) return false;
    finalBlock = in.Take(1) != 0;
    const uint32_t type = in.Take(2);
    if (type == 0) {
      in.DropToByte();
      in.Refill();
      if (!in.Have(32)) return false;
      const uint32_t length = in.Take(16);
      if (length != (~in.Take(16) & 0xFFFF)) return false;
      // What is left of the buffer's bytes comes first, then the rest straight from the input.
      const unsigned buffered = std::min(in.count / 8, length);
      in.Drop(8 * buffered);
      const size_t rest = length - buffered;
      if (rest > in.Available()) return false;
      if (rest != 0) {
        in.bits = 0;
        in.count = 0;
        in.next += rest;
      }
    } else if (type == 1) {
      litLen = fixed.litLen.data();
      distance = fixed.distance.data();
      if (!CheckCodes(in)) return false;
    } else if (type == 2) {
      in.Refill();
      if (!in.Have(14)) return false;
      litLenCount = 257 + in.Take(5);
      distCount = 1 + in.Take(5);
      codeLenCount = 4 + in.Take(4);
      if (litLenCount > kMaxDynamicLitLenCodes) return false;
      if (deflate && distCount > kDeflateDistCodes) return false;
      codeLenLengths.fill(0);
      for (unsigned i = 0; i < codeLenCount; ++i) {
        in.Refill();
        if (!in.Have(3)) return false;
        codeLenLengths[kCodeLenOrder[i]] = static_cast<uint8_t>(in.Take(3));
      }
      if (BuildTable<kCodeLenTableBits>(codeLenLengths.data(), kCodeLenCodes, Alphabet::CodeLength,
                                        codeLenTable) != CodeShape::Complete)
        return false;
      lengthsRead = 0;
      if (ReadCodeLengths(in) != Stop::None) return false;
      if (!CheckCodes(in)) return false;
    } else {
      return false;
    }
    if (finalBlock) return true;
  }
}

// The symbols of one Huffman block, up to its end of block.
bool DeflateStreamDecoder::State::CheckCodes(BitReader& in) {
  const uint32_t* const litLenCodes = litLen;
  const uint32_t* const distCodes = distance;
  for (;;) {
    if (in.Available() >= 8) {
      in.RefillFast();
    } else {
      in.Refill();
    }
    const uint32_t entry = Lookup<kLitLenTableBits>(litLenCodes, in.bits);
    if (!in.Have(EntryTotalBits(entry))) return false;
    in.Drop(EntryTotalBits(entry));
    if (IsLiteral(entry)) continue;
    if (IsBase(entry)) {
      if (in.count < kMaxDistanceBits && in.Available() >= 8)
        in.RefillFast();  // after a long Deflate64 length
      const uint32_t distEntry = Lookup<kDistTableBits>(distCodes, in.bits);
      if (!IsBase(distEntry) || !in.Have(EntryTotalBits(distEntry))) return false;
      in.Drop(EntryTotalBits(distEntry));
      continue;
    }
    return IsEndOfBlock(entry);
  }
}

size_t DeflateStreamDecoder::State::Flush(uint8_t* out, size_t outLen) {
  const size_t n = std::min(pos - readPos, outLen);
  if (n == 0) return 0;
  std::memcpy(out, window.data() + readPos, n);
  readPos += n;
  return n;
}

// Keeps the last 64 KiB (all a match can reach) and moves them to the front. Only when all
// decoded bytes have been handed out.
void DeflateStreamDecoder::State::Slide() {
  const size_t keep = std::min(pos, kWindowSize);
  std::memmove(window.data(), window.data() + pos - keep, keep);
  pos = keep;
  readPos = keep;
}

// ---- Public interface ---------------------------------------------------------------------

DeflateStreamDecoder::DeflateStreamDecoder(Format format)
    : state_(std::make_unique<State>(format)) {}
DeflateStreamDecoder::~DeflateStreamDecoder() = default;
DeflateStreamDecoder::DeflateStreamDecoder(DeflateStreamDecoder&&) noexcept = default;
DeflateStreamDecoder& DeflateStreamDecoder::operator=(DeflateStreamDecoder&&) noexcept = default;

const char* DeflateStreamDecoder::Reason() const { return state_->reason; }

bool DeflateStreamDecoder::Accepts(const uint8_t* in, size_t inLen) {
  State& s = *state_;
  BitReader reader{in, in, in + inLen, 0, 0};
  const bool accepted = s.Check(reader);
  s.mode = Mode::Bad;  // the walk leaves nothing to decode on from
  s.reason = nullptr;
  return accepted;
}

DeflateStreamDecoder::Status DeflateStreamDecoder::Decode(const uint8_t* in, size_t inLen,
                                                          size_t& inUsed, uint8_t* out,
                                                          size_t outLen, size_t& outUsed) {
  inUsed = 0;
  outUsed = 0;
  State& s = *state_;
  BitReader reader{in, in, in + inLen, s.bits, s.bitCount};
  Status status = Status::Ok;
  // Bytes decoded before the end of the stream, or before damage, are all delivered first.
  for (;;) {
    outUsed += s.Flush(out + outUsed, outLen - outUsed);
    if (s.readPos != s.pos) break;  // the caller's buffer is full
    if (s.mode == Mode::Done) {
      status = Status::StreamEnd;
      break;
    }
    if (s.mode == Mode::Bad) {
      status = Status::DataError;
      break;
    }
    if (kBufferSize - s.pos < kFastRoom) s.Slide();
    const Stop stop = s.Inflate(reader);
    if (stop == Stop::BadData) s.mode = Mode::Bad;
    if (stop == Stop::NeedInput) {
      outUsed += s.Flush(out + outUsed, outLen - outUsed);
      break;
    }
  }
  s.bits = reader.CleanBits();
  s.bitCount = reader.count;
  inUsed = static_cast<size_t>(reader.next - in);
  return status;
}

}  // namespace zip
