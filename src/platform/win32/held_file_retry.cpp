#include "platform/win32/held_file_retry.hpp"

#include <algorithm>
#include <chrono>

namespace win32 {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A scanner mostly lets go within a few milliseconds; a longer hold is asked about less often.
constexpr milliseconds kFirstPause{10};
constexpr milliseconds kLongestPause{250};
// Sleeps between the caller's idle calls, well inside the 50 ms promised.
constexpr milliseconds kIdleSlice{20};

void WaitUntil(Clock::time_point wake, const update::RenamePatience& patience) {
  for (;;) {
    if (patience.idle) patience.idle();
    const Clock::time_point now = Clock::now();
    if (now >= wake) return;
    const auto left = std::chrono::ceil<milliseconds>(wake - now);
    ::Sleep(static_cast<DWORD>(std::min(left, kIdleSlice).count()));
  }
}

}  // namespace

bool IsHeld(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED;
}

DWORD MoveWhileHeld(const std::wstring& from, const std::wstring& to, DWORD flags,
                    const update::RenamePatience& patience) {
  const Clock::time_point deadline = Clock::now() + patience.retryFor;
  milliseconds pause = kFirstPause;
  for (;;) {
    if (::MoveFileExW(from.c_str(), to.c_str(), flags)) return ERROR_SUCCESS;
    const DWORD error = ::GetLastError();
    const Clock::time_point now = Clock::now();
    if (!IsHeld(error) || now >= deadline) return error;
    // The last try comes at the deadline itself.
    WaitUntil(std::min(deadline, now + pause), patience);
    pause = std::min(pause * 2, kLongestPause);
  }
}

}  // namespace win32
