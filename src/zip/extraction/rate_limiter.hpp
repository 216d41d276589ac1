// Lets an event through at most once per interval of a clock: the first time it is asked, and
// then once the interval has passed since the last time it said yes.
#pragma once
#include <cstdint>
#include <utility>

#include "zip/progress.hpp"

namespace zip {

class RateLimiter {
 public:
  RateLimiter(uint64_t intervalMs, MillisecondClock clock)
      : intervalMs_(intervalMs), clock_(std::move(clock)) {}

  // True when the event may happen now; the interval then starts again.
  bool Due() {
    const uint64_t now = clock_ ? clock_() : 0;
    if (passed_ && now - last_ < intervalMs_) return false;
    passed_ = true;
    last_ = now;
    return true;
  }
  // The event happened anyway (a report that must not wait): the interval starts again.
  void Reset() {
    passed_ = true;
    last_ = clock_ ? clock_() : 0;
  }

 private:
  uint64_t intervalMs_;
  MillisecondClock clock_;
  bool passed_ = false;
  uint64_t last_ = 0;
};

}  // namespace zip
