/*
 * Wraps the common controls' progress bar, which draws itself and holds its own position and
 * state. The constructor has the window class registered before a window can be created from it,
 * Created then sends the stored maximum, and later calls become messages to the control. Only the
 * maximum and the style are also kept here.
 */
#include "ui/progress_bar.hpp"

#include <commctrl.h>

namespace ui {

namespace {
constexpr UINT kMarqueeStepMs = 30;
}

TProgressBar::TProgressBar() : comctl32_(L"comctl32.dll") {
  // The class exists once the library has registered it.
  using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  if (const auto init = comctl32_.Proc<InitFn>("InitCommonControlsEx")) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    init(&controls);
  }
}

// The window goes before the library that runs its procedure.
TProgressBar::~TProgressBar() {
  // Members are destroyed before the base class, so leaving this to ~TWindow would release
  // comctl32_ first. WM_NCDESTROY clears the handle, so the base does not destroy the window
  // again.
  if (Handle()) ::DestroyWindow(Handle());
}

const WindowClass& TProgressBar::Class() const {
  // The final true makes CreateHandle subclass the registered class instead of registering one.
  static const WindowClass progressClass{PROGRESS_CLASSW, nullptr, nullptr, true};
  return progressClass;
}

DWORD TProgressBar::WindowStyle() const { return PBS_SMOOTH; }

void TProgressBar::Created() { Max(max_); }

int TProgressBar::Max() const { return max_; }

void TProgressBar::Max(int max) {
  max_ = max;
  // Before the window exists the value is only stored; Created sends it later.
  if (Handle()) ::SendMessageW(Handle(), PBM_SETRANGE32, 0, max);
}

int TProgressBar::Position() const {
  return static_cast<int>(::SendMessageW(Handle(), PBM_GETPOS, 0, 0));
}

void TProgressBar::Position(int position) { ::SendMessageW(Handle(), PBM_SETPOS, position, 0); }

void TProgressBar::Style(TProgressBarStyle style) {
  if (style == style_) return;
  style_ = style;
  const LONG_PTR styles = ::GetWindowLongPtrW(Handle(), GWL_STYLE);
  // The marquee message works only while the PBS_MARQUEE style is set, so the style goes on before
  // the animation starts and comes off after it stops.
  if (style == TProgressBarStyle::pbstMarquee) {
    ::SetWindowLongPtrW(Handle(), GWL_STYLE, styles | PBS_MARQUEE);
    ::SendMessageW(Handle(), PBM_SETMARQUEE, TRUE, kMarqueeStepMs);
  } else {
    ::SendMessageW(Handle(), PBM_SETMARQUEE, FALSE, 0);
    ::SetWindowLongPtrW(Handle(), GWL_STYLE, styles & ~static_cast<LONG_PTR>(PBS_MARQUEE));
  }
  ::InvalidateRect(Handle(), nullptr, TRUE);
}

void TProgressBar::State(TProgressBarState state) {
  const WPARAM value = state == TProgressBarState::pbsError    ? PBST_ERROR
                       : state == TProgressBarState::pbsPaused ? PBST_PAUSED
                                                               : PBST_NORMAL;
  ::SendMessageW(Handle(), PBM_SETSTATE, value, 0);
}

}  // namespace ui
