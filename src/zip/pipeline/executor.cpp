#include "zip/pipeline/executor.hpp"

#include <system_error>
#include <utility>

namespace zip {

ThreadedExecutor::ThreadedExecutor() : helper_([this] { Run(); }) {}

ThreadedExecutor::~ThreadedExecutor() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  helper_.join();
}

void ThreadedExecutor::Dispatch(Task task, bool wake) {
  bool notify;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
    if (wake) awake_ = true;
    notify = wake && sleeping_;
  }
  if (notify) changed_.notify_one();
}

void ThreadedExecutor::Wake() {
  bool notify;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    awake_ = true;
    notify = sleeping_;
  }
  if (notify) changed_.notify_one();
}

// Once woken, runs the tasks until none is queued, then sleeps until the next wake-up; at the
// end, runs what is still queued.
void ThreadedExecutor::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (queue_.empty() || !(awake_ || quit_)) {
      if (quit_ && queue_.empty()) return;
      awake_ = false;
      sleeping_ = true;
      changed_.wait(lock, [this] { return (awake_ && !queue_.empty()) || quit_; });
      sleeping_ = false;
      continue;
    }
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // what it holds goes before its owner hears the queue is done
    lock.lock();
  }
}

std::unique_ptr<Executor> StartExecutor() {
  try {
    return std::make_unique<ThreadedExecutor>();
  } catch (const std::system_error&) {
    return std::make_unique<ImmediateExecutor>();
  }
}

}  // namespace zip
