/*
 * Serves an entry's content from a window of compressed bytes held in the caller's buffer. Read
 * hands the unconsumed part to the decoder and advances by what it used, while Refill compacts the
 * window and appends archive bytes. The two end flags stay apart because a decoder may still hold
 * output after the input has run out.
 */
#include "zip/content_stream.hpp"

#include <algorithm>
#include <cstring>

#include "zip/compression_method.hpp"
#include "zip/errors.hpp"
#include "zip/messages.hpp"

namespace zip {

namespace {

// Reads never go below this, so that a wrong compressed size costs few extra calls.
constexpr uint64_t kMinRead = 4096;

[[noreturn]] void ThrowStreamRead() { throw DamagedData(messages::kStreamRead); }

}  // namespace

ContentStream::ContentStream(IArchive& archive, uint64_t dataOffset, uint64_t compressedSizeHint, unsigned method,
                             uint64_t size, std::vector<uint8_t>& in)
    : decoder_(CreateDecoder(method)),
      archive_(archive),
      start_(dataOffset),
      next_(dataOffset),
      sizeHint_(compressedSizeHint),
      in_(in),
      remaining_(size) {}

bool ContentStream::Refill() {
  if (inputEnded_) return false;
  if (pos_ > 0) {
    std::memmove(in_.data(), in_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  const size_t room = in_.size() - end_;
  // A full window returns false without setting inputEnded_, which lets Read tell stuck data from
  // missing data.
  if (room == 0) return false;
  const uint64_t taken = next_ - start_;
  // Past the hint this is 0 rather than a wrapped subtraction, so reads go on at kMinRead.
  const uint64_t hintLeft = sizeHint_ > taken ? sizeHint_ - taken : 0;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(room, std::max(hintLeft, kMinRead)));
  const size_t got = archive_.ReadAt(next_, in_.data() + end_, want);
  next_ += got;
  end_ += got;
  if (got == 0) inputEnded_ = true;
  return got > 0;
}

size_t ContentStream::Read(uint8_t* out, size_t room) {
  room = static_cast<size_t>(std::min<uint64_t>(room, remaining_));
  size_t filled = 0;
  while (filled < room) {
    if (streamEnded_) ThrowStreamRead();  // the data ended before the uncompressed size
    // The result is ignored, as the decoder may have output left to give without new input.
    if (pos_ == end_) Refill();
    size_t used = 0, produced = 0;
    streamEnded_ = decoder_->Decode(in_.data() + pos_, end_ - pos_, used, out + filled, room - filled, produced);
    pos_ += used;
    filled += produced;
    if (used == 0 && produced == 0 && !streamEnded_ && !Refill()) {
      if (inputEnded_) ThrowStreamRead();
      throw DamagedData(messages::kDataError);  // stuck on a full window
    }
  }
  remaining_ -= filled;
  return filled;
}

}  // namespace zip
