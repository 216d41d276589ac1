// What the window probe (window_probe.cpp) and its hook (window_hook.cpp, a DLL that runs in
// the updater's UI thread) share: the sink window that takes the hook's report, and the report
// itself, taken when the status panel is first given a new text (the first tick) and after a
// change of DPI the probe asks for. The window itself is support/win32/update_window.hpp.
#pragma once
#include <windows.h>

namespace window_probe {

constexpr const wchar_t* kSinkClass = L"KelbrinWindowProbeSink";
// WM_COPYDATA's dwData for a report taken on the first tick, and for one taken right after
// the window handled a change of DPI.
constexpr ULONG_PTR kFirstTickCopy = 0x4b575052UL;
constexpr ULONG_PTR kDpiChangedCopy = 0x4b575044UL;
// Sent to the window by the probe: the hook hands the window WM_DPICHANGED for the DPI in
// wParam, with the window's rectangle scaled to it as the suggestion, and reports.
constexpr const wchar_t* kChangeDpiMessage = L"KelbrinWindowProbeChangeDpi";

// A window's font as the program asked for it: WM_GETFONT, then GetObjectW inside its process
// (font handles mean nothing in another process).
struct FontReport {
  BOOL found;    // the window exists
  BOOL hasFont;  // WM_GETFONT gave a font GetObjectW could read
  LOGFONTW font;
  // What the system made of it in the window's DC: reported, never checked, because the
  // system substitutes fonts it lacks (Wine has no "Segoe UI").
  wchar_t renderedFace[LF_FACESIZE];  // the full name of the font used
  TEXTMETRICW rendered;
};

struct FirstTickReport {
  wchar_t statusBefore[64];  // first tick: the status panel's text just before the new one
  BOOL formVisible;          // the window was on screen by then
  FontReport form, panel1, status, image1;
  // WM_NCHITTEST on the window's edges and corners: left, right, top, bottom, top-left,
  // bottom-right.
  LRESULT edgeHits[6];
};

}  // namespace window_probe
