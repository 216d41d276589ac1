// The probe's end of the hook: a hidden window, on a thread of its own, that keeps the hook's
// first-tick report, and the hook's installation on the updater's UI thread.
#pragma once
#include <windows.h>

#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "probe_report.hpp"

namespace window_probe {

class ReportSink {
 public:
  ReportSink();
  ReportSink(const ReportSink&) = delete;
  ReportSink& operator=(const ReportSink&) = delete;
  ~ReportSink();

  // Hooks a thread of another process (started suspended, so that nothing passes unseen).
  // Returns the Win32 error, 0 on success.
  DWORD Hook(DWORD threadId);
  // The last report of a kind (kFirstTickCopy, kDpiChangedCopy), if one came.
  std::optional<FirstTickReport> Report(ULONG_PTR kind) const;

 private:
  void Run(HANDLE ready);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
  HMODULE hookModule_ = nullptr;
  HHOOK hook_ = nullptr;
  mutable std::mutex mutex_;
  std::map<ULONG_PTR, FirstTickReport> reports_;
  std::thread thread_;
};

}  // namespace window_probe
