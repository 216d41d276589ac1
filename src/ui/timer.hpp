// A timer that calls OnTimer every Interval milliseconds while Enabled, through WM_TIMER on a
// message-only window of its own (so ticks come only when no input or paint is pending).
#pragma once
#include <functional>

#include "ui/window.hpp"

namespace ui {

class TTimer : public TWindow {
 public:
  TTimer();
  ~TTimer() override;

  bool Enabled() const { return enabled_; }
  void Enabled(bool enabled);
  UINT Interval() const { return interval_; }
  void Interval(UINT milliseconds);
  std::function<void()> OnTimer;

 protected:
  LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Update();
  bool enabled_ = true;
  UINT interval_ = 1000;  // milliseconds: the class library's default, one second
};

}  // namespace ui
