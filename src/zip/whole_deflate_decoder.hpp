// Deflate decoded in one call by libdeflate, for an entry whose compressed bytes and content
// both lie whole in memory: about twice as fast as any streaming decoder, since it needs no
// window of its own and no state between calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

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
  bool Decode(const uint8_t* in, size_t inLen, uint8_t* out, size_t outLen);

 private:
  struct Free {
    void operator()(libdeflate_decompressor* d) const;
  };
  std::unique_ptr<libdeflate_decompressor, Free> decompressor_;
};

}  // namespace zip
