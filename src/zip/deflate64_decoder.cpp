/*
 * Maps the decoder's status onto the method interface's answer: false while the stream goes on,
 * true at its end, while a data error breaks out of the switch to the throw.
 */
#include "zip/deflate64_decoder.hpp"

#include "zip/errors.hpp"
#include "zip/messages.hpp"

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
  throw DamagedData(messages::kDataError);
}

}  // namespace zip
