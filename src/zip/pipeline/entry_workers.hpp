// The worker threads of an extraction: files are created, decoded, written, timed and closed
// on them, largest first, while the extraction's own thread walks the archive and reports the
// progress. Each worker owns its buffers and its helpers (write-behind, read-ahead) for its
// whole life. The failure that counts is the one of the earliest entry in archive order, so
// that an archive fails with the same text whatever the number of workers: once an entry fails,
// no later entry starts, and the earlier ones still run to show whether one of them fails
// first. See docs/extraction.md.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>
#include <vector>

#include "zip/pipeline/content_buffers.hpp"

namespace zip {

// The processors of the machine, from 1 to kMaxWorkers.
unsigned DefaultWorkerCount();

// Content done, counted from any thread: each entry adds at most its central size, and exactly
// that once it is done (however often it is written), so that the sum never goes back and ends
// at the totals.
class SharedProgress {
 public:
  class Entry {
   public:
    Entry(SharedProgress& shared, uint64_t size) : shared_(shared), size_(size) {}
    void Content(uint64_t count);
    void Done();

   private:
    SharedProgress& shared_;
    uint64_t size_;
    uint64_t counted_ = 0;
    bool done_ = false;
  };

  uint64_t ContentDone() const { return content_.load(std::memory_order_relaxed); }
  uint64_t EntriesDone() const { return entries_.load(std::memory_order_relaxed); }

 private:
  void Add(uint64_t count);
  std::atomic<uint64_t> content_{0};
  std::atomic<uint64_t> entries_{0};
};

class EntryWorkers {
 public:
  // The work of one entry on a worker: `buffers` are the worker's own, `written` counts the
  // entry's content as it lands.
  using Work =
      std::function<void(ContentBuffers& buffers, const std::function<void(size_t)>& written)>;

  // Starts up to `count` threads (fewer when the system refuses more; none at all makes
  // Started() false), each with its helpers (`readAhead`: a read-ahead too). Their whole
  // buffers share one budget.
  EntryWorkers(unsigned count, bool readAhead);
  // Cancels the entries being written (they stop at their next block) and waits for the
  // workers (a failure or a progress handler that threw is on its way out).
  ~EntryWorkers();
  EntryWorkers(const EntryWorkers&) = delete;
  EntryWorkers& operator=(const EntryWorkers&) = delete;

  bool Started() const { return !threads_.empty(); }

  // Queues the entry at `index` (archive order) of central size `size`, its content counted in
  // `counted`, which outlives the work.
  void Submit(size_t index, uint64_t size, SharedProgress::Entry& counted, Work work);
  // The entry at `index` failed on the extraction's own thread.
  void Fail(size_t index, std::exception_ptr failure);
  // An entry has failed: nothing after it needs to be done.
  bool Failed() const { return failedIndex_.load() != kNone; }
  // Waits until every queued entry is done or dropped, calling `pump` about every `intervalMs`
  // on this thread meanwhile.
  void Wait(const std::function<void()>& pump, uint64_t intervalMs);
  // After Wait: throws the failure of the earliest entry that failed, if one did.
  void RethrowFailure();
  // After Wait: the earliest entry that failed, and its failure.
  std::optional<size_t> FailedIndex() const;
  std::exception_ptr Failure();
  // After Wait: the failure is forgotten, as when its entry is to be written again.
  void ClearFailure();

 private:
  static constexpr size_t kNone = ~size_t{0};
  struct Job {
    size_t index;
    uint64_t size;
    SharedProgress::Entry* counted;
    Work work;
  };
  struct LargestFirst {
    // Larger first; of equal sizes, the earlier in the archive first.
    bool operator()(const Job& a, const Job& b) const {
      return a.size != b.size ? a.size < b.size : a.index > b.index;
    }
  };
  struct Dropped {};  // a later entry than one that failed stops where it is

  void Run(ContentBuffers& buffers);
  void Record(size_t index, std::exception_ptr failure);

  std::mutex mutex_;
  std::condition_variable work_;  // a job was queued, or the workers are to stop
  std::condition_variable idle_;  // a job ended
  std::priority_queue<Job, std::vector<Job>, LargestFirst> queue_;
  size_t unfinished_ = 0;  // queued or running
  bool quit_ = false;
  std::atomic<bool> cancelled_{false};  // every entry in hand stops at its next block
  std::atomic<size_t> failedIndex_{kNone};
  std::exception_ptr failure_;
  WholeBudget wholeBudget_{kWholeBudget};
  std::vector<std::thread> threads_;  // last: the workers use everything above
};

}  // namespace zip
