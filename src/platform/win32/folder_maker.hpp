// The walk that makes a folder and every missing folder above it on Win32, from the outermost
// in, with memory that grows with the path's length only.
#pragma once
#include <string>

#include "rtl/text.hpp"

namespace win32 {

// Makes each missing level of `native` (NativePath's form of `dir`, "." and ".." resolved, so
// that no name is made that ".." takes back); the drive or share is never made. A level that
// cannot be made and is no folder (one made meanwhile is fine) fails with
// "Cannot create directory \"<that level>\". <system text>", the level shown as `dir` leads to
// it, without a prefix that `dir` did not have.
void MakeFolders(const rtl::String& dir, const std::wstring& native);

}  // namespace win32
