// What the status hook (status_hook.cpp, a DLL that the driver hooks into the updater's UI
// thread) and the driver share: the class and title of the driver's window that receives each
// status text, and the message that carries it. The window itself is
// support/win32/update_window.hpp.
#pragma once
#include <windows.h>

#include <string>

namespace e2e {

constexpr const wchar_t* kSinkClass = L"KelbrinDriverStatusSink";
// The sink's title: the ID of the updater's thread it hooked, so that two drivers that run an
// updater each, at the same time, each get their own updater's texts.
inline std::wstring SinkTitle(DWORD thread_id) { return std::to_wstring(thread_id); }
// WM_COPYDATA's dwData for a status text; lpData holds the UTF-16 text, without terminator.
constexpr unsigned long kStatusTextCopy = 0x4b53544bUL;

}  // namespace e2e
