/*
 * Draws a panel whose caption lives only in the window text, with no copy in the object. Both
 * Caption methods go through the window, Paint reads the text back at each repaint, and WndProc
 * asks for a repaint when it changes.
 */
#include "ui/panel.hpp"

#include <vector>

#include "platform/win32/gdi_guards.hpp"
#include "rtl/wide.hpp"
#include "ui/dpi.hpp"

namespace ui {

namespace {
constexpr int kBevelWidth = 1;  // design pixels: the stored design's bevel width
}  // namespace

const WindowClass& TPanel::Class() const {
  static const WindowClass panelClass{L"TPanel", nullptr, nullptr};
  return panelClass;
}

void TPanel::Caption(const rtl::String& text) { ::SetWindowTextW(Handle(), rtl::W(text)); }

rtl::String TPanel::Caption() const {
  const int length = ::GetWindowTextLengthW(Handle());
  // One element more for the terminating null. The count copied excludes it and sets the string's
  // length, since the length asked for first may be too large.
  std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1);
  const int copied = ::GetWindowTextW(Handle(), buffer.data(), length + 1);
  return rtl::FromW(buffer.data(), static_cast<size_t>(copied));
}

void TPanel::Paint(HDC dc) {
  RECT r;
  ::GetClientRect(Handle(), &r);
  ::FillRect(dc, &r, ::GetSysColorBrush(COLOR_BTNFACE));
  // A raised bevel of one design pixel, as wide as the DPI makes it.
  RECT edge = r;
  // Scale rounds: 1 ring at 96 DPI, 2 at 144 (1.5 rounded up) and 2 at 192, each one pixel inside
  // the last.
  for (int i = 0; i < Scale(kBevelWidth, Dpi()); ++i) {
    ::DrawEdge(dc, &edge, BDR_RAISEDINNER, BF_RECT);
    ::InflateRect(&edge, -1, -1);
  }
  const rtl::String text = Caption();
  if (text.empty()) return;
  const win32::SelectedObject font(dc, Font());
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
  ::DrawTextW(dc, rtl::W(text), static_cast<int>(text.size()), &r,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

LRESULT TPanel::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT: {
      // The text must be stored before the repaint reads it. No erase is needed, as Paint fills
      // the whole area.
      const LRESULT result = TControl::WndProc(message, wParam, lParam);
      ::InvalidateRect(Handle(), nullptr, FALSE);
      return result;
    }
  }
  return TControl::WndProc(message, wParam, lParam);
}

}  // namespace ui
