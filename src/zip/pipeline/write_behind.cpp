#include "zip/pipeline/write_behind.hpp"

#include <utility>

#include "zip/pipeline/tuning.hpp"

namespace zip {

WriteBehind::WriteBehind(Executor& executor, IOutputFile& file, const ContentCheck& check,
                         std::function<void(size_t count)> written, CheckOn checkOn)
    : executor_(executor),
      file_(file),
      written_(std::move(written)),
      checkOn_(checkOn),
      crc_(check) {
  for (std::vector<uint8_t>& block : blocks_) block.resize(kBlockSize);
  writtenBlocks_.reserve(kWriteBehindBlocks);
  reporting_.reserve(kWriteBehindBlocks);
}

WriteBehind::~WriteBehind() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (queued_ == 0) return;
  lock.unlock();
  executor_.Wake();
  lock.lock();
  changed_.wait(lock, [this] { return queued_ == 0; });
}

// On the executor, one block at a time in the order handed on.
void WriteBehind::WriteSlot(size_t slot) {
  bool failed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    failed = failed_;
  }
  const uint8_t* data = blocks_[slot].data();
  const size_t count = counts_[slot];
  std::exception_ptr failure;
  if (!failed) {
    try {
      if (checkOn_ == CheckOn::Writer) crc_.Check(data, count);
      file_.Write(data, count);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (failure) {
    failure_ = failure;
    failed_ = true;
  } else if (!failed) {
    writtenBlocks_.push_back(count);
  }
  --queued_;
  // Under the lock: once queued_ reaches 0 the owner may go, and the condition with it. No
  // system call unless the caller waits.
  changed_.notify_all();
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
  if (checkOn_ == CheckOn::Caller) {
    try {
      crc_.Check(Block(), count);
    } catch (...) {
      Finish();  // the block stays out of the file; a failed write of a block before comes first
      throw;
    }
  }
  const size_t slot = filling_;
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    counts_[slot] = count;
    filling_ = (filling_ + 1) % kWriteBehindBlocks;
    wake = ++queued_ >= kWriteBehindWakeAt;
  }
  // An idle writer is woken for a batch of blocks, not for each: every wake-up is a system call
  // on the decoding thread.
  executor_.Dispatch([this, slot] { WriteSlot(slot); }, wake);
  std::unique_lock<std::mutex> lock(mutex_);
  // The next block to fill must be free: at most kWriteBehindBlocks - 1 wait for the writer.
  WaitForWriter(lock, [this] { return queued_ < kWriteBehindBlocks; });
}

void WriteBehind::Finish() {
  executor_.Wake();
  std::unique_lock<std::mutex> lock(mutex_);
  WaitForWriter(lock, [this] { return queued_ == 0; });
}

}  // namespace zip
