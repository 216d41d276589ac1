// One updater per folder: the lock that a run takes on its target directory before the recovery
// and holds to its end, removal included. A second updater waits for it a bounded time, the
// window answering, and then gives up without touching anything.
#pragma once
#include <chrono>
#include <functional>
#include <memory>

#include "update/update_file_system.hpp"

namespace update {

// The lock file's name inside the target directory; a package entry of that name (any case)
// is refused like the update's own folders.
extern const char16_t kLockFileName[];

// Takes the lock of `target` (empty: the current directory), trying again every 100 ms for
// `wait`, with `idle` run in between. Nothing when another updater held it all that time.
// Fails with the file system's text when the lock cannot be asked for at all.
std::unique_ptr<ILock> LockTarget(IUpdateFileSystem& fs, const rtl::String& target,
                                  std::chrono::milliseconds wait,
                                  const std::function<void()>& idle = {});

}  // namespace update
