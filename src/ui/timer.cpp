/*
 * Drives a Windows timer on a hidden window: the setters store their value and call Update, and
 * WM_TIMER returns through WndProc to OnTimer. Ticks need a message loop on the thread that
 * created the object.
 */
#include "ui/timer.hpp"

namespace ui {

namespace {
constexpr UINT_PTR kTimerId = 1;
}

TTimer::TTimer() {
  static const WindowClass timerClass{L"TTimerWindow", nullptr, nullptr};
  CreateHandle(timerClass, 0, 0, HWND_MESSAGE, 0, L"", 0, 0, 0, 0);
}

TTimer::~TTimer() { ::KillTimer(Handle(), kTimerId); }

void TTimer::Enabled(bool enabled) {
  enabled_ = enabled;
  Update();
}

void TTimer::Interval(UINT milliseconds) {
  interval_ = milliseconds;
  Update();
}

void TTimer::Update() {
  ::KillTimer(Handle(), kTimerId);
  // Any setter call, even with an unchanged value, starts a full interval again; an interval of 0
  // leaves the timer stopped.
  if (enabled_ && interval_ > 0) ::SetTimer(Handle(), kTimerId, interval_, nullptr);
}

LRESULT TTimer::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == kTimerId) {
    if (OnTimer) OnTimer();
    return 0;
  }
  return TWindow::WndProc(message, wParam, lParam);
}

}  // namespace ui
