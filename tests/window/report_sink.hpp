// The probe's end of the hook: keeps the hook's last report of each kind, and places the hook
// on the updater's UI thread.
#pragma once
#include <windows.h>

#include <map>
#include <mutex>
#include <optional>

#include "probe_report.hpp"
#include "support/win32/hook_sink.hpp"

namespace window_probe {

class ReportSink {
 public:
  ReportSink();
  ReportSink(const ReportSink&) = delete;
  ReportSink& operator=(const ReportSink&) = delete;

  // Hooks a thread of another process (started suspended, so that nothing passes unseen).
  // Returns the Win32 error, 0 on success.
  DWORD Hook(DWORD threadId);
  // The last report of a kind (kFirstTickCopy, kDpiChangedCopy), if one came.
  std::optional<FirstTickReport> Report(ULONG_PTR kind) const;

 private:
  void Receive(const COPYDATASTRUCT& data);

  mutable std::mutex mutex_;
  std::map<ULONG_PTR, FirstTickReport> reports_;
  test_support::HookSink sink_;  // last: it ends before what it hands over to
};

}  // namespace window_probe
