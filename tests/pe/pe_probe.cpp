// A program that carries Kelbrin's resources and nothing else, so that the checks can prove
// the resources apart from the real program. Started with the argument "comctl32" it tells,
// by its exit status, which common-controls library its manifest got it when loaded the way
// the program loads it (win32::SystemLibrary); "comctl32-full-path" forces the way of systems
// without LOAD_LIBRARY_SEARCH_SYSTEM32. 0 the side-by-side version 6, 3 another one, 4 none.
#include <windows.h>

#include <cwchar>
#include <cwctype>

#include "platform/win32/system_library.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR command_line, int) {
  win32::SystemSearch search;
  if (std::wcscmp(command_line, L"comctl32") == 0)
    search = win32::SystemSearch::Ask;
  else if (std::wcscmp(command_line, L"comctl32-full-path") == 0)
    search = win32::SystemSearch::FullPath;
  else
    return 0;
  win32::SystemLibrary library(L"comctl32.dll", search);
  HMODULE comctl = library.Module();
  if (!comctl) return 4;
  wchar_t path[MAX_PATH * 2] = {};
  GetModuleFileNameW(comctl, path, MAX_PATH * 2);
  for (wchar_t& c : path) c = static_cast<wchar_t>(std::towlower(c));
  return std::wcsstr(path, L"\\winsxs\\") ? 0 : 3;
}
