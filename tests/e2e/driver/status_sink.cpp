#include "status_sink.hpp"

#include "status_hook.hpp"

namespace e2e {

namespace {

struct SinkSearch {
  DWORD pid;
  HWND found;
};

// One window of EnumWindows: the search ends at the sink window of this process.
BOOL CALLBACK FindSinkWindow(HWND window, LPARAM param) {
  auto* s = reinterpret_cast<SinkSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t name[64];
  if (pid == s->pid && GetClassNameW(window, name, 64) > 0 && lstrcmpW(name, kSinkClass) == 0) {
    s->found = window;
    return FALSE;
  }
  return TRUE;
}

// The sink window of this process: top-level, of the sink's class.
HWND OwnSinkWindow() {
  SinkSearch search{GetCurrentProcessId(), nullptr};
  EnumWindows(FindSinkWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

StatusSink::StatusSink(EventLog& log)
    : log_(log), sink_(kSinkClass, [this](const COPYDATASTRUCT& data) { Receive(data); }) {}

DWORD StatusSink::Hook(DWORD thread_id) {
  // Named for the thread before the hook can look for it.
  HWND window = OwnSinkWindow();
  if (!window) return ERROR_INVALID_WINDOW_HANDLE;
  if (!SetWindowTextW(window, SinkTitle(thread_id).c_str())) return GetLastError();
  return sink_.Hook(L"kelbrin-driver-hook.dll", "StatusHookProc", thread_id);
}

bool StatusSink::Latest(std::wstring& text, double& ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  text = latest_;
  ms = latest_ms_;
  return latest_ms_ >= 0;
}

void StatusSink::Receive(const COPYDATASTRUCT& data) {
  if (data.dwData != kStatusTextCopy) return;
  std::wstring text;
  if (data.lpData) {
    text.assign(static_cast<const wchar_t*>(data.lpData), data.cbData / sizeof(wchar_t));
  }
  log_.Write(JsonLine("shown").Add("text", text));
  std::lock_guard<std::mutex> lock(mutex_);
  latest_ = text;
  latest_ms_ = log_.Ms();
}

}  // namespace e2e
