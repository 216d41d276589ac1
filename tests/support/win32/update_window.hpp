// Test support on Win32: what the programs that watch the update window from outside (the e2e
// driver, the window probe) and the hooks they place in the updater's UI thread know of it:
// its class, its controls' IDs, and how to find them.
#pragma once
#include <windows.h>

namespace test_support {

constexpr const wchar_t* kFormClass = L"TFrmAtualiza";
constexpr int kPanel1Id = 101;
constexpr int kStatusPanelId = 102;
constexpr int kImage1Id = 103;
constexpr int kProgressBarId = 104;

inline bool IsUpdateForm(HWND window) {
  wchar_t name[64];
  return window && GetClassNameW(window, name, 64) > 0 && lstrcmpW(name, kFormClass) == 0;
}

// The status panel of an update window, which `form` receives.
inline bool IsStatusPanel(HWND window, HWND& form) {
  if (GetDlgCtrlID(window) != kStatusPanelId) return false;
  form = GetParent(window);
  return IsUpdateForm(form);
}

// The first descendant with the control ID, at any depth (Image1 lies inside Panel1, the
// progress bar inside the status panel, where GetDlgItem does not reach).
struct DescendantSearch {
  int id;
  HWND found;
};

// A callback of the system's calling convention (stdcall on i686, which no lambda has).
inline BOOL CALLBACK FindDescendantStep(HWND child, LPARAM param) {
  auto* s = reinterpret_cast<DescendantSearch*>(param);
  if (GetDlgCtrlID(child) != s->id) return TRUE;
  s->found = child;
  return FALSE;
}

inline HWND FindDescendant(HWND parent, int id) {
  DescendantSearch search{id, nullptr};
  EnumChildWindows(parent, FindDescendantStep, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace test_support
