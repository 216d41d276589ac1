// Windows only: the Win32 API's wide strings are UTF-16, as rtl::String is.
#pragma once
#include <string>

#include "rtl/text.hpp"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t must be UTF-16 here");

namespace rtl {

inline const wchar_t* W(const String& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline wchar_t* W(String& s) { return reinterpret_cast<wchar_t*>(s.data()); }
inline String FromW(const wchar_t* s) {
  return s ? String(reinterpret_cast<const char16_t*>(s)) : String();
}
inline String FromW(const wchar_t* s, size_t n) {
  return String(reinterpret_cast<const char16_t*>(s), n);
}

}  // namespace rtl
