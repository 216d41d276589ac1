/*
 * Sends progress to a window's taskbar button through one shell object, created by List on first
 * use and shared by both public calls. COM must be initialised on the calling thread before the
 * first of them.
 */
#include "ui/taskbar.hpp"

#include <objbase.h>

namespace ui {

ITaskbarList3* TTaskbar::List() {
  if (tried_) return list_.get();
  // Set before the attempt, so a failure is final for this object and frequent progress calls do
  // not retry it.
  tried_ = true;
  // The object may be used only after HrInit succeeds; otherwise it is dropped, and null tells
  // callers to do nothing.
  if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                list_.PutVoid())) ||
      !list_ || FAILED(list_->HrInit()))
    list_.reset();
  return list_.get();
}

void TTaskbar::ProgressState(HWND window, TTaskbarProgressState state) {
  ITaskbarList3* list = List();
  if (!list) return;
  TBPFLAG flag = TBPF_NOPROGRESS;
  switch (state) {
    case TTaskbarProgressState::None:
      flag = TBPF_NOPROGRESS;
      break;
    case TTaskbarProgressState::Indeterminate:
      flag = TBPF_INDETERMINATE;
      break;
    case TTaskbarProgressState::Normal:
      flag = TBPF_NORMAL;
      break;
    case TTaskbarProgressState::Error:
      flag = TBPF_ERROR;
      break;
    case TTaskbarProgressState::Paused:
      flag = TBPF_PAUSED;
      break;
  }
  list->SetProgressState(window, flag);
}

void TTaskbar::ProgressValue(HWND window, uint64_t done, uint64_t total) {
  if (ITaskbarList3* list = List()) list->SetProgressValue(window, done, total);
}

}  // namespace ui
