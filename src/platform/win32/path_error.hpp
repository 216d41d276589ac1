// The failure texts of the Win32 file system, shared by its files: what was being done, the
// full path in double quotes, ". " and the system's text for the error.
#pragma once
#include <windows.h>

#include "platform/messages.hpp"
#include "platform/win32/win32_error.hpp"
#include "platform/win32/zip_file_system.hpp"
#include "rtl/exception.hpp"

namespace win32 {

inline rtl::Exception PathError(const platform::messages::Failure& what, const rtl::String& path, DWORD code) {
  return platform::messages::PathFailure(what, FullPath(path), SystemErrorText(code));
}

inline rtl::Exception NotRegularError(const platform::messages::Failure& what, const rtl::String& path) {
  return platform::messages::PathFailure(what, FullPath(path), platform::messages::kNotRegular);
}

// A NUL would cut the name short at the system call: such a name cannot exist.
inline bool Representable(const rtl::String& path) { return path.find(u'\0') == rtl::String::npos; }

}  // namespace win32
