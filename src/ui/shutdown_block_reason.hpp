// The reason a window gives the user while it holds up the end of the Windows session (it
// answers WM_QUERYENDSESSION with FALSE meanwhile); withdrawn when this is destroyed. The
// functions exist from Vista on and are looked up at run time: where they are missing, or the
// system refuses the reason, the window holds up the end all the same, without a reason.
#pragma once
#include <windows.h>

#include "rtl/text.hpp"

namespace ui {

class ShutdownBlockReason {
 public:
  ShutdownBlockReason(HWND window, const rtl::String& reason);
  ShutdownBlockReason(const ShutdownBlockReason&) = delete;
  ShutdownBlockReason& operator=(const ShutdownBlockReason&) = delete;
  ~ShutdownBlockReason();

 private:
  HWND window_;
  bool created_ = false;
};

}  // namespace ui
