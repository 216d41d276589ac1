// The staged update's exclusive lock on POSIX: a lock file held with flock, so that the
// system gives it up when its holder ends, however it ends.
#pragma once
#include <memory>

#include "rtl/text.hpp"
#include "update/update_file_system.hpp"

namespace posix {

// Opens or creates `lockFile` (never through a link) and takes its flock without waiting:
// nothing when another open of it holds the flock. Taken, the file holds the holder's
// process id; released, it is removed, then closed. Fails with "Cannot create file ..." when
// the file cannot be opened (a link, a directory, no leave), or "Cannot write file ...".
std::unique_ptr<update::ILock> TryFileLock(const rtl::String& lockFile);

}  // namespace posix
