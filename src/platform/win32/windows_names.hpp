// Names that Windows cannot hold as a file or directory: it would take them for a device
// (CON, NUL, COM1, ... with any extension), an alternate data stream (a ':' in a name), or
// rewrite them (a trailing dot or space is dropped). One rule for every walk over the Win32
// file system, so that the extraction and the check of a package agree.
#pragma once
#include <cstddef>

#include "rtl/text.hpp"

namespace win32 {

// True when a path segment (no separators) names a device, holds ':', or ends in a dot or a
// space; "." and ".." are ordinary segments.
bool IsUnholdableName(rtl::StringView segment);

// Where in `path` the first unholdable segment after the first `root` characters begins (both
// separators count); rtl::String::npos when there is none.
size_t FindUnholdableName(const rtl::String& path, size_t root);

}  // namespace win32
