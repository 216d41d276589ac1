/*
 * Creates child windows from design entries and rescales them. Create and ApplyDpi both compute
 * bounds and font from the 96 DPI design, so rounding does not add up over several DPI changes.
 * Create keeps only the address of the entry, which must therefore outlive the control.
 */
#include "ui/control.hpp"

#include "platform/win32/gdi_guards.hpp"
#include "rtl/wide.hpp"
#include "ui/dpi.hpp"

namespace ui {

FontHandle CreateDesignFont(const FontDesign& font, UINT dpi) {
  // A negative height asks for the character height; a positive one would mean the cell height,
  // which includes internal leading.
  return FontHandle(::CreateFontW(-Scale(font.height, dpi), 0, 0, 0,
                                  font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                                  DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                  DEFAULT_QUALITY, DEFAULT_PITCH, font.name));
}

void TControl::Create(HWND parent, const ControlDesign& design, UINT dpi) {
  design_ = &design;
  dpi_ = dpi;
  const wchar_t* text = design.caption ? reinterpret_cast<const wchar_t*>(design.caption) : L"";
  CreateHandle(Class(), WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WindowStyle(), 0, parent,
               design.id, text, Scale(design.left, dpi), Scale(design.top, dpi),
               Scale(design.width, dpi), Scale(design.height, dpi));
  font_ = CreateDesignFont(design.font, dpi);
  ::SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  Created();
  if (!design.hidden) ::ShowWindow(Handle(), SW_SHOWNA);
}

// Reads the control's own style bit, so a shown control on a hidden form still counts as visible.
bool TControl::Visible() const { return (::GetWindowLongW(Handle(), GWL_STYLE) & WS_VISIBLE) != 0; }

void TControl::Visible(bool visible) { ::ShowWindow(Handle(), visible ? SW_SHOWNA : SW_HIDE); }

LRESULT TControl::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A system class does its own painting and erasing, so the cases below must not take its
  // messages.
  if (Class().systemClass) return TWindow::WndProc(message, wParam, lParam);
  switch (message) {
    case WM_PAINT: {
      const win32::PaintDc dc(Handle());
      Paint(dc.get());
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills the whole area
    case WM_SIZE:
      ::InvalidateRect(Handle(), nullptr, FALSE);
      break;
  }
  return TWindow::WndProc(message, wParam, lParam);
}

void TControl::ApplyDpi(UINT dpi) {
  // Before Create there is neither a design to scale nor a window to move.
  if (!design_) return;
  dpi_ = dpi;
  font_ = CreateDesignFont(design_->font, dpi);
  ::SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  ::SetWindowPos(Handle(), nullptr, Scale(design_->left, dpi), Scale(design_->top, dpi),
                 Scale(design_->width, dpi), Scale(design_->height, dpi),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  ::InvalidateRect(Handle(), nullptr, TRUE);
}

}  // namespace ui
