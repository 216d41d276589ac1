// One move-only owner for every kind of Win32 handle: the close function and the invalid
// value are part of the type, so a file handle and a process handle cannot be mixed up, and
// reset() and operator bool always test the value the API reports failure with.
#pragma once
#include <windows.h>

#include <utility>

namespace win32 {

// The failure values, as functions: a pointer constant such as INVALID_HANDLE_VALUE cannot be
// a template argument.
template <typename T>
constexpr T NullValue() {
  return nullptr;
}
inline HANDLE InvalidHandleValue() { return INVALID_HANDLE_VALUE; }

template <typename T, auto Close, auto Invalid = &NullValue<T>>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(T h) : h_(h) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& o) noexcept : h_(std::exchange(o.h_, Invalid())) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) reset(std::exchange(o.h_, Invalid()));
    return *this;
  }
  ~UniqueHandle() { reset(); }

  T get() const { return h_; }
  explicit operator bool() const { return h_ != Invalid(); }
  void reset(T h = Invalid()) {
    if (h_ != Invalid()) Close(h_);
    h_ = h;
  }
  T release() { return std::exchange(h_, Invalid()); }

 private:
  T h_ = Invalid();
};

// Imported functions have no constant address, hence these wrappers.
inline void CloseKernelHandle(HANDLE h) { ::CloseHandle(h); }
inline void CloseFindHandle(HANDLE h) { ::FindClose(h); }

// A kernel object whose opening reports failure as null: process, thread, event, job.
using KernelHandle = UniqueHandle<HANDLE, CloseKernelHandle>;
// A handle whose opening reports failure as INVALID_HANDLE_VALUE: CreateFileW's, and the
// process snapshot of CreateToolhelp32Snapshot.
using FileHandle = UniqueHandle<HANDLE, CloseKernelHandle, &InvalidHandleValue>;
// A directory search of FindFirstFileW (INVALID_HANDLE_VALUE when it fails), closed by FindClose.
using FindHandle = UniqueHandle<HANDLE, CloseFindHandle, &InvalidHandleValue>;

}  // namespace win32
