#include "zip/entry_content.hpp"

#include <algorithm>
#include <cstring>

#include "rtl/exception.hpp"
#include "zip/compression_method.hpp"
#include "zip/crc32.hpp"
#include "zip/errors.hpp"
#include "zip/messages.hpp"

namespace zip {

namespace {

// Reads never go below this, so that a wrong compressed size costs few extra calls.
constexpr uint64_t kMinRead = 4096;

// The compressed input: a window of the archive that is refilled as the decoder takes it.
class InputWindow {
 public:
  InputWindow(IArchive& archive, uint64_t offset, uint64_t sizeHint, std::vector<uint8_t>& buffer)
      : archive_(archive), start_(offset), next_(offset), sizeHint_(sizeHint), buffer_(buffer) {}

  const uint8_t* Data() const { return buffer_.data() + pos_; }
  size_t Available() const { return end_ - pos_; }
  void Consume(size_t n) { pos_ += n; }
  bool Ended() const { return ended_; }

  // Keeps the unconsumed bytes and appends more; false when nothing could be added.
  bool Refill() {
    if (ended_) return false;
    if (pos_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
    }
    size_t room = buffer_.size() - end_;
    if (room == 0) return false;
    uint64_t taken = next_ - start_;
    uint64_t hintLeft = sizeHint_ > taken ? sizeHint_ - taken : 0;
    size_t want = static_cast<size_t>(std::min<uint64_t>(room, std::max(hintLeft, kMinRead)));
    size_t got = archive_.ReadAt(next_, buffer_.data() + end_, want);
    next_ += got;
    end_ += got;
    if (got == 0) ended_ = true;
    return got > 0;
  }

 private:
  IArchive& archive_;
  uint64_t start_, next_, sizeHint_;
  std::vector<uint8_t>& buffer_;
  size_t pos_ = 0, end_ = 0;
  bool ended_ = false;
};

[[noreturn]] void ThrowStreamRead() { throw DamagedData(messages::kStreamRead); }

}  // namespace

void ReadEntryContent(IArchive& archive, uint64_t dataOffset, uint64_t compressedSizeHint, unsigned method,
                      const ContentCheck& check, ContentBuffers& buffers, const ContentSink& sink) {
  auto decoder = CreateDecoder(method);
  InputWindow input(archive, dataOffset, compressedSizeHint, buffers.in);
  uint32_t crc = 0;
  uint64_t remaining = check.size;
  bool streamEnded = false;

  while (remaining > 0) {
    uint8_t* out = buffers.out.data();
    size_t room = static_cast<size_t>(std::min<uint64_t>(buffers.out.size(), remaining));
    size_t filled = 0;
    while (filled < room) {
      if (streamEnded) ThrowStreamRead();  // the data ended before the uncompressed size
      if (input.Available() == 0) input.Refill();
      size_t used = 0, produced = 0;
      streamEnded = decoder->Decode(input.Data(), input.Available(), used, out + filled, room - filled, produced);
      input.Consume(used);
      filled += produced;
      if (used == 0 && produced == 0 && !streamEnded && !input.Refill()) {
        if (input.Ended()) ThrowStreamRead();
        throw DamagedData(messages::kDataError);  // stuck on a full window
      }
    }
    crc = Crc32(crc, out, filled);
    remaining -= filled;
    if (remaining == 0 && crc != check.crc32) throw DamagedData(messages::kReadingZip);
    sink(out, filled);
  }
  if (check.size == 0 && check.crc32 != crc) throw DamagedData(messages::kReadingZip);
}

}  // namespace zip
