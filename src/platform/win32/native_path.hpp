// Paths as the engine and the updater hold them, turned into what Win32's file calls are handed:
// the extended form of the full path, so that no path is refused for its length short of the
// system's own 32,767 characters, and the full path that failure texts show.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "rtl/text.hpp"

namespace win32 {

// The longest path the system takes, in UTF-16 units, the extended prefix included.
constexpr size_t kLongestPath = 32767;

// A NUL would cut the name short at the system call: such a name cannot exist.
inline bool Representable(const rtl::String& path) { return path.find(u'\0') == rtl::String::npos; }

// The absolute form of `path` as the system resolves it ("." and ".." taken out, "/" made "\",
// a last name's trailing dots and spaces dropped); `path` itself when that fails. What failure
// texts show.
rtl::String FullPath(const rtl::String& path);

// What a file call is handed for `path`: "\\?\C:\..." for a drive path, "\\?\UNC\server\share\..."
// for a share, built from FullPath once, since the extended form turns off the system's own
// resolving; a path already in the extended or the device form ("\\?\", "\\.\") as it is.
// Nothing when `path` cannot name anything (not Representable).
std::optional<std::wstring> NativePath(const rtl::String& path);

// True for a path in the extended or the device form, which NativePath leaves as it is.
bool IsNativeForm(const rtl::String& path);

// `native` without what NativePath put before the full path: the text failures show for it.
rtl::String ShownPath(const std::wstring& native);

// Length of the part of `path` that names a drive, share or root, which is never created:
// "C:", "C:\", "\", "\\server\share\", "\\?\C:\", "\\?\UNC\server\share\".
size_t RootLength(rtl::StringView path);

}  // namespace win32
