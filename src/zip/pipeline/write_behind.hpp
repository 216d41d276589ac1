// Writing a streamed entry's blocks into its file through the worker's write-behind executor
// while the content reader decodes the next one, so that a large entry costs the longer of
// decoding and writing rather than their sum. The CRC-32 is computed there too, block by block
// (on the caller's thread for content that costs nothing to decode), and the block that
// completes the content is written only once it matched. The blocks form a ring: the caller
// decodes into one while those before it are checked and written, so no block is copied.
// See docs/extraction.md.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "zip/pipeline/content_crc.hpp"
#include "zip/pipeline/executor.hpp"
#include "zip/file_system.hpp"
#include "zip/format/local_header.hpp"
#include "zip/pipeline/tuning.hpp"

namespace zip {

class WriteBehind {
 public:
  // Where the CRC-32 is computed: on the writing thread, beside a decoder that has the longer
  // work, or on the caller's for content that costs nothing to decode (stored), whose writer
  // then has only the writes.
  enum class CheckOn { Writer, Caller };

  // Blocks of the content `check` describes go to `file`, written by `executor` (an immediate
  // one writes each block within Write). `written` hears of each block once it is in the file,
  // on the caller's thread, from the next Write or from Finish.
  WriteBehind(Executor& executor, IOutputFile& file, const ContentCheck& check,
              std::function<void(size_t count)> written, CheckOn checkOn = CheckOn::Writer);
  // Waits for the blocks in hand; a failure of theirs that Finish did not report is dropped (the
  // failure that unwinds is the one that counts). The executor then holds no task of this one.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // The block to fill next, kBlockSize bytes, never the one being written.
  uint8_t* Block() { return blocks_[filling_].data(); }
  // Hands on the first `count` bytes of Block(), and returns once the next block of the ring is
  // free; throws the failure of a block before (with an immediate executor, of this one).
  void Write(size_t count);
  // Waits until every block handed on is written; throws the failure of the first that failed:
  // its write's, or "Error reading zip file" when the content is complete and its CRC-32 is
  // not the one expected (its last block is then not written).
  void Finish();

 private:
  // The task of the block in slot `slot`: checked unless the caller checks, written, and its
  // outcome handed back; after a failure the blocks behind it are dropped unwritten.
  void WriteSlot(size_t slot);
  template <typename Ready>
  void WaitForWriter(std::unique_lock<std::mutex>& lock, Ready ready);

  Executor& executor_;
  IOutputFile& file_;
  std::function<void(size_t)> written_;
  const CheckOn checkOn_;
  std::vector<uint8_t> blocks_[kWriteBehindBlocks];
  size_t counts_[kWriteBehindBlocks] = {};
  size_t filling_ = 0;  // the caller's block; the `queued_` before it (in a ring) are the writer's
  ContentCrc crc_;      // on one thread only: the writer's or the caller's (checkOn_)

  size_t queued_ = 0;                  // blocks handed on and not yet written (or dropped)
  std::vector<size_t> writtenBlocks_;  // sizes of the blocks written, not yet reported
  std::vector<size_t> reporting_;      // the caller's: those being reported
  std::exception_ptr failure_;         // until the caller is told of it
  bool failed_ = false;                // for good: no block after a failed one is written
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace zip
