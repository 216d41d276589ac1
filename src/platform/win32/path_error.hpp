// The failure texts of the Win32 file system, shared by its files: what was being done, the
// full path in double quotes, ". " and the system's text for the error.
#pragma once
#include <windows.h>

#include "platform/messages.hpp"
#include "platform/win32/native_path.hpp"
#include "platform/win32/win32_error.hpp"
#include "rtl/exception.hpp"

namespace win32 {

inline rtl::Exception PathError(const platform::messages::Failure& what, const rtl::String& path,
                                DWORD code) {
  return platform::messages::PathFailure(what, FullPath(path), SystemErrorText(code));
}

inline rtl::Exception NotRegularError(const platform::messages::Failure& what,
                                      const rtl::String& path) {
  return platform::messages::PathFailure(what, FullPath(path), platform::messages::kNotRegular);
}

}  // namespace win32
