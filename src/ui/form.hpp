// A top-level window built from its design: fixed size, button-face background, the program's
// icon, laid out at 96 DPI and scaled to the DPI of its monitor at creation and on every
// change. Closing the main form is a termination request; the window is not hidden first. The
// end of the Windows session is asked of it and told to it through two events.
#pragma once
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "ui/component.hpp"
#include "ui/control.hpp"
#include "ui/design.hpp"
#include "ui/window.hpp"

namespace ui {

class TForm : public TComponent, public TWindow {
 public:
  // Raised when the window is about to be shown.
  std::function<void()> OnShow;
  // Asked whether the Windows session may end (WM_QUERYENDSESSION); false holds the end up.
  // Without a handler it may.
  std::function<bool()> OnQueryEndSession;
  // Told whether the session ends after all (WM_ENDSESSION). Once the handler has returned
  // from an end, the system may end the process at any moment.
  std::function<void(bool ending)> OnEndSession;

  // Shows the window; the first time, centred on the screen.
  void Show();

 protected:
  // Creates the window, hidden, sized for the DPI of its monitor.
  explicit TForm(const FormDesign& design);
  // Creates a control from its design, as a child of `parent` (the form when null).
  void Insert(TControl& control, const ControlDesign& design, TControl* parent = nullptr);
  LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void ApplyDpi(UINT dpi);

  const FormDesign& design_;
  UINT dpi_;
  FontHandle font_;
  std::vector<TControl*> controls_;
  bool shown_ = false;
};

}  // namespace ui
