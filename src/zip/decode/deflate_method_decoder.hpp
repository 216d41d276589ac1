// The method adapter of methods 8 (deflate) and 9 (Deflate64), streamed: the bit-stream decoder
// of deflate_stream_decoder.hpp behind the engine's Decoder interface.
#pragma once
#include "zip/decode/decoder.hpp"
#include "zip/decode/deflate_stream_decoder.hpp"

namespace zip {

class DeflateMethodDecoder : public Decoder {
 public:
  explicit DeflateMethodDecoder(DeflateStreamDecoder::Format format) : decoder_(format) {}
  // Damaged data throws "data error", the text zlib gives, for both methods.
  bool Decode(const uint8_t* in, size_t inLen, size_t& inUsed, uint8_t* out, size_t outLen,
              size_t& outUsed) override;

 private:
  DeflateStreamDecoder decoder_;
};

}  // namespace zip
