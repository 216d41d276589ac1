#include "zip/input_ahead.hpp"

#include <system_error>

namespace zip {

InputAhead::InputAhead(IArchive& archive) : archive_(archive) {
  try {
    reader_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread: the caller reads everything itself.
  }
}

InputAhead::~InputAhead() {
  if (!reader_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  reader_.join();
}

void InputAhead::Start(uint64_t offset, uint8_t* buffer, size_t count) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    offset_ = offset;
    buffer_ = buffer;
    count_ = count;
    asked_ = true;
    done_ = false;
    got_.reset();
  }
  inHand_ = true;
  changed_.notify_all();
}

std::optional<size_t> InputAhead::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return done_; });
  inHand_ = false;
  done_ = false;
  return got_;
}

void InputAhead::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return asked_ || quit_; });
    if (quit_) return;  // a request not yet begun is dropped with the rest
    asked_ = false;
    const uint64_t offset = offset_;
    uint8_t* const buffer = buffer_;
    const size_t count = count_;
    lock.unlock();
    std::optional<size_t> got;
    try {
      got = archive_.ReadAt(offset, buffer, count);
    } catch (...) {
      // Dropped: the caller reads these bytes again if it needs them.
    }
    lock.lock();
    got_ = got;
    done_ = true;
    changed_.notify_all();
  }
}

}  // namespace zip
