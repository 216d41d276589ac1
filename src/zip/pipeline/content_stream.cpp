#include "zip/pipeline/content_stream.hpp"

#include <algorithm>
#include <cstring>

#include "zip/decode/compression_method.hpp"
#include "zip/errors.hpp"
#include "zip/messages.hpp"
#include "zip/pipeline/tuning.hpp"

namespace zip {

namespace {

[[noreturn]] void ThrowStreamRead() { throw DamagedData(messages::kStreamRead); }

}  // namespace

ContentStream::ContentStream(IArchive& archive, uint64_t dataOffset, uint64_t compressedSizeHint,
                             unsigned method, uint64_t size, std::vector<uint8_t>& in,
                             Executor* readAhead)
    : decoder_(CreateDecoder(method)),
      archive_(archive),
      start_(dataOffset),
      sizeHint_(compressedSizeHint),
      next_(dataOffset),
      buf_(in.data()),
      bufSize_(in.size()),
      remaining_(size) {
  if (!readAhead || size == 0 || bufSize_ < kMinReadAhead || sizeHint_ / bufSize_ < kMinBlocksAhead)
    return;
  spare_.resize(bufSize_);
  other_ = spare_.data();
  ahead_ = std::make_unique<InputAhead>(*readAhead, archive_);
}

void ContentStream::Compact() {
  if (pos_ == 0) return;
  std::memmove(buf_, buf_ + pos_, end_ - pos_);
  end_ -= pos_;
  pos_ = 0;
}

uint64_t ContentStream::HintLeft() const {
  const uint64_t taken = next_ - start_;
  return sizeHint_ > taken ? sizeHint_ - taken : 0;
}

bool ContentStream::Refill() {
  if (inputEnded_) return false;
  const bool added = ahead_ ? RefillAhead() : ReadMore();
  ReadAhead();
  return added;
}

bool ContentStream::ReadMore() {
  Compact();
  const size_t room = bufSize_ - end_;
  if (room == 0) return false;
  const uint64_t hintLeft = HintLeft();
  const size_t want =
      static_cast<size_t>(std::min<uint64_t>(room, std::max<uint64_t>(hintLeft, kMinRead)));
  const size_t got = archive_.ReadAt(next_, buf_ + end_, want);
  next_ += got;
  end_ += got;
  if (got == 0) inputEnded_ = true;
  return got > 0;
}

bool ContentStream::RefillAhead() {
  if (end_ - pos_ == bufSize_) return false;  // no room, as without the thread
  if (ahead_->InHand()) {
    const std::optional<size_t> got = ahead_->Wait();
    if (!got) {
      // Those bytes are read again here, as they would be without the thread: a failure of
      // bytes the decoder never needs must not fail the entry, and one of bytes it needs
      // fails it with this read's own text. The rest of the entry is read here too.
      ahead_.reset();
      return ReadMore();
    }
    otherPos_ = 0;
    otherEnd_ = *got;
    next_ += *got;
    if (*got == 0) {
      inputEnded_ = true;
      return false;
    }
  }
  if (otherPos_ == otherEnd_) return ReadMore();  // nothing read ahead: too small a read for it
  if (pos_ == end_) {
    // The usual case, the block decoded up to its end: the blocks change places, nothing moves.
    std::swap(buf_, other_);
    pos_ = otherPos_;
    end_ = otherEnd_;
    otherPos_ = otherEnd_ = 0;
    return true;
  }
  // The decoder wants more after what it left: the block read ahead is appended.
  Compact();
  const size_t n = std::min(bufSize_ - end_, otherEnd_ - otherPos_);
  if (n == 0) return false;
  std::memcpy(buf_ + end_, other_ + otherPos_, n);
  end_ += n;
  otherPos_ += n;
  return true;
}

void ContentStream::ReadAhead() {
  if (!ahead_ || ahead_->InHand() || inputEnded_ || otherPos_ != otherEnd_) return;
  const uint64_t hintLeft = HintLeft();
  const size_t want = static_cast<size_t>(std::min<uint64_t>(bufSize_, hintLeft));
  if (want < kMinReadAhead) return;
  ahead_->Start(next_, other_, want);
}

size_t ContentStream::Read(uint8_t* out, size_t room) {
  room = static_cast<size_t>(std::min<uint64_t>(room, remaining_));
  size_t filled = 0;
  while (filled < room) {
    if (streamEnded_) ThrowStreamRead();  // the data ended before the uncompressed size
    if (pos_ == end_) Refill();
    size_t used = 0, produced = 0;
    streamEnded_ =
        decoder_->Decode(buf_ + pos_, end_ - pos_, used, out + filled, room - filled, produced);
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
