// Paths as the engine and the updater hold them (UTF-16, "\" or "/" between names) turned into
// what the POSIX calls are handed: UTF-8 with "/" between names.
#pragma once
#include <optional>
#include <string>

#include "rtl/text.hpp"

namespace posix {

// The path in the system's form; nothing when no file can have that name: a NUL would cut it
// short at the system call, so that the call would reach another file.
std::optional<std::string> NativePath(const rtl::String& path);

// `path` made absolute against the current directory, in the form given (nothing resolved, a
// NUL kept): the form the failure texts show.
rtl::String FullPath(const rtl::String& path);

}  // namespace posix
