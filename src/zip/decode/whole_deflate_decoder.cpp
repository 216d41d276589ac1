#include "zip/decode/whole_deflate_decoder.hpp"

#include <libdeflate.h>

#include <new>

namespace zip {

void WholeDeflateDecoder::Free::operator()(libdeflate_decompressor* d) const {
  libdeflate_free_decompressor(d);
}

WholeDeflateDecoder::WholeDeflateDecoder() : decompressor_(libdeflate_alloc_decompressor()) {
  if (!decompressor_) throw std::bad_alloc();
}

WholeDeflateDecoder::~WholeDeflateDecoder() = default;

bool WholeDeflateDecoder::Decode(const uint8_t* in, size_t inLen, uint8_t* out, size_t outLen) {
  // No count of bytes out: only a stream of exactly outLen bytes is a success.
  return libdeflate_deflate_decompress(decompressor_.get(), in, inLen, out, outLen, nullptr) ==
             LIBDEFLATE_SUCCESS &&
         rules_.Accepts(in, inLen);
}

}  // namespace zip
