// The package as the ZIP engine reads it on Win32: a file read at any offset, by several
// threads at once.
#pragma once
#include <memory>

#include "rtl/text.hpp"
#include "zip/file_system.hpp"

namespace win32 {

// Readers may share the file; writers are denied until it is closed. Fails with
// "Cannot open file \"<full path>\". <system text>"; a read, with "Cannot read file ...".
std::unique_ptr<zip::IArchive> OpenArchiveFile(const rtl::String& path);

}  // namespace win32
