/*
 * Rewrites a path to UTF-8 with slashes, then either rejects it for a NUL or prefixes the working
 * directory.
 */
#include "platform/posix/native_path.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace posix {

namespace {

std::string WithSlashes(const rtl::String& path) {
  std::string native = rtl::StringToUtf8(path);
  // No byte of a multi-byte UTF-8 character equals a backslash.
  for (char& c : native)
    if (c == '\\') c = '/';
  return native;
}

}  // namespace

std::optional<std::string> NativePath(const rtl::String& path) {
  std::string native = WithSlashes(path);
  if (native.find('\0') != std::string::npos) return std::nullopt;
  return native;
}

rtl::String FullPath(const rtl::String& path) {
  std::string native = WithSlashes(path);
  if (!native.empty() && native[0] == '/') return rtl::Utf8ToString(native);
  std::vector<char> cwd(4096);
  // Doubles from 4096 on ERANGE, 2 MiB being the last size tried; on failure the path stays
  // relative.
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE || cwd.size() > (1u << 20)) return rtl::Utf8ToString(native);
    cwd.resize(cwd.size() * 2);
  }
  std::string full = cwd.data();
  if (full.back() != '/') full += '/';
  return rtl::Utf8ToString(full + native);
}

}  // namespace posix
