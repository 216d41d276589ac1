// The constant data of the deflate bit-stream decoder, for Deflate64 (ZIP method 9) and plain
// Deflate (method 8): symbol bases and extra-bit counts, the layout
// of one decode-table entry, and the sizes of the decode tables, checked at compile time.
//
// Deflate64 is Deflate with a 64 KiB window. It differs in three places only: length code 285
// carries 16 extra bits over a base of 3 (lengths 3..65538, where Deflate has a plain 258), and
// distance codes 30 and 31 are in use (14 extra bits each), so distances reach 65536.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// The tables are laid out by hand, a row per group of codes.
// clang-format off
namespace zip::deflate64 {

constexpr unsigned kMaxCodeBits = 15;     // longest Huffman code of any alphabet
constexpr unsigned kMaxCodeLenBits = 7;   // longest code of the code-length alphabet
constexpr size_t kWindowSize = 65536;     // farthest distance a match may reach back
constexpr unsigned kMaxMatch = 65538;     // longest match: code 285 with all 16 extra bits set
constexpr unsigned kDeflateMaxMatch = 258;  // Deflate: code 285 is this length, no extra bits
constexpr unsigned kDeflateDistCodes = 30;  // Deflate: distance codes 30 and 31 are invalid

// Alphabet sizes. The literal/length alphabet has 288 codes in the fixed code, of which 286 and
// 287 are never valid; a dynamic block may declare at most 286.
constexpr unsigned kLitLenCodes = 288;
constexpr unsigned kMaxDynamicLitLenCodes = 286;
constexpr unsigned kDistCodes = 32;
constexpr unsigned kCodeLenCodes = 19;
constexpr unsigned kEndOfBlock = 256;
constexpr unsigned kFirstLengthCode = 257;

struct BaseAndExtra {
  uint16_t base;
  uint8_t extraBits;
};

// Length codes 257..285, indexed by code - 257.
constexpr std::array<BaseAndExtra, 29> kLengthCodes{{
    {3, 0},   {4, 0},   {5, 0},   {6, 0},   {7, 0},   {8, 0},   {9, 0},    {10, 0},
    {11, 1},  {13, 1},  {15, 1},  {17, 1},  {19, 2},  {23, 2},  {27, 2},   {31, 2},
    {35, 3},  {43, 3},  {51, 3},  {59, 3},  {67, 4},  {83, 4},  {99, 4},   {115, 4},
    {131, 5}, {163, 5}, {195, 5}, {227, 5}, {3, 16},  // 285: the Deflate64 long length
}};
static_assert(kLengthCodes.size() == kMaxDynamicLitLenCodes - kFirstLengthCode);
static_assert(kLengthCodes[28].base + (1u << kLengthCodes[28].extraBits) - 1 == kMaxMatch);

// Distance codes 0..31; 30 and 31 exist only in Deflate64.
constexpr std::array<BaseAndExtra, kDistCodes> kDistanceCodes{{
    {1, 0},      {2, 0},      {3, 0},      {4, 0},      {5, 1},      {7, 1},      {9, 2},
    {13, 2},     {17, 3},     {25, 3},     {33, 4},     {49, 4},     {65, 5},     {97, 5},
    {129, 6},    {193, 6},    {257, 7},    {385, 7},    {513, 8},    {769, 8},    {1025, 9},
    {1537, 9},   {2049, 10},  {3073, 10},  {4097, 11},  {6145, 11},  {8193, 12},  {12289, 12},
    {16385, 13}, {24577, 13}, {32769, 14}, {49153, 14},
}};
static_assert(kDistanceCodes[31].base + (1u << kDistanceCodes[31].extraBits) - 1 == kWindowSize);

// Order in which a dynamic block header lists the code lengths of the code-length alphabet.
constexpr std::array<uint8_t, kCodeLenCodes> kCodeLenOrder{
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// ---- Decode-table entries -----------------------------------------------------------------
//
// A decode table is indexed by the next input bits, first bit lowest. The primary table has
// 2^primaryBits entries; codes longer than that continue in a subtable that the primary entry
// points to, indexed by the bits that follow the first primaryBits. Every entry is 32 bits:
//
//   31            16 15 14 13 12 11      8 7          0
//   +---------------+--+--+--+--+---------+------------+
//   |     value     |L |S |E |X |  code   |   total    |
//   +---------------+--+--+--+--+---------+------------+
//
//   total  bits the symbol takes: the code plus its extra bits, counted from the first bit of
//          the code (so a subtable entry holds the whole length, primary bits included). One
//          shift by it consumes both; the extra value is what lies between `code` and `total`.
//   code   code length in bits; for a subtable pointer, the index bits of its subtable
//   L S E X  flags: literal, subtable pointer, end of block, no valid code (bad data once
//          `code` bits are present). An entry with no flag is a length or distance base.
//   value  the literal byte, the length or distance base, the code-length symbol, or for a
//          subtable pointer the index where the subtable starts
constexpr uint32_t kLiteralFlag = 1u << 15;     // literal byte (code-length table: the symbol)
constexpr uint32_t kSubtableFlag = 1u << 14;    // continue in a subtable
constexpr uint32_t kEndOfBlockFlag = 1u << 13;  // end of the current block
constexpr uint32_t kInvalidFlag = 1u << 12;     // no valid code
constexpr uint32_t kNotBaseFlags = kLiteralFlag | kSubtableFlag | kEndOfBlockFlag | kInvalidFlag;

constexpr uint32_t MakeEntry(uint32_t flags, uint32_t value, uint32_t codeBits, uint32_t extraBits) {
  return value << 16 | flags | codeBits << 8 | (codeBits + extraBits);
}
constexpr uint32_t LiteralEntry(uint32_t value, uint32_t codeBits) {
  return MakeEntry(kLiteralFlag, value, codeBits, 0);
}
constexpr uint32_t BaseEntry(uint32_t base, uint32_t codeBits, uint32_t extraBits) {
  return MakeEntry(0, base, codeBits, extraBits);
}
constexpr uint32_t EndOfBlockEntry(uint32_t codeBits) { return MakeEntry(kEndOfBlockFlag, 0, codeBits, 0); }
constexpr uint32_t InvalidEntry(uint32_t codeBits) { return MakeEntry(kInvalidFlag, 0, codeBits, 0); }
constexpr uint32_t SubtableEntry(uint32_t start, uint32_t indexBits) {
  return start << 16 | kSubtableFlag | indexBits << 8;
}

constexpr unsigned EntryTotalBits(uint32_t e) { return e & 0xFF; }
constexpr unsigned EntryCodeBits(uint32_t e) { return (e >> 8) & 0xF; }
constexpr unsigned EntryValue(uint32_t e) { return e >> 16; }
constexpr bool IsLiteral(uint32_t e) { return (e & kLiteralFlag) != 0; }
constexpr bool IsSubtable(uint32_t e) { return (e & kSubtableFlag) != 0; }
constexpr bool IsEndOfBlock(uint32_t e) { return (e & kEndOfBlockFlag) != 0; }
constexpr bool IsBase(uint32_t e) { return (e & kNotBaseFlags) == 0; }

static_assert(kMaxCodeBits <= 0xF, "code length must fit its field");
static_assert(kMaxCodeBits + kLengthCodes[28].extraBits < 32, "a symbol's bits must fit one 32-bit peek");

// ---- Table sizes --------------------------------------------------------------------------
//
// Primary table widths: wide enough that nearly every code resolves in one lookup.
constexpr unsigned kLitLenTableBits = 10;
constexpr unsigned kDistTableBits = 8;
constexpr unsigned kCodeLenTableBits = kMaxCodeLenBits;  // no subtables needed

// Largest table a valid code can need. A code set is accepted only when it is complete (or is
// a single one-bit code, which needs no subtable), so the codes below each primary entry form a
// full binary tree. A subtable of k index bits holds a tree of depth k, which has at least k+1
// leaves, each a distinct symbol. Since 2^k/(k+1) grows with k, n symbols fill the most
// subtable entries when every subtable is as deep as possible, K = kMaxCodeBits - primaryBits:
// at most n * 2^K / (K+1) entries. If primary and maximum widths change, this stays correct.
constexpr size_t MaxTableEntries(unsigned symbols, unsigned primaryBits) {
  const unsigned deepest = kMaxCodeBits > primaryBits ? kMaxCodeBits - primaryBits : 0;
  const size_t perSymbol = (size_t{1} << deepest);
  return (size_t{1} << primaryBits) + (symbols * perSymbol + deepest) / (deepest + 1);
}
constexpr size_t kLitLenTableSize = MaxTableEntries(kLitLenCodes, kLitLenTableBits);
constexpr size_t kDistTableSize = MaxTableEntries(kDistCodes, kDistTableBits);
constexpr size_t kCodeLenTableSize = size_t{1} << kCodeLenTableBits;
static_assert(kLitLenTableSize == 1024 + 1536);
static_assert(kDistTableSize == 256 + 512);
// Subtable starts must fit the 16-bit value field.
static_assert(kLitLenTableSize <= 0x10000 && kDistTableSize <= 0x10000);

}  // namespace zip::deflate64
// clang-format on
