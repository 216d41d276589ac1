// An entry's content decoded by its method, block by block into buffers the caller gives:
// exactly its uncompressed size, nothing checked beyond the data itself. The CRC-32 is the
// caller's, so that it may be computed where the blocks go.
// A large entry's compressed input may be read ahead through the worker's read-ahead executor,
// one block at a time into a block of the stream's own, while the decoder consumes the one
// before; what Read gives and throws is the same either way. See docs/extraction.md.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zip/decode/decoder.hpp"
#include "zip/pipeline/executor.hpp"
#include "zip/file_system.hpp"
#include "zip/pipeline/input_ahead.hpp"

namespace zip {

class ContentStream {
 public:
  // The content of `size` bytes at `dataOffset`, read through `in` (its size sets the reads).
  // `compressedSizeHint` only sizes the reads: the data may run past it. `readAhead`, when given,
  // may read the archive beside this thread (IFileSystem::ConcurrentFiles): the input of an
  // entry of kMinBlocksAhead blocks or more is then read ahead through it, into a second block
  // of in.size() bytes.
  ContentStream(IArchive& archive, uint64_t dataOffset, uint64_t compressedSizeHint,
                unsigned method, uint64_t size, std::vector<uint8_t>& in,
                Executor* readAhead = nullptr);

  uint64_t Remaining() const { return remaining_; }

  // Decodes the next min(room, Remaining()) bytes into `out` and returns their count. Throws
  // "Stream read error" when the data ends before them, and the decoder's text for damaged
  // data.
  size_t Read(uint8_t* out, size_t room);

 private:
  // Keeps the unconsumed input and appends more from the archive; false when nothing was added.
  bool Refill();
  // Refill's part with a thread reading ahead: takes the block read ahead, or reads as Refill
  // would without it when there is none or its read failed.
  bool RefillAhead();
  // Refill's part without one: reads at next_ after the unconsumed input.
  bool ReadMore();
  // Starts reading the block after next_ into the spare block, when it is worth it.
  void ReadAhead();
  // Moves the unconsumed input to the start of the block.
  void Compact();
  // What the stated compressed size leaves after the input read so far.
  uint64_t HintLeft() const;

  std::unique_ptr<Decoder> decoder_;
  IArchive& archive_;
  uint64_t start_, sizeHint_;
  // Where the input not yet read starts (with a read ahead in hand: where it reads).
  uint64_t next_;
  uint8_t* buf_;  // the input block in use: in's or spare_'s
  size_t bufSize_;
  size_t pos_ = 0, end_ = 0;  // the input not yet consumed: buf_[pos_, end_)
  // Reading ahead: the other block, and the part of it read and not yet taken.
  std::vector<uint8_t> spare_;
  uint8_t* other_ = nullptr;
  size_t otherPos_ = 0, otherEnd_ = 0;
  std::unique_ptr<InputAhead> ahead_;  // after spare_: joined before the block it reads into goes
  bool inputEnded_ = false;            // the archive had no more bytes
  bool streamEnded_ = false;           // the decoder saw the end of the compressed stream
  uint64_t remaining_;
};

}  // namespace zip
