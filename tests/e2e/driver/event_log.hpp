// The driver's output: one JSON line per event, each stamped with the milliseconds since the
// driver started ("ms", a steady clock) and the wall-clock time ("unix", seconds since 1970,
// the clock the package server's request log uses). Safe to call from several threads.
#pragma once
#include <windows.h>

#include <cstdio>
#include <mutex>

#include "json_line.hpp"

namespace e2e {

class EventLog {
 public:
  explicit EventLog(std::FILE* out);
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Milliseconds since the log was made.
  double Ms() const;
  void Write(JsonLine line);

 private:
  std::FILE* out_;
  std::mutex mutex_;
  LARGE_INTEGER frequency_{};
  LARGE_INTEGER start_{};
};

}  // namespace e2e
