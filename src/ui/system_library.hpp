// A system DLL loaded from the system directory only, and typed look-ups of its functions.
// The updater runs inside the vendor's folder, where a planted DLL of a system name must never
// be picked up; functions that may be missing on older systems are looked up at run time.
#pragma once
#include <windows.h>

namespace ui {

class SystemLibrary {
 public:
  explicit SystemLibrary(const wchar_t* name)
      : module_(::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {}
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;
  ~SystemLibrary() {
    if (module_) ::FreeLibrary(module_);
  }

  // The function `name` as type F (a function pointer type), or null when it is missing.
  template <typename F>
  F Proc(const char* name) const {
    return module_ ? reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module_, name)))
                   : nullptr;
  }

 private:
  HMODULE module_;
};

}  // namespace ui
