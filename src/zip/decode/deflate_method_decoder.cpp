/*
 * Translates the stream decoder's status into the Decoder contract: false to go on, true at the
 * end, an exception for damage.
 */
#include "zip/decode/deflate_method_decoder.hpp"

#include "zip/errors.hpp"
#include "zip/messages.hpp"

namespace zip {

bool DeflateMethodDecoder::Decode(const uint8_t* in, size_t inLen, size_t& inUsed, uint8_t* out,
                                  size_t outLen, size_t& outUsed) {
  switch (decoder_.Decode(in, inLen, inUsed, out, outLen, outUsed)) {
    // Also returned when nothing moved, which callers recognise by both counts being 0.
    case DeflateStreamDecoder::Status::Ok:
      return false;
    case DeflateStreamDecoder::Status::StreamEnd:
      return true;
    case DeflateStreamDecoder::Status::DataError:
      break;
  }
  throw DamagedData(messages::kDataError);
}

}  // namespace zip
