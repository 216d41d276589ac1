// What every compression method offers the content reader: a streaming decoder over any
// split of input and output, in the manner of zlib's inflate.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zip {

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Consumes from [in, in+inLen) and writes into [out, out+outLen); inUsed/outUsed report how
  // much. Returns true once the compressed stream has ended. Damaged data throws
  // rtl::Exception with the decoder's text ("data error").
  virtual bool Decode(const uint8_t* in, size_t inLen, size_t& inUsed, uint8_t* out, size_t outLen,
                      size_t& outUsed) = 0;
};

}  // namespace zip
