// ReadFile and WriteFile take a DWORD count: larger requests go in pieces of this size.
#pragma once
#include <cstddef>

namespace win32 {

constexpr size_t kMaxTransfer = size_t{1} << 30;

}  // namespace win32
