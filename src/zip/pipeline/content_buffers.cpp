/*
 * Shares the whole-decode memory between threads by a counter under a mutex, and sets up each
 * thread's helpers and input block.
 */
#include "zip/pipeline/content_buffers.hpp"

#include <algorithm>

namespace zip {

std::unique_ptr<WholeBudget::Share> WholeBudget::Take(uint64_t bytes) {
  // Without this cap, a request above the total would wait forever; the share records the capped
  // amount, so exactly that is returned.
  bytes = std::min(bytes, total_);
  std::unique_lock<std::mutex> lock(mutex_);
  freed_.wait(lock, [this, bytes] { return free_ >= bytes; });
  free_ -= bytes;
  return std::make_unique<Share>(*this, bytes);
}

void WholeBudget::GiveBack(uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    free_ += bytes;
  }
  // Waiters need different amounts, so all wake and test again.
  freed_.notify_all();
}

void ContentBuffers::StartHelpers(bool readAhead) {
  writer = StartExecutor();
  reader = readAhead ? StartExecutor() : nullptr;
}

std::vector<uint8_t>& StreamInput(ContentBuffers& buffers, uint64_t compressedSizeHint) {
  if (!buffers.reader || compressedSizeHint / kLargeInputBlock < kMinBlocksAhead) return buffers.in;
  buffers.largeIn.resize(kLargeInputBlock);
  return buffers.largeIn;
}

}  // namespace zip
