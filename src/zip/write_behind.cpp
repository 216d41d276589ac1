#include "zip/write_behind.hpp"

#include <system_error>
#include <utility>

namespace zip {

WriteBehind::WriteBehind(IOutputFile& file, std::function<void(size_t count)> written)
    : file_(file), written_(std::move(written)) {
  try {
    writer_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread: Write writes at once.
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

void WriteBehind::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return inHand_ != 0 || quit_; });
    if (inHand_ == 0) return;  // quit with nothing in hand
    const size_t count = inHand_;
    lock.unlock();
    std::exception_ptr failure;
    try {
      file_.Write(block_.data(), count);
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

void WriteBehind::Write(const uint8_t* data, size_t count) {
  if (count == 0) return;
  if (!writer_.joinable()) {
    file_.Write(data, count);
    written_(count);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  WaitForWriter(lock);
  block_.assign(data, data + count);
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
