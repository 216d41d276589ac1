/*
 * Takes the target's lock by polling: each round asks the file system once, then sleeps in short
 * slices until the next try, or gives up with null.
 */
#include "update/target_lock.hpp"

#include <thread>

#include "update/update_folders.hpp"

namespace update {

const char16_t kLockFileName[] = u"kelbrin-update.lock";

std::unique_ptr<ILock> LockTarget(IUpdateFileSystem& fs, const rtl::String& target,
                                  std::chrono::milliseconds wait,
                                  const std::function<void()>& idle) {
  using Clock = std::chrono::steady_clock;
  const rtl::String path = JoinPath(target, kLockFileName);
  const Clock::time_point end = Clock::now() + wait;
  for (;;) {
    if (std::unique_ptr<ILock> lock = fs.TryLock(path)) return lock;
    // Checked after a try, so a wait of zero still tries once; a round begun just before the
    // deadline ends with one more try past it.
    if (Clock::now() >= end) return nullptr;
    // Short sleeps, so that the window answers while this waits.
    const Clock::time_point next = Clock::now() + std::chrono::milliseconds(100);
    while (Clock::now() < next) {
      if (idle) idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

}  // namespace update
