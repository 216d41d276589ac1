// What the status hook (status_hook.cpp, a DLL that the driver hooks into the updater's UI
// thread) and the driver share: the class of the driver's window that receives each status
// text, and the message that carries it. The window itself is support/win32/update_window.hpp.
#pragma once

namespace e2e {

constexpr const wchar_t* kSinkClass = L"KelbrinDriverStatusSink";
// WM_COPYDATA's dwData for a status text; lpData holds the UTF-16 text, without terminator.
constexpr unsigned long kStatusTextCopy = 0x4b53544bUL;

}  // namespace e2e
