// The end of the Windows session as the system plays it to the updater's window, at the moment
// its swap is under way: the question whether the session may end (WM_QUERYENDSESSION), the
// reason the window gives for holding it up, and then the end itself (WM_ENDSESSION, TRUE),
// after which the system may end the process at once.
#pragma once
#include <windows.h>

#include <string>

#include "event_log.hpp"

namespace e2e {

// True once a rollback folder ("*.rollback.*") inside `folder` holds an entry: the swap has
// moved a first file out of the way and is still running (the folder goes when it is over).
bool SwapUnderWay(const std::wstring& folder);

// Asks `form` whether the session may end ("query_end_session": the answer, what it took, and
// the shutdown block reason the window holds, where the system can tell), then tells it that
// the session ends ("end_session": whether and when it returned).
void EndSession(HWND form, EventLog& log);

}  // namespace e2e
