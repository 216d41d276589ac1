// The window's messages, run between pieces of the update's own work (the swap, an undo, a
// removal, a wait): often enough that the window answers within 50 ms whatever the pieces
// cost, and seldom enough that running them costs the work nothing.
#pragma once
#include <chrono>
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
    run_();
  }
  // Runs them now, as a wait that sleeps between its tries needs.
  void Now() {
    if (off_ || !run_) return;
    last_ = Clock::now();
    run_();
  }
  // From now on nothing runs: the rest of the work cannot wait for the window.
  // (Called from inside the messages themselves, so it keeps the function it may be in.)
  void Off() { off_ = true; }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kInterval{20};
  std::function<void()> run_;
  bool off_ = false;
  Clock::time_point last_{};
};

}  // namespace update
