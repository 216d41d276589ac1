// Method 0 (stored): the data is the content, copied unchanged.
#pragma once
#include "zip/decode/decoder.hpp"

namespace zip {

class StoredDecoder : public Decoder {
 public:
  bool Decode(const uint8_t* in, size_t inLen, size_t& inUsed, uint8_t* out, size_t outLen,
              size_t& outUsed) override;
};

}  // namespace zip
