// The entries' local times as the system keeps times: by the time-zone rules of their own date.
#pragma once
#include <windows.h>

#include "zip/file_system.hpp"

namespace win32 {

// False when the system cannot convert `time` (a date it does not take).
bool ToFileTime(const zip::LocalDateTime& time, FILETIME& stamp);

}  // namespace win32
