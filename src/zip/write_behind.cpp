#include "zip/write_behind.hpp"

#include <system_error>
#include <utility>

#include "zip/block_size.hpp"
#include "zip/crc32.hpp"
#include "zip/errors.hpp"
#include "zip/messages.hpp"

namespace zip {

WriteBehind::WriteBehind(IOutputFile& file, const ContentCheck& check, std::function<void(size_t count)> written,
                         CheckOn checkOn)
    : file_(file), check_(check), written_(std::move(written)), checkOn_(checkOn) {
  for (std::vector<uint8_t>& block : blocks_) block.resize(kBlockSize);
  writtenBlocks_.reserve(kBlocks);
  reporting_.reserve(kBlocks);
  try {
    writer_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread: Write checks and writes at once, from the first block.
  }
}

WriteBehind::~WriteBehind() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

void WriteBehind::Check(const uint8_t* data, size_t count) {
  crc_ = Crc32(crc_, data, count);
  checked_ += count;
  if (checked_ == check_.size && crc_ != check_.crc32) throw DamagedData(messages::kReadingZip);
}

void WriteBehind::Put(const uint8_t* data, size_t count) {
  if (checkOn_ == CheckOn::kWriter) Check(data, count);
  file_.Write(data, count);
}

// Writes the queued blocks in order until told to quit with none left; after a failure the
// blocks queued behind it are dropped unwritten. Woken for a batch of blocks, not for each:
// every wake-up is a system call on the decoding thread.
void WriteBehind::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return queued_ >= kWakeAt || (queued_ != 0 && finishing_) || quit_; });
    if (queued_ == 0) return;  // quit with nothing in hand
    while (queued_ != 0) {
      const size_t oldest = (filling_ + kBlocks - queued_) % kBlocks;
      const size_t count = counts_[oldest];
      const uint8_t* data = blocks_[oldest].data();
      const bool failed = failed_;
      lock.unlock();
      std::exception_ptr failure;
      if (!failed) {
        try {
          Put(data, count);
        } catch (...) {
          failure = std::current_exception();
        }
      }
      lock.lock();
      if (failure) {
        failure_ = failure;
        failed_ = true;
      } else if (!failed) {
        writtenBlocks_.push_back(count);
      }
      --queued_;
      changed_.notify_all();  // no system call unless the caller waits
    }
  }
}

// Waits until `ready` holds, then reports the blocks written, one call each as the caller
// handed them on (so that what hears of them sees the same steps however the threads ran),
// and throws the failure of a block.
template <typename Ready>
void WriteBehind::WaitForWriter(std::unique_lock<std::mutex>& lock, Ready ready) {
  changed_.wait(lock, ready);
  reporting_.clear();
  reporting_.swap(writtenBlocks_);
  std::exception_ptr failure = std::exchange(failure_, nullptr);
  lock.unlock();
  for (const size_t count : reporting_) written_(count);
  if (failure) std::rethrow_exception(failure);
  lock.lock();
}

void WriteBehind::Write(size_t count) {
  if (count == 0) return;
  if (checkOn_ == CheckOn::kCaller) {
    try {
      Check(Block(), count);
    } catch (...) {
      Finish();  // the block stays out of the file; a failed write of a block before comes first
      throw;
    }
  }
  if (!writer_.joinable()) {
    Put(Block(), count);
    written_(count);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  counts_[filling_] = count;
  filling_ = (filling_ + 1) % kBlocks;
  ++queued_;
  if (queued_ >= kWakeAt) changed_.notify_all();
  // The next block to fill must be free: at most kBlocks - 1 wait for the writer.
  WaitForWriter(lock, [this] { return queued_ < kBlocks; });
}

void WriteBehind::Finish() {
  if (!writer_.joinable()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  finishing_ = true;
  changed_.notify_all();
  WaitForWriter(lock, [this] { return queued_ == 0; });
}

}  // namespace zip
