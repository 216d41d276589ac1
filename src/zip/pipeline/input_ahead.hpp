// Reading an archive's bytes one chunk ahead through the worker's read-ahead executor, so that
// a large streamed entry's next chunk of compressed input is read while the current one is
// decoded: the decoder then rarely waits for the system. One read is in hand at a time, into
// the caller's buffer. A read that fails is dropped, never reported: the caller reads those
// bytes again itself when it needs them, so that only a failure of bytes it needs reaches it,
// with its own read's text. See docs/extraction.md.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

#include "zip/pipeline/executor.hpp"
#include "zip/file_system.hpp"

namespace zip {

class InputAhead {
 public:
  // Reads `archive` through `executor`; a threaded one must be allowed to read it beside the
  // caller (IFileSystem::ConcurrentFiles). An immediate one reads within Start.
  InputAhead(Executor& executor, IArchive& archive);
  // Waits for the read in hand, if any, and drops it.
  ~InputAhead();
  InputAhead(const InputAhead&) = delete;
  InputAhead& operator=(const InputAhead&) = delete;

  bool InHand() const { return inHand_; }

  // Starts reading `count` bytes at `offset` into `buffer`, which stays untouched by the
  // caller until Wait returns. Nothing may be in hand.
  void Start(uint64_t offset, uint8_t* buffer, size_t count);
  // Waits for the read started: the bytes it gave, or nothing when it failed.
  std::optional<size_t> Wait();

 private:
  // The executor's task: the read asked for, its outcome handed back.
  void Read(uint64_t offset, uint8_t* buffer, size_t count);

  Executor& executor_;
  IArchive& archive_;
  bool inHand_ = false;  // the caller's: between Start and Wait
  // The outcome of the read in hand, guarded by mutex_.
  bool done_ = false;
  std::optional<size_t> got_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace zip
