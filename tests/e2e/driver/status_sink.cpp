#include "status_sink.hpp"

#include "status_hook.hpp"

namespace e2e {

StatusSink::StatusSink(EventLog& log)
    : log_(log), sink_(kSinkClass, [this](const COPYDATASTRUCT& data) { Receive(data); }) {}

DWORD StatusSink::Hook(DWORD thread_id) {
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
