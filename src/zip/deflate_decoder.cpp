#include "zip/deflate_decoder.hpp"

#include <algorithm>
#include <limits>

#include "rtl/exception.hpp"
#include "zip/errors.hpp"
#include "zip/messages.hpp"

namespace zip {

namespace {

// zlib's text for each failure that inflateInit2 and inflate return.
[[noreturn]] void ThrowZlib(int code) {
  switch (code) {
    case Z_STREAM_ERROR: throw rtl::Exception(messages::kZlibStreamError);
    case Z_MEM_ERROR: throw rtl::Exception(messages::kZlibMemoryError);
    case Z_VERSION_ERROR: throw rtl::Exception(messages::kZlibVersionError);
    default: throw DamagedData(messages::kDataError);
  }
}

// zlib counts in uInt; the content reader's buffers are far smaller, but stay safe.
uInt Clamp(size_t n) { return static_cast<uInt>(std::min<size_t>(n, std::numeric_limits<uInt>::max())); }

}  // namespace

DeflateDecoder::DeflateDecoder() {
  int code = inflateInit2(&stream_, -MAX_WBITS);
  if (code != Z_OK) ThrowZlib(code);
}

DeflateDecoder::~DeflateDecoder() { inflateEnd(&stream_); }

bool DeflateDecoder::Decode(const uint8_t* in, size_t inLen, size_t& inUsed, uint8_t* out, size_t outLen,
                            size_t& outUsed) {
  stream_.next_in = const_cast<Bytef*>(in);
  stream_.avail_in = Clamp(inLen);
  stream_.next_out = out;
  stream_.avail_out = Clamp(outLen);
  uInt inBefore = stream_.avail_in, outBefore = stream_.avail_out;
  int code = inflate(&stream_, Z_NO_FLUSH);
  inUsed = inBefore - stream_.avail_in;
  outUsed = outBefore - stream_.avail_out;
  switch (code) {
    case Z_OK:
    case Z_BUF_ERROR:  // no progress possible with what was given: the caller brings more
      return false;
    case Z_STREAM_END:
      return true;
    case Z_NEED_DICT:  // a raw stream has no dictionary request; zlib reports it as bad data
      ThrowZlib(Z_DATA_ERROR);
    default:
      ThrowZlib(code);
  }
}

}  // namespace zip
