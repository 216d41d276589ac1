// The run-time library's file helpers that the update sequence uses, on the system the program
// is built for (posix/files.cpp, win32/files.cpp): the existence test, the deletion and the
// move aside.
#pragma once
#include "rtl/text.hpp"
#ifdef _WIN32
#include "platform/win32/windows_without_name_macros.hpp"  // before the names it would take
#endif

namespace rtl {

// True when `path` names a file. A directory does not count. A symbolic link counts only when
// the file it leads to can be opened for reading or is in use by another process. When the
// attributes cannot be read for a reason other than absence, a directory search decides.
bool FileExists(const String& path);

// Deletes the file `path`; true on success.
bool DeleteFile(const String& path);

// Moves the file `from` to `to`, across volumes if need be. Never replaces: when `to` exists,
// the move fails. True on success.
bool MoveFile(const String& from, const String& to);

// Moves the file `from` to `to`, replacing `to` when it exists; used only to put a backup back.
bool MoveFileReplacing(const String& from, const String& to);

}  // namespace rtl
