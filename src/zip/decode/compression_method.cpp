/*
 * Maps a method number to its decoder or to the name shown when it is refused. CreateDecoder
 * checks the number first, so an unsupported method throws before a decoder exists. The name table
 * serves only that message and has no say in what can be read.
 */
#include "zip/decode/compression_method.hpp"

#include <iterator>

#include "rtl/exception.hpp"
#include "zip/decode/deflate_method_decoder.hpp"
#include "zip/errors.hpp"
#include "zip/messages.hpp"
#include "zip/decode/stored_decoder.hpp"

namespace zip {

namespace {

struct NamedMethod {
  unsigned number;
  const char16_t* name;
};

// The names of the method numbers below 128; a larger number is named by its remainder.
// Methods 0, 8 and 9 are read, so their names show only for 128, 136 and 137.
constexpr unsigned kNamedMethodNumbers = 128;
constexpr NamedMethod kMethodNames[] = {
    {0, u"Stored"},
    {1, u"Shrunk"},
    {2, u"Reduced1"},
    {3, u"Reduced2"},
    {4, u"Reduced3"},
    {5, u"Reduced4"},
    {6, u"Imploded"},
    {7, u"Tokenized"},
    {8, u"Deflated"},
    {9, u"Deflated64"},
    {10, u"Imploded(TERSE)"},
    {12, u"BZIP2"},
    {14, u"LZMA"},
    {18, u"TERSE"},
    {19, u"LZ77"},
    {97, u"WavPack"},
    {98, u"PPMd version I, Rev 1"},
};
static_assert(std::size(kMethodNames) == 17, "every named method is listed once");

// Compares the whole number, not its remainder: 136 is refused although its name comes out as
// "Deflated".
bool IsReadable(unsigned method) {
  return method == kStored || method == kDeflated || method == kDeflated64;
}

}  // namespace

rtl::String MethodName(unsigned method) {
  // For example, 225 % 128 = 97 gives "WavPack", while 99 matches no row and falls through to
  // "Unknown".
  for (const NamedMethod& m : kMethodNames)
    if (m.number == method % kNamedMethodNumbers) return m.name;
  return u"Unknown";
}

void RequireReadableMethod(unsigned method) {
  if (!IsReadable(method))
    throw UnreadableMethod(messages::kMethodNotRegistered + MethodName(method));
}

std::unique_ptr<Decoder> CreateDecoder(unsigned method) {
  RequireReadableMethod(method);
  if (method == kStored) return std::make_unique<StoredDecoder>();
  // Only 8 and 9 get this far, so whatever is not Deflate64 is plain deflate.
  return std::make_unique<DeflateMethodDecoder>(method == kDeflated64
                                                    ? DeflateStreamDecoder::Format::Deflate64
                                                    : DeflateStreamDecoder::Format::Deflate);
}

}  // namespace zip
