// One move-only owner for every kind of Win32 handle: the close function and the invalid
// value are part of the type, so a file handle and a find handle cannot be mixed up.
#pragma once
#include <windows.h>
#include <wininet.h>

#include <utility>

namespace win32 {

template <typename T, auto Close, T Invalid>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(T h) : h_(h) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& o) noexcept : h_(std::exchange(o.h_, Invalid)) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) reset(std::exchange(o.h_, Invalid));
    return *this;
  }
  ~UniqueHandle() { reset(); }

  T get() const { return h_; }
  explicit operator bool() const { return h_ != Invalid; }
  void reset(T h = Invalid) {
    if (h_ != Invalid) Close(h_);
    h_ = h;
  }
  T release() { return std::exchange(h_, Invalid); }

 private:
  T h_ = Invalid;
};

// Invalid handle values that are pointers cannot be template arguments, hence these wrappers.
inline void CloseFileHandle(HANDLE h) { ::CloseHandle(h); }
inline void CloseFindHandle(HANDLE h) { ::FindClose(h); }

struct FileHandle : UniqueHandle<HANDLE, CloseFileHandle, nullptr> {
  FileHandle() = default;
  // CreateFileW reports failure as INVALID_HANDLE_VALUE; keep only real handles.
  explicit FileHandle(HANDLE h)
      : UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
};
struct FindHandle : UniqueHandle<HANDLE, CloseFindHandle, nullptr> {
  FindHandle() = default;
  explicit FindHandle(HANDLE h) : UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
};

}  // namespace win32
