// A panel: a raised 1-pixel bevel on the button face, with its caption centred both ways in
// its own font. The caption is the window text, so another process can read it (WM_GETTEXT).
#pragma once
#include "rtl/text.hpp"
#include "ui/control.hpp"

namespace ui {

class TPanel : public TControl {
 public:
  void Caption(const rtl::String& text);
  rtl::String Caption() const;

 protected:
  const WindowClass& Class() const override;
  LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Paint(HDC dc) override;
};

}  // namespace ui
