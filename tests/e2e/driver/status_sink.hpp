// The driver's end of the status hook: logs each status text the hook hands over ("shown"
// events) and keeps the last one, and places the hook on the updater's UI thread.
#pragma once
#include <windows.h>

#include <mutex>
#include <string>

#include "event_log.hpp"
#include "support/win32/hook_sink.hpp"

namespace e2e {

class StatusSink {
 public:
  explicit StatusSink(EventLog& log);
  StatusSink(const StatusSink&) = delete;
  StatusSink& operator=(const StatusSink&) = delete;

  // Hooks the thread (of another process, before it runs: started suspended). Returns the
  // Win32 error, 0 on success. The hook stays until the sink is destroyed.
  DWORD Hook(DWORD thread_id);

  // The last text the hook handed over and when (the log's clock); false before the first.
  bool Latest(std::wstring& text, double& ms);

 private:
  void Receive(const COPYDATASTRUCT& data);

  EventLog& log_;
  std::mutex mutex_;
  std::wstring latest_;
  double latest_ms_ = -1;
  test_support::HookSink sink_;  // last: it ends before what it hands over to
};

}  // namespace e2e
