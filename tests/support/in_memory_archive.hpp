// Test support: the one archive of the tests, held in memory. It can hold a stretch of zero
// bytes that is never stored (an entry of more than 4 GiB), logs every read with the thread
// that made it, and fails every read that touches a stretch of bytes, as a disk with a bad
// sector would. Reads may come from several threads at once.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rtl/text.hpp"
#include "zip/file_system.hpp"

namespace test_support {

class InMemoryArchive : public zip::IArchive {
 public:
  static constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

  struct Read {
    uint64_t offset;
    size_t count;  // as asked for
    std::thread::id thread;
  };

  explicit InMemoryArchive(std::string bytes);
  explicit InMemoryArchive(std::shared_ptr<const std::string> bytes);
  // `bytes` with `zeros` zero bytes read in at `at`, never stored.
  InMemoryArchive(std::shared_ptr<const std::string> bytes, uint64_t at, uint64_t zeros);

  uint64_t Size() override { return Total(); }
  // Throws rtl::Exception(readFailure, CannotRead) when the bytes it would give touch
  // [badFrom, badTo).
  size_t ReadAt(uint64_t offset, void* buffer, size_t count) override;

  // The reads so far, in order.
  std::vector<Read> Reads() const;
  // Reads made on another thread than the one that made the archive.
  int OtherThreadReads() const;
  // True once a read on another thread asked for bytes of the bad stretch.
  bool OtherThreadAskedForBad() const;

  uint64_t badFrom = kNone, badTo = kNone;
  rtl::String readFailure = u"Cannot read file \"p.zip\". Input/output error";
  std::atomic<int> active{0};  // reads in progress
  std::atomic<int> reads{0};   // reads begun

 private:
  uint64_t Total() const { return bytes_->size() + zeros_; }
  size_t Copy(uint64_t offset, char* out, size_t count) const;

  std::shared_ptr<const std::string> bytes_;
  uint64_t at_ = 0, zeros_ = 0;
  std::thread::id owner_ = std::this_thread::get_id();
  mutable std::mutex mutex_;
  std::vector<Read> log_;
};

}  // namespace test_support
