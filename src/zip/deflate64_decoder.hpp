// Methods 8 (deflate) and 9 (Deflate64), streamed: our own decoder behind the method interface.
#pragma once
#include "zip/decoder.hpp"
#include "zip/deflate64.hpp"

namespace zip {

class Deflate64MethodDecoder : public Decoder {
 public:
  explicit Deflate64MethodDecoder(Deflate64Decoder::Format format = Deflate64Decoder::Format::kDeflate64)
      : decoder_(format) {}
  // Damaged data throws "data error", the text zlib gives, for both methods.
  bool Decode(const uint8_t* in, size_t inLen, size_t& inUsed, uint8_t* out, size_t outLen,
              size_t& outUsed) override;

 private:
  Deflate64Decoder decoder_;
};

}  // namespace zip
