// Test helper that writes Deflate64 streams bit by bit: header fields and extra bits lowest bit
// first, Huffman codes most significant bit first, plus the codes of the fixed block type and
// canonical codes for hand-made dynamic blocks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace deflate64_test {

class BitWriter {
 public:
  // n bits of value, lowest first: header fields, extra bits.
  BitWriter& Bits(uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) Bit((value >> i) & 1);
    return *this;
  }
  // A Huffman code of n bits, most significant first.
  BitWriter& Code(uint32_t code, unsigned n) {
    for (unsigned i = n; i-- > 0;) Bit((code >> i) & 1);
    return *this;
  }
  BitWriter& AlignToByte() {
    while (bitCount_ % 8 != 0) Bit(0);
    return *this;
  }
  BitWriter& Bytes(const std::vector<uint8_t>& bytes) {
    for (uint8_t byte : bytes) Bits(byte, 8);
    return *this;
  }
  // The stream, its last byte padded with zero bits.
  std::vector<uint8_t> Finish() const { return bytes_; }

 private:
  void Bit(unsigned bit) {
    if (bitCount_ % 8 == 0) bytes_.push_back(0);
    bytes_.back() = static_cast<uint8_t>(bytes_.back() | bit << (bitCount_ % 8));
    ++bitCount_;
  }

  std::vector<uint8_t> bytes_;
  size_t bitCount_ = 0;
};

// ---- Blocks -------------------------------------------------------------------------------

inline void StoredBlock(BitWriter& w, bool final, const std::vector<uint8_t>& bytes) {
  w.Bits(final, 1).Bits(0, 2).AlignToByte();
  w.Bits(static_cast<uint32_t>(bytes.size()), 16).Bits(~static_cast<uint32_t>(bytes.size()), 16);
  w.Bytes(bytes);
}

inline void FixedHeader(BitWriter& w, bool final) { w.Bits(final, 1).Bits(1, 2); }

// A literal/length symbol (0..287) in the fixed code.
inline void FixedSymbol(BitWriter& w, unsigned symbol) {
  if (symbol < 144)
    w.Code(0x30 + symbol, 8);
  else if (symbol < 256)
    w.Code(0x190 + symbol - 144, 9);
  else if (symbol < 280)
    w.Code(symbol - 256, 7);
  else
    w.Code(0xC0 + symbol - 280, 8);
}

// A distance code (0..31) in the fixed code: five bits.
inline void FixedDistance(BitWriter& w, unsigned code) { w.Code(code, 5); }

// ---- Dynamic blocks -----------------------------------------------------------------------

struct HuffmanCode {
  uint32_t bits = 0;
  unsigned length = 0;
};

// The canonical code of each symbol for the given code lengths (0 = unused).
inline std::vector<HuffmanCode> CanonicalCodes(const std::vector<uint8_t>& lengths) {
  unsigned count[16] = {};
  for (uint8_t length : lengths) ++count[length];
  count[0] = 0;
  uint32_t next[16] = {};
  for (unsigned bits = 1, code = 0; bits < 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<HuffmanCode> codes(lengths.size());
  for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    if (lengths[symbol] != 0) codes[symbol] = {next[lengths[symbol]]++, lengths[symbol]};
  }
  return codes;
}

// A symbol of the code-length alphabet with its extra bits (2 for 16, 3 for 17, 7 for 18).
struct CodeLengthSymbol {
  unsigned symbol;
  unsigned extra = 0;
};

// Lengths of a complete code-length code that can say every symbol 0..18.
inline std::vector<uint8_t> AllCodeLengthSymbols() {
  std::vector<uint8_t> lengths(19, 4);
  for (unsigned symbol = 13; symbol < 19; ++symbol) lengths[symbol] = 5;
  return lengths;
}

// A dynamic block header with the given counts, code-length code (lengths by symbol) and
// sequence of code-length symbols, whatever they say.
inline void DynamicHeaderRaw(BitWriter& w, bool final, unsigned litLenCount, unsigned distCount,
                             const std::vector<uint8_t>& codeLenLengths,
                             const std::vector<CodeLengthSymbol>& sequence) {
  static const unsigned kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
  w.Bits(final, 1).Bits(2, 2);
  w.Bits(litLenCount - 257, 5).Bits(distCount - 1, 5).Bits(19 - 4, 4);
  for (unsigned symbol : kOrder)
    w.Bits(symbol < codeLenLengths.size() ? codeLenLengths[symbol] : 0, 3);
  const std::vector<HuffmanCode> codes = CanonicalCodes(codeLenLengths);
  for (const CodeLengthSymbol& s : sequence) {
    w.Code(codes[s.symbol].bits, codes[s.symbol].length);
    if (s.symbol == 16) w.Bits(s.extra, 2);
    if (s.symbol == 17) w.Bits(s.extra, 3);
    if (s.symbol == 18) w.Bits(s.extra, 7);
  }
}

// A dynamic block header that states each code length plainly.
inline void DynamicHeader(BitWriter& w, bool final, const std::vector<uint8_t>& litLenLengths,
                          const std::vector<uint8_t>& distLengths) {
  std::vector<CodeLengthSymbol> sequence;
  for (uint8_t length : litLenLengths) sequence.push_back({length});
  for (uint8_t length : distLengths) sequence.push_back({length});
  DynamicHeaderRaw(w, final, static_cast<unsigned>(litLenLengths.size()),
                   static_cast<unsigned>(distLengths.size()), AllCodeLengthSymbols(), sequence);
}

}  // namespace deflate64_test
