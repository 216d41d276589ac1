// A child control of a form, built from its design entry: its window, its bounds and its own
// font, all scaled to the form's DPI.
#pragma once
#include <windows.h>

#include "platform/win32/unique_handle.hpp"
#include "ui/design.hpp"
#include "ui/dpi.hpp"
#include "ui/window.hpp"

namespace ui {

inline void DeleteFontHandle(HFONT font) { ::DeleteObject(font); }
using FontHandle = win32::UniqueHandle<HFONT, DeleteFontHandle>;

// The design font at `dpi`.
FontHandle CreateDesignFont(const FontDesign& font, UINT dpi);

class TControl : public TWindow {
 public:
  // Creates the window as a child of `parent`, laid out for `dpi`.
  void Create(HWND parent, const ControlDesign& design, UINT dpi);
  // Moves the control and remakes its font for another DPI.
  void ApplyDpi(UINT dpi);
  bool Visible() const;
  void Visible(bool visible);

 protected:
  virtual const WindowClass& Class() const = 0;
  // Window styles of the control's own kind, beside those of every child control.
  virtual DWORD WindowStyle() const { return 0; }
  // Called once the window exists, before it is first shown.
  virtual void Created() {}
  // Draws the whole client area. Controls paint without erasing first, so nothing flickers,
  // and repaint whole when resized, since their drawing depends on their size. Controls of a
  // system class are drawn by it.
  virtual void Paint(HDC) {}
  LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  HFONT Font() const { return font_.get(); }
  const ControlDesign* Design() const { return design_; }
  UINT Dpi() const { return dpi_; }

 private:
  const ControlDesign* design_ = nullptr;
  UINT dpi_ = kDesignDpi;
  FontHandle font_;
};

}  // namespace ui
