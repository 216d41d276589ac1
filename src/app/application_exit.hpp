// Waiting for the application to be updated to exit, so that none of its files is still held
// when the package is unpacked over it.
#pragma once
#include <functional>

#include "rtl/text.hpp"

namespace app {

// True while some process runs from the executable `path` (full paths compared without case).
bool ApplicationRunning(const rtl::String& path);

// Waits while the application runs, checking about every 250 ms for at most 30 s, and calls
// `pending` between checks so that the window keeps answering.
void WaitForApplicationExit(const rtl::String& path, const std::function<void()>& pending);

}  // namespace app
