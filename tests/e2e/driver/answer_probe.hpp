// Measures how soon the updater's window answers: from the moment the window exists until the
// updater ends, a WM_NULL sent with SendMessageTimeoutW every interval, then the progress bar's
// range and position read. One "answer" event each: when it was sent, how long the answer
// took, and the bar with the moment its reading ended.
#pragma once
#include <windows.h>

#include <atomic>
#include <thread>

#include "event_log.hpp"

namespace e2e {

class AnswerProbe {
 public:
  AnswerProbe(DWORD pid, DWORD interval_ms, EventLog& log);
  AnswerProbe(const AnswerProbe&) = delete;
  AnswerProbe& operator=(const AnswerProbe&) = delete;
  ~AnswerProbe();

 private:
  void Run();

  DWORD pid_;
  DWORD interval_ms_;
  EventLog& log_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace e2e
