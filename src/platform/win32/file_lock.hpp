// The staged update's exclusive lock on Win32: a named mutex for the folder, and the lock file
// held open without sharing, deleted when its handle closes (also when the process is killed).
#pragma once
#include <memory>

#include "rtl/text.hpp"
#include "update/update_file_system.hpp"

namespace win32 {

// The mutex's name for a folder: "Local\Kelbrin." and the 64-bit FNV-1a hash (16 lowercase hex
// digits) of the UTF-16LE bytes of its full path, upper-cased by the system's invariant rules,
// so that every spelling of one folder gives one name.
rtl::String LockMutexName(const rtl::String& folder);

// Takes the mutex of the folder holding `lockFile` without waiting, then opens or creates the
// hidden lock file without sharing: nothing when either is held by another (in this process
// too: another TryFileLock). Taken, the file holds the holder's process id. Released on the
// thread that took it (a mutex belongs to its thread): the file is closed, and so deleted, then
// the mutex is let go. Fails with "Cannot create file ..." when a link (any reparse point) or a
// folder stands at `lockFile` or the file cannot be opened for another reason, "Cannot write
// file ..." when the id cannot be written.
std::unique_ptr<update::ILock> TryFileLock(const rtl::String& lockFile);

}  // namespace win32
