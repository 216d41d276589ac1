// Finding a control of the update window by its control ID at any depth (Image1 lies inside
// Panel1, where GetDlgItem does not reach).
#pragma once
#include <windows.h>

namespace window_probe {

inline HWND FindChild(HWND parent, int id) {
  struct Search {
    int id;
    HWND found;
  } search{id, nullptr};
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        if (GetDlgCtrlID(child) != s->id) return TRUE;
        s->found = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace window_probe
