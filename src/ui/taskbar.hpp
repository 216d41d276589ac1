// The progress shown on a window's taskbar button, through the shell's ITaskbarList3 where the
// system has it; where it does not, every call does nothing.
#pragma once
#include <windows.h>
#include <shobjidl.h>

#include <cstdint>

#include "platform/win32/com_ptr.hpp"

namespace ui {

enum class TTaskbarProgressState { None, Indeterminate, Normal, Error, Paused };

class TTaskbar {
 public:
  // `window`: the window whose button shows the progress; asked for on first use.
  void ProgressState(HWND window, TTaskbarProgressState state);
  void ProgressValue(HWND window, uint64_t done, uint64_t total);

 private:
  ITaskbarList3* List();

  win32::ComPtr<ITaskbarList3> list_;
  bool tried_ = false;
};

}  // namespace ui
