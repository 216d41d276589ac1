#include "platform/win32/native_path.hpp"

#include <windows.h>

#include <vector>

#include "rtl/wide.hpp"

namespace win32 {
namespace {

constexpr rtl::StringView kExtendedPrefix = u"\\\\?\\";
constexpr rtl::StringView kDevicePrefix = u"\\\\.\\";
constexpr rtl::StringView kExtendedSharePrefix = u"\\\\?\\UNC\\";

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool StartsWith(rtl::StringView text, rtl::StringView start) {
  return text.substr(0, start.size()) == start;
}

std::wstring Wide(rtl::StringView text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

rtl::String FullPath(const rtl::String& path) {
  if (path.empty()) return path;
  // The system reads a name only up to a NUL: what follows is kept as given, so that a failure
  // names the file the caller asked for and not a shorter one.
  const size_t nul = path.find(u'\0');
  if (nul != rtl::String::npos) return FullPath(path.substr(0, nul)) + path.substr(nul);
  std::vector<wchar_t> buffer(MAX_PATH);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD n =
        ::GetFullPathNameW(rtl::W(path), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) break;
    if (n < buffer.size()) return rtl::FromW(buffer.data(), n);
    buffer.resize(n);  // n is the size needed, terminator included
  }
  return path;
}

bool IsNativeForm(const rtl::String& path) {
  return StartsWith(path, kExtendedPrefix) || StartsWith(path, kDevicePrefix);
}

std::optional<std::wstring> NativePath(const rtl::String& path) {
  if (!Representable(path)) return std::nullopt;
  if (IsNativeForm(path)) return Wide(path);
  const rtl::String full = FullPath(path);
  // A device name ("nul" becomes "\\.\nul") stays the device, as the system would take it.
  if (IsNativeForm(full)) return Wide(full);
  if (full.size() >= 2 && IsSeparator(full[0]) && IsSeparator(full[1]))
    return Wide(kExtendedSharePrefix) + Wide(rtl::StringView(full).substr(2));
  if (full.size() >= 3 && full[1] == u':' && IsSeparator(full[2]))
    return Wide(kExtendedPrefix) + Wide(full);
  return Wide(full);  // not resolved to a full path: handed on as it is
}

rtl::String ShownPath(const std::wstring& native) {
  const rtl::String text = rtl::FromW(native.c_str(), native.size());
  if (StartsWith(text, kExtendedSharePrefix))
    return u"\\\\" + text.substr(kExtendedSharePrefix.size());
  if (StartsWith(text, kExtendedPrefix)) return text.substr(kExtendedPrefix.size());
  return text;
}

size_t RootLength(rtl::StringView path) {
  const size_t n = path.size();
  auto afterComponent = [&](size_t i) {
    while (i < n && !IsSeparator(path[i])) ++i;
    return i < n ? i + 1 : n;
  };
  if (StartsWith(path, kExtendedSharePrefix))
    return afterComponent(afterComponent(kExtendedSharePrefix.size()));
  const size_t prefix = StartsWith(path, kExtendedPrefix) ? kExtendedPrefix.size() : 0;
  if (prefix == 0 && n >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]))
    return afterComponent(afterComponent(2));  // server, then share
  if (n >= prefix + 2 && path[prefix + 1] == u':')
    return prefix + 2 + (n > prefix + 2 && IsSeparator(path[prefix + 2]) ? 1 : 0);
  if (prefix == 0 && n >= 1 && IsSeparator(path[0])) return 1;
  return prefix;
}

}  // namespace win32
