// Writing a streamed entry's blocks into its file on a second thread while the content reader
// decodes the next one, so that a large entry costs the longer of decoding and writing rather
// than their sum. One block is in hand at a time: a copy of the block, so the reader may
// reuse its buffer at once.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "zip/file_system.hpp"

namespace zip {

class WriteBehind {
 public:
  // `written` hears of each block once it is in the file, on the caller's thread, from the
  // next Write or from Finish. Where no thread can be started, blocks are written at once.
  WriteBehind(IOutputFile& file, std::function<void(size_t count)> written);
  // Waits for the block in hand; a failure of it that Finish did not report is dropped (the
  // failure that unwinds is the one that counts).
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Hands on a copy of the block once the one before it is written; throws that write's failure.
  void Write(const uint8_t* data, size_t count);
  // Waits until every block handed on is written; throws the failure of the first that failed.
  void Finish();

 private:
  void Run();
  void WaitForWriter(std::unique_lock<std::mutex>& lock);

  IOutputFile& file_;
  std::function<void(size_t)> written_;
  std::vector<uint8_t> block_;
  size_t inHand_ = 0;    // bytes of block_ to write; 0: the writer is idle
  size_t reported_ = 0;  // bytes written but not yet reported to `written_`
  bool quit_ = false;
  std::exception_ptr failure_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread writer_;  // last: started once the rest is ready
};

}  // namespace zip
