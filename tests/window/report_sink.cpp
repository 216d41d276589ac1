/*
 * Receive stores what the sink window hands over and Report returns a copy, both under the mutex
 * that guards the map.
 */
#include "report_sink.hpp"

namespace window_probe {

ReportSink::ReportSink()
    : sink_(kSinkClass, [this](const COPYDATASTRUCT& data) { Receive(data); }) {}

DWORD ReportSink::Hook(DWORD threadId) {
  return sink_.Hook(L"kelbrin-window-hook.dll", "WindowProbeHookProc", threadId);
}

std::optional<FirstTickReport> ReportSink::Report(ULONG_PTR kind) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = reports_.find(kind);
  if (found == reports_.end()) return std::nullopt;
  return found->second;
}

void ReportSink::Receive(const COPYDATASTRUCT& data) {
  // The cast below needs exactly one whole report, so data of another size is dropped.
  if (data.cbData != sizeof(FirstTickReport)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  reports_[data.dwData] = *static_cast<const FirstTickReport*>(data.lpData);
}

}  // namespace window_probe
