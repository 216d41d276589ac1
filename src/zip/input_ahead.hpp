// Reading an archive's bytes one chunk ahead on a thread of its own, so that a large streamed
// entry's next chunk of compressed input is read while the current one is decoded: the decoder
// then rarely waits for the system. One read is in hand at a time, into the caller's buffer.
// A read that fails is dropped, never reported: the caller reads those bytes again itself when
// it needs them, so that only a failure of bytes it needs reaches it, with its own read's text.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "zip/file_system.hpp"

namespace zip {

class InputAhead {
 public:
  // Reads `archive`, which must allow reads from another thread beside the caller's
  // (IFileSystem::ConcurrentFiles). Started() is false when no thread could be started.
  explicit InputAhead(IArchive& archive);
  // Waits for the read in hand, if any, and drops it.
  ~InputAhead();
  InputAhead(const InputAhead&) = delete;
  InputAhead& operator=(const InputAhead&) = delete;

  bool Started() const { return reader_.joinable(); }
  bool InHand() const { return inHand_; }

  // Starts reading `count` bytes at `offset` into `buffer`, which stays untouched by the
  // caller until Wait returns. Nothing may be in hand.
  void Start(uint64_t offset, uint8_t* buffer, size_t count);
  // Waits for the read started: the bytes it gave, or nothing when it failed.
  std::optional<size_t> Wait();

 private:
  void Run();

  IArchive& archive_;
  bool inHand_ = false;  // the caller's: between Start and Wait
  // The request and its outcome, guarded by mutex_.
  uint64_t offset_ = 0;
  uint8_t* buffer_ = nullptr;
  size_t count_ = 0;
  bool asked_ = false;  // a request waits for the reader
  bool done_ = false;   // the request's outcome is in
  std::optional<size_t> got_;
  bool quit_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread reader_;  // last: started once the rest is ready
};

}  // namespace zip
