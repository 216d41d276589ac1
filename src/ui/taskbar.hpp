// The progress shown on a window's taskbar button, through the shell's ITaskbarList3 where the
// system has it; where it does not, every call does nothing.
#pragma once
#include <windows.h>
#include <shobjidl.h>

#include <cstdint>
#include <memory>

namespace ui {

enum class TTaskbarProgressState { None, Indeterminate, Normal, Error, Paused };

class TTaskbar {
 public:
  // `window`: the window whose button shows the progress; asked for on first use.
  void ProgressState(HWND window, TTaskbarProgressState state);
  void ProgressValue(HWND window, uint64_t done, uint64_t total);

 private:
  struct Release {
    void operator()(ITaskbarList3* list) const { list->Release(); }
  };
  ITaskbarList3* List();

  std::unique_ptr<ITaskbarList3, Release> list_;
  bool tried_ = false;
};

}  // namespace ui
