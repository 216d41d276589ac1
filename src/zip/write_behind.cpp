#include "zip/write_behind.hpp"

#include <system_error>
#include <utility>

#include "zip/block_size.hpp"
#include "zip/crc32.hpp"
#include "zip/errors.hpp"
#include "zip/messages.hpp"

namespace zip {

WriteBehind::WriteBehind(IOutputFile& file, const ContentCheck& check, std::function<void(size_t count)> written)
    : file_(file), check_(check), written_(std::move(written)) {
  for (std::vector<uint8_t>& block : blocks_) block.resize(kBlockSize);
  try {
    writer_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread: Write checks and writes at once.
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

void WriteBehind::Put(const uint8_t* data, size_t count) {
  crc_ = Crc32(crc_, data, count);
  checked_ += count;
  if (checked_ == check_.size && crc_ != check_.crc32) throw DamagedData(messages::kReadingZip);
  file_.Write(data, count);
}

void WriteBehind::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return inHand_ != 0 || quit_; });
    if (inHand_ == 0) return;  // quit with nothing in hand
    const size_t count = inHand_;
    const uint8_t* data = blocks_[filling_ ^ 1].data();
    lock.unlock();
    std::exception_ptr failure;
    try {
      Put(data, count);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure) {
      failure_ = failure;
    } else {
      reported_ += count;
    }
    inHand_ = 0;
    changed_.notify_all();
  }
}

// Waits until the writer is idle, then reports what it wrote and throws its failure.
void WriteBehind::WaitForWriter(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this] { return inHand_ == 0; });
  const size_t done = std::exchange(reported_, 0);
  std::exception_ptr failure = std::exchange(failure_, nullptr);
  lock.unlock();
  if (done != 0) written_(done);
  if (failure) std::rethrow_exception(failure);
  lock.lock();
}

void WriteBehind::Write(size_t count) {
  if (count == 0) return;
  if (!writer_.joinable()) {
    Put(blocks_[0].data(), count);
    written_(count);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  WaitForWriter(lock);
  filling_ ^= 1;  // the filled block is now the other one, in the writer's hand
  inHand_ = count;
  lock.unlock();
  changed_.notify_all();
}

void WriteBehind::Finish() {
  if (!writer_.joinable()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  WaitForWriter(lock);
}

}  // namespace zip
