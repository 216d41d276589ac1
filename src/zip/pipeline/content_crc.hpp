// The one place an entry's content is held to its CRC-32: a running check over the content in
// the order it is decoded, compared with the stated value once the last byte has been seen.
// Every way of writing an entry (streamed, written behind, decoded whole) checks through it, so
// that all of them refuse the same content.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zip/decode/crc32.hpp"
#include "zip/errors.hpp"
#include "zip/format/local_header.hpp"
#include "zip/messages.hpp"

namespace zip {

class ContentCrc {
 public:
  explicit ContentCrc(const ContentCheck& check) : check_(check) {}

  // Adds the next `count` bytes; false when the content is then complete and its CRC-32 is not
  // the stated one. Adding no bytes to empty content checks it.
  bool Add(const uint8_t* data, size_t count) {
    crc_ = Crc32(crc_, data, count);
    seen_ += count;
    return seen_ != check_.size || crc_ == check_.crc32;
  }

  // Add, throwing "Error reading zip file" where it is false.
  void Check(const uint8_t* data, size_t count) {
    if (!Add(data, count)) throw DamagedData(messages::kReadingZip);
  }

 private:
  const ContentCheck check_;
  uint32_t crc_ = 0;
  uint64_t seen_ = 0;
};

}  // namespace zip
