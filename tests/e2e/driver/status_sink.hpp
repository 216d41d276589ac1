// The driver's end of the status hook: a hidden window on a thread of its own that logs each
// status text the hook hands over ("shown" events), and the hook's installation on the
// updater's UI thread.
#pragma once
#include <windows.h>

#include <mutex>
#include <string>
#include <thread>

#include "event_log.hpp"

namespace e2e {

class StatusSink {
 public:
  explicit StatusSink(EventLog& log);
  StatusSink(const StatusSink&) = delete;
  StatusSink& operator=(const StatusSink&) = delete;
  ~StatusSink();

  // Hooks the thread (of another process, before it runs: started suspended). Returns the
  // Win32 error, 0 on success. The hook stays until the sink is destroyed.
  DWORD Hook(DWORD thread_id);

  // The last text the hook handed over and when (the log's clock); false before the first.
  bool Latest(std::wstring& text, double& ms);

 private:
  void Run(HANDLE ready);
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  EventLog& log_;
  HWND window_ = nullptr;
  HMODULE hook_module_ = nullptr;
  HHOOK hook_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::wstring latest_;
  double latest_ms_ = -1;
};

}  // namespace e2e
