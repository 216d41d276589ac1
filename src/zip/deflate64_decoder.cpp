#include "zip/deflate64_decoder.hpp"

#include <zlib.h>

#include "rtl/exception.hpp"

namespace zip {

bool Deflate64MethodDecoder::Decode(const uint8_t* in, size_t inLen, size_t& inUsed, uint8_t* out,
                                    size_t outLen, size_t& outUsed) {
  switch (decoder_.Decode(in, inLen, inUsed, out, outLen, outUsed)) {
    case Deflate64Decoder::Status::Ok:
      return false;
    case Deflate64Decoder::Status::StreamEnd:
      return true;
    case Deflate64Decoder::Status::DataError:
      break;
  }
  throw rtl::Exception(rtl::AsciiToString(zError(Z_DATA_ERROR)));
}

}  // namespace zip
