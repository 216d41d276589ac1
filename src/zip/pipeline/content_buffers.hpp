// What one worker decodes entries with, kept from entry to entry: its blocks, its buffer for
// entries decoded whole and the budget those buffers share, and its write-behind and read-ahead
// executors. See docs/extraction.md.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "zip/decode/whole_deflate_decoder.hpp"
#include "zip/pipeline/executor.hpp"
#include "zip/pipeline/tuning.hpp"

namespace zip {

// Where an entry is decoded whole by libdeflate rather than streamed (see entry_content.hpp):
// compressed bytes plus content up to `budget`. The same for every worker count.
struct WholeEntryLimits {
  uint64_t budget = kWholeBudget;
};

// The whole buffers' memory that the workers share: a worker that needs more than
// kKeptWholeBuffer waits until its share is free, so that the buffers together stay within one
// budget however many workers decode whole at once.
class WholeBudget {
 public:
  explicit WholeBudget(uint64_t total) : free_(total), total_(total) {}

  // A share taken, given back when it goes.
  class Share {
   public:
    Share(WholeBudget& budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {}
    ~Share() { budget_.GiveBack(bytes_); }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

   private:
    WholeBudget& budget_;
    uint64_t bytes_;
  };

  // Waits until `bytes` (at most the whole budget) are free, and takes them.
  std::unique_ptr<Share> Take(uint64_t bytes);

 private:
  void GiveBack(uint64_t bytes);

  std::mutex mutex_;
  std::condition_variable freed_;
  uint64_t free_;
  const uint64_t total_;
};

// What one thread decodes with, kept from entry to entry: two fixed blocks for streaming (and
// a larger input block for entries read ahead), the buffer of entries decoded whole, and the
// thread's write-behind and read-ahead executors. Its memory is bounded whatever the entries'
// sizes.
struct ContentBuffers {
  std::vector<uint8_t> in = std::vector<uint8_t>(kBlockSize);
  std::vector<uint8_t> out = std::vector<uint8_t>(kBlockSize);
  std::vector<uint8_t> largeIn;  // see StreamInput; made on first use
  WholeEntryLimits limits;
  // Shared with the other workers, when there are others.
  WholeBudget* sharedBudget = nullptr;
  std::vector<uint8_t> whole;                         // grows up to limits.budget
  std::unique_ptr<WholeDeflateDecoder> wholeDecoder;  // made on first use
  // The write-behind's executor; immediate until StartHelpers.
  std::unique_ptr<Executor> writer = std::make_unique<ImmediateExecutor>();
  // The read-ahead's, when the archive may be read from another thread beside this one
  // (IFileSystem::ConcurrentFiles): a large streamed entry's input is then read ahead, into one
  // more block while it streams. None: no read-ahead.
  std::unique_ptr<Executor> reader;

  // Starts this thread's helpers, for as long as the buffers live: a thread each for the
  // write-behind and, with `readAhead`, the read-ahead (immediate ones where the system gives
  // no thread).
  void StartHelpers(bool readAhead);
};

// The input block for an entry's stream: buffers.in, or buffers.largeIn for an entry that will
// be read ahead in large blocks (kMinBlocksAhead of them at least).
std::vector<uint8_t>& StreamInput(ContentBuffers& buffers, uint64_t compressedSizeHint);

}  // namespace zip
