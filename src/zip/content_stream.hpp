// An entry's content decoded by its method, block by block into buffers the caller gives:
// exactly its uncompressed size, nothing checked beyond the data itself. The CRC-32 is the
// caller's, so that it may be computed where the blocks go.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zip/decoder.hpp"
#include "zip/file_system.hpp"

namespace zip {

class ContentStream {
 public:
  // The content of `size` bytes at `dataOffset`, read through `in` (its size sets the reads).
  // `compressedSizeHint` only sizes the reads: the data may run past it.
  ContentStream(IArchive& archive, uint64_t dataOffset, uint64_t compressedSizeHint, unsigned method,
                uint64_t size, std::vector<uint8_t>& in);

  uint64_t Remaining() const { return remaining_; }

  // Decodes the next min(room, Remaining()) bytes into `out` and returns their count. Throws
  // "Stream read error" when the data ends before them, and the decoder's text for damaged
  // data.
  size_t Read(uint8_t* out, size_t room);

 private:
  // Keeps the unconsumed input and appends more from the archive; false when nothing was added.
  bool Refill();

  std::unique_ptr<Decoder> decoder_;
  IArchive& archive_;
  uint64_t start_, next_, sizeHint_;
  std::vector<uint8_t>& in_;
  size_t pos_ = 0, end_ = 0;  // the input not yet consumed: in_[pos_, end_)
  bool inputEnded_ = false;   // the archive had no more bytes
  bool streamEnded_ = false;  // the decoder saw the end of the compressed stream
  uint64_t remaining_;
};

}  // namespace zip
