/*
 * Reads the archive as an exact range at an offset, or forward through a buffer. Either way, an
 * archive that ends before the wanted bytes raises DamagedData. In a SequentialReader the unread
 * bytes lie between pos_ and end_, and next_ is the offset where Fill goes on once they are used
 * up.
 */
#include "zip/format/archive_reader.hpp"

#include <algorithm>
#include <cstring>

#include "rtl/exception.hpp"
#include "zip/pipeline/tuning.hpp"
#include "zip/errors.hpp"
#include "zip/messages.hpp"

namespace zip {

void ReadExact(IArchive& archive, uint64_t offset, void* buffer, size_t count,
               const char16_t* shortText) {
  // An offset from the archive's records can hold any value: one past the end reads nothing.
  uint64_t size = archive.Size();
  // Compares with the bytes left, since offset + count could overflow. With size 100 and offset
  // 90, a count of 11 fails before anything is read.
  if (count > 0 && (offset >= size || count > size - offset)) throw DamagedData(shortText);
  auto* out = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    size_t got = archive.ReadAt(offset, out, count);
    if (got == 0) throw DamagedData(shortText);
    out += got;
    offset += got;
    count -= got;
  }
}

SequentialReader::SequentialReader(IArchive& archive, uint64_t offset)
    : archive_(archive), next_(offset), buffer_(kBlockSize) {}

void SequentialReader::Fill() {
  pos_ = 0;
  end_ = 0;
  if (next_ >= archive_.Size()) throw DamagedData(messages::kReadingZip);
  end_ = archive_.ReadAt(next_, buffer_.data(), buffer_.size());
  next_ += end_;
  if (end_ == 0) throw DamagedData(messages::kReadingZip);
}

void SequentialReader::Read(void* buffer, size_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    if (pos_ == end_) Fill();
    size_t n = std::min(count, end_ - pos_);
    std::memcpy(out, buffer_.data() + pos_, n);
    pos_ += n;
    out += n;
    count -= n;
  }
}

void SequentialReader::Skip(uint64_t count) {
  while (count > 0) {
    if (pos_ == end_) Fill();
    // The minimum is taken in 64 bits; it is at most what the buffer holds, so the cast to size_t
    // loses nothing.
    size_t n = static_cast<size_t>(std::min<uint64_t>(count, end_ - pos_));
    pos_ += n;
    count -= n;
  }
}

}  // namespace zip
