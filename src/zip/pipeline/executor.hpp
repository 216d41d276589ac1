// Where a worker's background work runs: its write-behind and its read-ahead each hand their
// tasks to an executor that the worker owns for its whole life, so that no thread is started
// per entry. The threaded executor runs them on one helper thread; the immediate one runs each
// at once on the caller's thread, where no thread could be started (or none is wanted). Either
// way a task's owner sees the same outcome: it learns of a task's end from the task itself.
// See docs/extraction.md for the threads and what crosses between them.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zip {

class Executor {
 public:
  // A task never throws: it hands its outcome to its owner itself.
  using Task = std::function<void()>;
  virtual ~Executor() = default;

  // Runs `task` after those dispatched before it, one at a time. `wake`: the helper starts on
  // the tasks queued now; without it they may wait for a later wake-up (every wake-up of an
  // idle thread is a system call on the caller's). The immediate executor runs it before
  // returning.
  virtual void Dispatch(Task task, bool wake) = 0;
  // The tasks queued are to run now, however few.
  virtual void Wake() = 0;
};

// Runs every task at once, on the caller's thread.
class ImmediateExecutor final : public Executor {
 public:
  void Dispatch(Task task, bool) override { task(); }
  void Wake() override {}
};

// Runs the tasks on one helper thread of its own, started with it and joined when it goes (after
// the tasks still queued).
class ThreadedExecutor final : public Executor {
 public:
  ThreadedExecutor();  // throws std::system_error when the system gives no thread
  ~ThreadedExecutor() override;
  ThreadedExecutor(const ThreadedExecutor&) = delete;
  ThreadedExecutor& operator=(const ThreadedExecutor&) = delete;

  void Dispatch(Task task, bool wake) override;
  void Wake() override;

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> queue_;
  bool awake_ = false;     // the helper works through the queue until it is empty
  bool sleeping_ = false;  // the helper waits for a wake-up
  bool quit_ = false;
  std::thread helper_;  // last: started once the rest is ready
};

// A threaded executor, or an immediate one where the system gives no thread.
std::unique_ptr<Executor> StartExecutor();

}  // namespace zip
