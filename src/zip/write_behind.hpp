// Writing a streamed entry's blocks into its file on a second thread while the content reader
// decodes the next one, so that a large entry costs the longer of decoding and writing rather
// than their sum. The CRC-32 is computed there too, block by block, and the block that
// completes the content is written only once it matched. The writer has two blocks: the
// caller decodes into one while the other is checked and written, so no block is copied.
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
#include "zip/local_header.hpp"

namespace zip {

class WriteBehind {
 public:
  // Blocks of the content `check` describes go to `file`. `written` hears of each block once
  // it is in the file, on the caller's thread, from the next Write or from Finish. Where no
  // thread can be started, blocks are checked and written at once.
  WriteBehind(IOutputFile& file, const ContentCheck& check, std::function<void(size_t count)> written);
  // Waits for the block in hand; a failure of it that Finish did not report is dropped (the
  // failure that unwinds is the one that counts).
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // The block to fill next, kBlockSize bytes, never the one being written.
  uint8_t* Block() { return blocks_[filling_].data(); }
  // Hands on the first `count` bytes of Block() once the block before is written; throws
  // the failure of a block before (with no thread, of this one).
  void Write(size_t count);
  // Waits until every block handed on is written; throws the failure of the first that failed:
  // its write's, or "Error reading zip file" when the content is complete and its CRC-32 is
  // not the one expected (its last block is then not written).
  void Finish();

 private:
  void Run();
  // Checks and writes one block; on the writer's thread, or the caller's when there is none.
  void Put(const uint8_t* data, size_t count);
  void WaitForWriter(std::unique_lock<std::mutex>& lock);

  IOutputFile& file_;
  const ContentCheck check_;
  std::function<void(size_t)> written_;
  std::vector<uint8_t> blocks_[2];
  unsigned filling_ = 0;  // the caller's block; the other may be in hand
  // The content checked so far: touched only by Put.
  uint32_t crc_ = 0;
  uint64_t checked_ = 0;

  size_t inHand_ = 0;    // bytes of the other block to write; 0: the writer is idle
  size_t reported_ = 0;  // bytes written but not yet reported to `written_`
  bool quit_ = false;
  std::exception_ptr failure_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread writer_;  // last: started once the rest is ready
};

}  // namespace zip
