/*
 * Runs queued entry jobs on a pool of threads and keeps the progress they share. Submit puts a job
 * on the queue, a worker in Run takes it and calls its work, and the callback given to that work
 * counts content and stops the job by throwing. Queue, unfinished count and failure change under
 * one mutex, while the failed index and cancel flag are atomics so the callback can test them
 * without it. Failures are read back after Wait.
 */
#include "zip/pipeline/entry_workers.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <system_error>
#include <utility>

namespace zip {

unsigned DefaultWorkerCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores, 1u, kMaxWorkers);
}

void SharedProgress::Add(uint64_t count) {
  // Sizes are the archive's claims: a sum that would overflow stops at the largest value.
  uint64_t now = content_.load(std::memory_order_relaxed);
  uint64_t next;
  // A failed exchange reloads `now`, so the capped sum is worked out afresh on each try and no
  // other thread's count is lost.
  do {
    next = count > std::numeric_limits<uint64_t>::max() - now ? std::numeric_limits<uint64_t>::max()
                                                              : now + count;
  } while (!content_.compare_exchange_weak(now, next, std::memory_order_relaxed));
}

// Caps the entry at its stated size: with size 100 and 70 counted, a report of 50 adds 30, and
// later ones add nothing.
void SharedProgress::Entry::Content(uint64_t count) {
  const uint64_t room = size_ - counted_;
  const uint64_t n = std::min(room, count);
  counted_ += n;
  if (n) shared_.Add(n);
}

// Tops the entry up to its full size, then counts it as done on the first call alone, so a
// repeated call changes neither total.
void SharedProgress::Entry::Done() {
  Content(size_ - counted_);
  if (!std::exchange(done_, true)) shared_.entries_.fetch_add(1, std::memory_order_relaxed);
}

EntryWorkers::EntryWorkers(unsigned count, bool readAhead) {
  for (unsigned i = 0; i < count; ++i) {
    try {
      threads_.emplace_back([this, readAhead] {
        ContentBuffers buffers;
        buffers.sharedBudget = &wholeBudget_;
        buffers.StartHelpers(readAhead);
        Run(buffers);
      });
    } catch (const std::system_error&) {
      break;  // as many as the system gives
    }
  }
}

EntryWorkers::~EntryWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so that a worker between testing its condition and going to sleep cannot
    // miss the wake-up.
    quit_ = true;
  }
  cancelled_.store(true);
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void EntryWorkers::Submit(size_t index, uint64_t size, SharedProgress::Entry& counted, Work work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push(Job{index, size, &counted, std::move(work)});
    ++unfinished_;
    // A small file costs less than waking a worker for it: small ones wake a worker only once
    // a few are queued, or when the walk waits.
    if (size < kWakeWorkerAtOnce && queue_.size() < kWakeBatch) return;
  }
  work_.notify_one();
}

void EntryWorkers::Fail(size_t index, std::exception_ptr failure) {
  std::lock_guard<std::mutex> lock(mutex_);
  Record(index, std::move(failure));
}

// The caller holds mutex_. Failures at 7, 3 and then 5 leave 3 recorded; kNone is the largest
// index, so a first failure is below it.
void EntryWorkers::Record(size_t index, std::exception_ptr failure) {
  if (index < failedIndex_.load()) {
    failedIndex_.store(index);
    failure_ = std::move(failure);
  }
}

void EntryWorkers::Wait(const std::function<void()>& pump, uint64_t intervalMs) {
  const auto interval = std::chrono::milliseconds(std::max<uint64_t>(intervalMs, 1));
  work_.notify_all();  // the files queued without waking anyone
  for (;;) {
    bool done;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      done = idle_.wait_for(lock, interval, [this] { return unfinished_ == 0; });
    }
    // Called without the lock, and once more after the last job ended, so the final counts are
    // reported too.
    pump();
    if (done) return;
  }
}

void EntryWorkers::RethrowFailure() {
  std::exception_ptr failure;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    failure = failure_;
  }
  if (failure) std::rethrow_exception(failure);
}

std::optional<size_t> EntryWorkers::FailedIndex() const {
  const size_t index = failedIndex_.load();
  return index == kNone ? std::nullopt : std::optional<size_t>(index);
}

std::exception_ptr EntryWorkers::Failure() {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

void EntryWorkers::ClearFailure() {
  std::lock_guard<std::mutex> lock(mutex_);
  failedIndex_.store(kNone);
  failure_ = nullptr;
}

void EntryWorkers::Run(ContentBuffers& buffers) {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [this] { return quit_ || !queue_.empty(); });
      // Tested before the queue is touched: on quitting, jobs still queued are left unrun.
      if (quit_) return;
      job = queue_.top();
      queue_.pop();
    }
    std::exception_ptr failure;
    if (job.index < failedIndex_.load()) {
      SharedProgress::Entry& counted = *job.counted;
      try {
        job.work(buffers, [this, &job, &counted](size_t count) {
          if (job.index > failedIndex_.load() || cancelled_.load(std::memory_order_relaxed))
            throw Dropped{};
          counted.Content(count);
        });
        counted.Done();
      } catch (const Dropped&) {
      } catch (...) {
        failure = std::current_exception();
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before the count drops, under the same lock, so Wait cannot see zero while a
      // failure is still unrecorded.
      if (failure) Record(job.index, std::move(failure));
      --unfinished_;
    }
    idle_.notify_all();
  }
}

}  // namespace zip
