// The ZIP engine's and the staged update's file system on the system the program is built for.
#pragma once
#ifdef _WIN32
#include "platform/win32/zip_file_system.hpp"
#else
#include "platform/posix/zip_file_system.hpp"
#endif

namespace platform {

#ifdef _WIN32
using SystemFileSystem = win32::Win32FileSystem;
#else
using SystemFileSystem = posix::PosixFileSystem;
#endif

}  // namespace platform
