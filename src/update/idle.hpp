// The window's messages, run between pieces of the update's own work (the swap, an undo, a
// removal, a wait): often enough that the window answers within 50 ms whatever the pieces
// cost, and seldom enough that running them costs the work nothing.
// Whatever the messages throw never cuts a piece of work in two: they are not run again, and
// their failure waits for the update's next boundary (Failure).
#pragma once
#include <chrono>
#include <exception>
#include <functional>

namespace update {

class Idle {
 public:
  explicit Idle(std::function<void()> run) : run_(std::move(run)) {}

  // Runs the messages when 20 ms have passed since they last ran.
  void operator()() {
    if (off_ || !run_) return;
    const Clock::time_point now = Clock::now();
    if (now - last_ < kInterval) return;
    last_ = now;
    Run();
  }
  // Runs them now, as a wait that sleeps between its tries needs.
  void Now() {
    if (off_ || !run_) return;
    last_ = Clock::now();
    Run();
  }
  // From now on nothing runs: the rest of the work cannot wait for the window.
  // (Called from inside the messages themselves, so it keeps the function it may be in.)
  void Off() { off_ = true; }

  // What the messages threw, when they did; null otherwise.
  std::exception_ptr Failure() const { return failure_; }

 private:
  void Run() {
    try {
      run_();
    } catch (...) {
      off_ = true;
      failure_ = std::current_exception();
    }
  }

  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kInterval{20};
  std::function<void()> run_;
  bool off_ = false;
  Clock::time_point last_{};
  std::exception_ptr failure_;
};

}  // namespace update
