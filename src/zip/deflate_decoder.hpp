// Method 8 (deflate): raw deflate data, inflated by zlib with window bits -15.
#pragma once
#include <zlib.h>

#include "zip/decoder.hpp"

namespace zip {

class DeflateDecoder : public Decoder {
 public:
  DeflateDecoder();
  ~DeflateDecoder() override;
  DeflateDecoder(const DeflateDecoder&) = delete;
  DeflateDecoder& operator=(const DeflateDecoder&) = delete;

  // Damaged data throws zlib's own text for the error (zError), "data error" for bad data.
  bool Decode(const uint8_t* in, size_t inLen, size_t& inUsed, uint8_t* out, size_t outLen,
              size_t& outUsed) override;

 private:
  z_stream stream_{};
};

}  // namespace zip
