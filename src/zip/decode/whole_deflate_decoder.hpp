// Deflate decoded in one call by libdeflate, for an entry whose compressed bytes and content
// both lie whole in memory: about twice as fast as any streaming decoder, since it needs no
// window of its own and no state between calls. libdeflate takes more than zlib does (length
// symbols 286 and 287, distance symbols 30 and 31, up to 288 and 32 code lengths, a repeat
// past the last of them, the missing half of a one-bit code): a stream it decodes counts only
// once the streaming decoder's own rules accept every header and symbol of it as well, so
// that an entry fails alike whichever way it is decoded.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "zip/decode/deflate_stream_decoder.hpp"

struct libdeflate_decompressor;

namespace zip {

class WholeDeflateDecoder {
 public:
  WholeDeflateDecoder();  // throws std::bad_alloc when libdeflate has no memory for its state
  ~WholeDeflateDecoder();
  WholeDeflateDecoder(const WholeDeflateDecoder&) = delete;
  WholeDeflateDecoder& operator=(const WholeDeflateDecoder&) = delete;

  // True when [in, in+inLen) starts with a raw deflate stream of exactly outLen bytes, now in
  // [out, out+outLen). False for anything else (damaged, shorter, longer, cut short); the
  // caller then decodes again in the streaming decoder, which tells which failure it is.
  // Also false for a stream that the streaming decoder refuses.
  bool Decode(const uint8_t* in, size_t inLen, uint8_t* out, size_t outLen);

 private:
  struct Free {
    void operator()(libdeflate_decompressor* d) const;
  };
  std::unique_ptr<libdeflate_decompressor, Free> decompressor_;
  DeflateStreamDecoder rules_{DeflateStreamDecoder::Format::Deflate};
};

}  // namespace zip
