// A system DLL loaded from the system directory only, and typed look-ups of its functions.
// The updater runs inside the vendor's folder, where a planted DLL of a system name must never
// be picked up; functions that may be missing on older systems are looked up at run time.
#pragma once
#include <windows.h>

#include <string>

namespace win32 {

// The function `name` of `module` as type F (a function pointer type), or null when the module
// is null or lacks it.
template <typename F>
F ProcAddress(HMODULE module, const char* name) {
  return module ? reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)))
                : nullptr;
}

// How a system DLL is found. `Ask` uses LOAD_LIBRARY_SEARCH_SYSTEM32 where the system knows it;
// Vista and Windows 7 without KB2533623 have no SetDefaultDllDirectories and refuse the flag
// with ERROR_INVALID_PARAMETER, and there the DLL is loaded by its full path in the system
// directory instead (or by name where the manifest redirects it to a side-by-side assembly).
// `FullPath` takes that older way on any system (tests force it).
enum class SystemSearch { Ask, FullPath };

// The DLL `name` (a bare file name) from the system directory, or null.
inline HMODULE LoadSystemLibrary(const wchar_t* name, SystemSearch search = SystemSearch::Ask) {
  if (search == SystemSearch::Ask &&
      ProcAddress<FARPROC>(::GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")) {
    HMODULE module = ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module || ::GetLastError() != ERROR_INVALID_PARAMETER) return module;
  }
  // A DLL that the process's manifest redirects to a side-by-side assembly (comctl32 6) is
  // taken from there by its name alone; a full path would bypass the redirection.
  ACTCTX_SECTION_KEYED_DATA redirect{};
  redirect.cbSize = sizeof redirect;
  if (::FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, name,
                                 &redirect))
    return ::LoadLibraryW(name);
  wchar_t dir[MAX_PATH];
  UINT length = ::GetSystemDirectoryW(dir, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  std::wstring path(dir, length);
  if (path.back() != L'\\') path += L'\\';
  path += name;
  // The DLL's own imports are then looked for in the system directory first, too.
  return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// A DLL the process already has (kernel32, user32) is loaded again all the same: that only
// counts one more user of it, and every look-up goes the one way.
class SystemLibrary {
 public:
  explicit SystemLibrary(const wchar_t* name, SystemSearch search = SystemSearch::Ask)
      : module_(LoadSystemLibrary(name, search)) {}
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;
  ~SystemLibrary() {
    if (module_) ::FreeLibrary(module_);
  }

  // The module's handle, or null when it could not be loaded.
  HMODULE Module() const { return module_; }

  // The function `name` as type F (a function pointer type), or null when it is missing.
  template <typename F>
  F Proc(const char* name) const {
    return ProcAddress<F>(module_, name);
  }

 private:
  HMODULE module_;
};

}  // namespace win32
