// The system's own text for a Win32 error code, without its trailing line break.
#pragma once
#include <windows.h>

#include "rtl/text.hpp"

namespace win32 {

rtl::String SystemErrorText(DWORD code);

}  // namespace win32
