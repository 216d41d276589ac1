// Runs the updater and watches it from outside, as a user would see it: every text its status
// panel shows, in order; every message box it opens (title and texts), answered with OK; and,
// on request, a close of its main window once it has settled on a given text, or the end of the
// session during its swap.
#pragma once
#include <windows.h>

#include <string>

#include "event_log.hpp"

namespace e2e {

struct WatchOptions {
  std::wstring exe;   // the updater's executable
  std::wstring cwd;   // its current directory
  std::wstring args;  // everything after the program on its command line, as it is given
  // When not empty: close the main window once its status text has been this text, unchanged,
  // with the updater answering at once (waiting for the user) and no message box open, for
  // stable_ms.
  std::wstring close_on;
  DWORD stable_ms = 1500;
  DWORD hold_ms = 300;        // how long a message box is left open before OK is pressed
  DWORD timeout_ms = 30000;   // after this the updater is killed
  DWORD answer_probe_ms = 0;  // when not 0: probe the window's answers this often
  // When not empty: end the updater (TerminateProcess) kill_after_ms after it set this text.
  std::wstring kill_on;
  DWORD kill_after_ms = 0;
  // When not empty: each message box's event says whether this path is a file at that moment.
  std::wstring watch_file;
  // When not empty: once the swap is under way in this folder, play the end of the session to
  // the window (session_end.hpp), then end the updater, as the system may after that.
  std::wstring end_session_in;
};

// The driver's exit status: 0 when the updater ended (by itself or after the requested close),
// 1 when it could not be started, 2 when it had to be killed.
int WatchUpdater(const WatchOptions& options, EventLog& log);

}  // namespace e2e
