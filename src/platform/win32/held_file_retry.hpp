// A rename that the system refuses because another program holds the file for a moment (a
// virus scanner looking at a new file), tried again as the caller's patience says.
#pragma once
#include <windows.h>

#include <string>

#include "update/update_file_system.hpp"

namespace win32 {

// Whether a refusal may be a file held for a moment: a sharing or lock violation, or access
// denied (the way scanners show too, rust-lang/rustup#1912; a real denial fails later).
bool IsHeld(DWORD error);

// MoveFileExW(from, to, flags) on native paths (native_path.hpp), tried again while it is
// refused as held until `patience.retryFor` has passed, with growing pauses; `patience.idle`
// runs at least every 50 ms meanwhile. ERROR_SUCCESS, or the last refusal's code.
DWORD MoveWhileHeld(const std::wstring& from, const std::wstring& to, DWORD flags,
                    const update::RenamePatience& patience);

}  // namespace win32
