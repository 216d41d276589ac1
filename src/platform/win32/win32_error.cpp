/*
 * Turns an error code into words for a failure text, falling back to the code itself in hex.
 */
#include "platform/win32/win32_error.hpp"

#include <cstdio>

#include "platform/messages.hpp"
#include "rtl/wide.hpp"

namespace win32 {

rtl::String SystemErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // When the call fails, n is 0 and buffer is still null, which LocalFree accepts.
  rtl::String text = rtl::FromW(buffer, n);
  ::LocalFree(buffer);
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' '))
    text.pop_back();
  if (text.empty()) {
    // Some codes (URL moniker errors among them) have no system text.
    char hex[16];
    // Padded to eight digits: code 5 gives "00000005".
    std::snprintf(hex, sizeof hex, "%08lX", static_cast<unsigned long>(code));
    text = platform::messages::kSystemErrorCode + rtl::AsciiToString(hex);
  }
  return text;
}

}  // namespace win32
