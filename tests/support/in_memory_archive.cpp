/*
 * Serves reads from a shared, constant byte string, with an optional run of zeros that takes up no
 * memory. ReadAt logs the request, cuts it at the end of the data, throws if what is left touches
 * the bad stretch, and otherwise lets Copy fill the buffer. The mutex guards only the log, which
 * the query methods also read under it.
 */
#include "support/in_memory_archive.hpp"

#include <algorithm>
#include <cstring>

#include "rtl/exception.hpp"

namespace test_support {

InMemoryArchive::InMemoryArchive(std::string bytes)
    : InMemoryArchive(std::make_shared<const std::string>(std::move(bytes))) {}

InMemoryArchive::InMemoryArchive(std::shared_ptr<const std::string> bytes)
    : bytes_(std::move(bytes)) {}

InMemoryArchive::InMemoryArchive(std::shared_ptr<const std::string> bytes, uint64_t at,
                                 uint64_t zeros)
    : bytes_(std::move(bytes)), at_(at), zeros_(zeros) {}

// Walks the stored bytes before the zeros, the zeros, and the stored bytes after them. With 10
// stored bytes and 100 zeros at 4, reading 105 bytes from offset 2 takes 2 stored bytes, 100
// zeros, then 3 bytes from stored position 4.
size_t InMemoryArchive::Copy(uint64_t offset, char* out, size_t count) const {
  size_t done = 0;
  while (done < count && offset < Total()) {
    size_t n;
    if (offset < at_ || zeros_ == 0) {
      const uint64_t end = zeros_ == 0 ? bytes_->size() : at_;
      n = static_cast<size_t>(std::min<uint64_t>(count - done, end - offset));
      std::memcpy(out + done, bytes_->data() + offset, n);
    } else if (offset < at_ + zeros_) {
      n = static_cast<size_t>(std::min<uint64_t>(count - done, at_ + zeros_ - offset));
      std::memset(out + done, 0, n);
    } else {
      const uint64_t stored = offset - zeros_;
      n = static_cast<size_t>(std::min<uint64_t>(count - done, bytes_->size() - stored));
      std::memcpy(out + done, bytes_->data() + stored, n);
    }
    done += n;
    offset += n;
  }
  return done;
}

size_t InMemoryArchive::ReadAt(uint64_t offset, void* buffer, size_t count) {
  ++active;
  ++reads;
  // The destructor lowers the count on every way out, the throw below included.
  struct Leave {
    std::atomic<int>& active;
    ~Leave() { --active; }
  } leave{active};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Logged before the checks, so reads past the end and failing reads are recorded too.
    log_.push_back({offset, count, std::this_thread::get_id()});
  }
  const uint64_t size = Total();
  if (offset >= size) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(count, size - offset));
  if (offset < badTo && offset + n > badFrom)
    throw rtl::Exception(readFailure, rtl::ErrorKind::CannotRead);
  return Copy(offset, static_cast<char*>(buffer), n);
}

std::vector<InMemoryArchive::Read> InMemoryArchive::Reads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

int InMemoryArchive::OtherThreadReads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(std::count_if(log_.begin(), log_.end(),
                                        [this](const Read& r) { return r.thread != owner_; }));
}

bool InMemoryArchive::OtherThreadAskedForBad() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(log_.begin(), log_.end(), [this](const Read& r) {
    return r.thread != owner_ && r.offset < badTo && r.offset + r.count > badFrom;
  });
}

}  // namespace test_support
