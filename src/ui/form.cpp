/*
 * Builds a top-level window at 96 DPI and then adapts it to the DPI its monitor reports. Creation
 * and WM_DPICHANGED share ApplyDpi, which remakes the font, sizes the window again and passes the
 * DPI on to the controls that Insert has recorded. WndProc answers the close, session-end and DPI
 * messages and leaves the rest to TWindow.
 */
#include "ui/form.hpp"

#include "ui/application.hpp"
#include "ui/dpi.hpp"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0  // Windows 8.1 and later
#endif

namespace ui {

namespace {

WindowClass FormClass(const FormDesign& design) {
  HICON icon = ::LoadIconW(::GetModuleHandleW(nullptr), L"MAINICON");
  return {design.className, ::GetSysColorBrush(COLOR_BTNFACE), icon};
}

}  // namespace

TForm::TForm(const FormDesign& design) : design_(design), dpi_(kDesignDpi) {
  const SIZE size =
      WindowSizeForClient(design.clientWidth, design.clientHeight, design.style, 0, kDesignDpi);
  CreateHandle(FormClass(design), design.style | WS_CLIPCHILDREN, 0, nullptr, 0,
               reinterpret_cast<const wchar_t*>(design.caption), CW_USEDEFAULT, CW_USEDEFAULT,
               size.cx, size.cy);
  // The monitor can only be asked for once the window exists, so creation uses 96 DPI and this
  // corrects it. No control has been inserted yet.
  ApplyDpi(WindowDpi(Handle()));
}

void TForm::Insert(TControl& control, const ControlDesign& design, TControl* parent) {
  control.Create(parent ? parent->Handle() : Handle(), design, dpi_);
  // Only the pointer is kept: the control must outlive any later ApplyDpi. One whose Create throws
  // is not recorded.
  controls_.push_back(&control);
}

void TForm::ApplyDpi(UINT dpi) {
  dpi_ = dpi;
  font_ = CreateDesignFont(design_.font, dpi);
  ::SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  const SIZE size =
      WindowSizeForClient(design_.clientWidth, design_.clientHeight, design_.style, 0, dpi);
  ::SetWindowPos(Handle(), nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  for (TControl* control : controls_) control->ApplyDpi(dpi);
}

void TForm::Show() {
  // Later calls leave the window where the user has moved it.
  if (!shown_) {
    shown_ = true;
    RECT r;
    ::GetWindowRect(Handle(), &r);
    // A window 800 wide on a primary screen 1920 wide gets x = (1920 - 800) / 2 = 560.
    const int width = r.right - r.left, height = r.bottom - r.top;
    ::SetWindowPos(Handle(), nullptr, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                   (::GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ::ShowWindow(Handle(), SW_SHOWNORMAL);
  ::UpdateWindow(Handle());
}

LRESULT TForm::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SHOWWINDOW:
      if (wParam && OnShow) OnShow();
      break;
    case WM_CLOSE:
      // Returning 0 keeps the default procedure from destroying the window; other forms are only
      // hidden and can be shown again.
      if (Application.MainForm() == this) {
        Application.Terminate();
        return 0;
      }
      ::ShowWindow(Handle(), SW_HIDE);
      return 0;
    case WM_QUERYENDSESSION:
      if (OnQueryEndSession) return OnQueryEndSession() ? TRUE : FALSE;
      break;
    case WM_ENDSESSION:
      if (OnEndSession) OnEndSession(wParam != FALSE);
      return 0;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      // ApplyDpi sets a size of its own, so the system's suggested rectangle must come after it to
      // have the last word.
      ApplyDpi(HIWORD(wParam));
      ::SetWindowPos(Handle(), nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
  }
  return TWindow::WndProc(message, wParam, lParam);
}

}  // namespace ui
