// Starting the updated application through the shell ("open"), as the program always has, on a
// short-lived thread with a COM apartment of its own, while the window keeps answering: the
// shell may hand the start to extensions it loads, check the file's zone or wait for a scanner,
// which takes seconds on a busy machine.
#pragma once
#include <windows.h>

#include <functional>

#include "rtl/text.hpp"

namespace app {

// ShellExecuteW(owner, "open", path, "", no folder, SW_SHOWNORMAL); returns once it has
// returned, with `pending` run whenever messages come meanwhile.
void OpenThroughShell(HWND owner, const rtl::String& path, const std::function<void()>& pending);

}  // namespace app
