#include "zip/pipeline/input_ahead.hpp"

namespace zip {

InputAhead::InputAhead(Executor& executor, IArchive& archive)
    : executor_(executor), archive_(archive) {}

InputAhead::~InputAhead() {
  if (inHand_) Wait();
}

void InputAhead::Start(uint64_t offset, uint8_t* buffer, size_t count) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = false;
    got_.reset();
  }
  inHand_ = true;
  executor_.Dispatch([this, offset, buffer, count] { Read(offset, buffer, count); }, true);
}

std::optional<size_t> InputAhead::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return done_; });
  inHand_ = false;
  done_ = false;
  return got_;
}

void InputAhead::Read(uint64_t offset, uint8_t* buffer, size_t count) {
  std::optional<size_t> got;
  try {
    got = archive_.ReadAt(offset, buffer, count);
  } catch (...) {
    // Dropped: the caller reads these bytes again if it needs them.
  }
  std::lock_guard<std::mutex> lock(mutex_);
  got_ = got;
  done_ = true;
  changed_.notify_all();  // under the lock: the owner may go once it sees done_
}

}  // namespace zip
