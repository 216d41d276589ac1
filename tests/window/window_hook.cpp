// The probe's hook: a WH_CALLWNDPROC hook in the updater's UI thread. When the status panel is
// first sent a new text (the start timer's first tick), it reports, before the panel takes the
// text, what the panel showed until then, whether the window was visible, and the fonts of the
// window and its controls, to the probe's sink window.
#include <windows.h>

#include <vector>

#include "probe_report.hpp"
#include "support/win32/update_window.hpp"

namespace {

using namespace test_support;
using namespace window_probe;

bool reported = false;  // one report per process

FontReport FontOf(HWND window) {
  FontReport report{};
  report.found = window != nullptr;
  if (!window) return report;
  auto font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
  report.hasFont = font && GetObjectW(font, sizeof report.font, &report.font) == sizeof report.font;
  if (!report.hasFont) return report;
  if (HDC dc = GetDC(window)) {
    HGDIOBJ old = SelectObject(dc, font);
    // The full name tells the font file used; the face name repeats the one asked for.
    const UINT size = GetOutlineTextMetricsW(dc, 0, nullptr);
    std::vector<char> buffer(size);
    auto* outline = reinterpret_cast<OUTLINETEXTMETRICW*>(buffer.data());
    if (size && GetOutlineTextMetricsW(dc, size, outline)) {
      const auto* fullName = reinterpret_cast<const wchar_t*>(
          buffer.data() + reinterpret_cast<size_t>(outline->otmpFullName));
      lstrcpynW(report.renderedFace, fullName, LF_FACESIZE);
    }
    GetTextMetricsW(dc, &report.rendered);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
  }
  return report;
}

void Report(HWND form, HWND status, ULONG_PTR kind) {
  FirstTickReport report{};
  GetWindowTextW(status, report.statusBefore, 64);
  report.formVisible = IsWindowVisible(form);
  report.form = FontOf(form);
  report.panel1 = FontOf(FindDescendant(form, kPanel1Id));
  report.status = FontOf(status);
  report.image1 = FontOf(FindDescendant(form, kImage1Id));
  RECT r;
  GetWindowRect(form, &r);
  const LONG midX = (r.left + r.right) / 2, midY = (r.top + r.bottom) / 2;
  const POINT edges[6] = {{r.left, midY},       {r.right - 1, midY}, {midX, r.top},
                          {midX, r.bottom - 1}, {r.left, r.top},     {r.right - 1, r.bottom - 1}};
  for (int i = 0; i < 6; ++i)
    report.edgeHits[i] = SendMessageW(form, WM_NCHITTEST, 0, MAKELPARAM(edges[i].x, edges[i].y));
  HWND sink = FindWindowW(kSinkClass, nullptr);
  if (!sink) return;
  COPYDATASTRUCT data{kind, sizeof report, &report};
  DWORD_PTR result = 0;
  SendMessageTimeoutW(sink, WM_COPYDATA, reinterpret_cast<WPARAM>(form),
                      reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 5000, &result);
}

// What the system sends when the window moves to a monitor of another DPI.
void ChangeDpi(HWND form, UINT dpi) {
  RECT r;
  GetWindowRect(form, &r);
  RECT suggested{r.left, r.top, r.left + MulDiv(r.right - r.left, dpi, 96),
                 r.top + MulDiv(r.bottom - r.top, dpi, 96)};
  SendMessageW(form, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(dpi, dpi),
               reinterpret_cast<LPARAM>(&suggested));
  Report(form, FindDescendant(form, kStatusPanelId), kDpiChangedCopy);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK
    WindowProbeHookProc(int code, WPARAM wparam, LPARAM lparam) {
  static const UINT changeDpi = RegisterWindowMessageW(kChangeDpiMessage);
  if (code == HC_ACTION) {
    const auto* msg = reinterpret_cast<const CWPSTRUCT*>(lparam);
    HWND form = nullptr;
    if (!reported && msg->message == WM_SETTEXT && IsStatusPanel(msg->hwnd, form)) {
      reported = true;
      Report(form, msg->hwnd, kFirstTickCopy);
    } else if (msg->message == changeDpi && changeDpi && IsUpdateForm(msg->hwnd)) {
      ChangeDpi(msg->hwnd, static_cast<UINT>(msg->wParam));
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
