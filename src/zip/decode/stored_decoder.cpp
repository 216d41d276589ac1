#include "zip/decode/stored_decoder.hpp"

#include <algorithm>
#include <cstring>

namespace zip {

bool StoredDecoder::Decode(const uint8_t* in, size_t inLen, size_t& inUsed, uint8_t* out,
                           size_t outLen, size_t& outUsed) {
  size_t n = std::min(inLen, outLen);
  if (n > 0) std::memcpy(out, in, n);
  inUsed = outUsed = n;
  return false;  // a stored entry ends only by its size
}

}  // namespace zip
