// Method 9 (Deflate64): the Deflate64 stream decoder behind the method interface.
#pragma once
#include "zip/decoder.hpp"
#include "zip/deflate64.hpp"

namespace zip {

class Deflate64MethodDecoder : public Decoder {
 public:
  // Damaged data throws zlib's text for bad data, "data error", as for method 8.
  bool Decode(const uint8_t* in, size_t inLen, size_t& inUsed, uint8_t* out, size_t outLen,
              size_t& outUsed) override;

 private:
  Deflate64Decoder decoder_;
};

}  // namespace zip
