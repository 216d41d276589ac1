// The updater's entry point: creates the update window and the services module, then runs the
// message loop. The exit status is 0 in every case.
#include <windows.h>

#include "app/uDmAtualizaVersao.hpp"
#include "app/uFrmAtualiza.hpp"
#include "ui/application.hpp"

using ui::Application;

namespace {

// Every DLL loaded from now on comes from the system directory only: the updater runs in the
// vendor's folder, where a planted DLL of a system name must not be picked up. Looked up at
// run time because systems before Windows 8 may lack it.
void LoadSystemDllsFromSystemDirectoryOnly() {
  using SetDirectories = BOOL(WINAPI*)(DWORD);
  HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  auto setDefault = kernel32 ? reinterpret_cast<SetDirectories>(reinterpret_cast<void*>(
                                   ::GetProcAddress(kernel32, "SetDefaultDllDirectories")))
                             : nullptr;
  if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
  ::SetDllDirectoryW(L"");  // older systems: at least drop the current directory
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  LoadSystemDllsFromSystemDirectoryOnly();
  try {
    Application.Initialize();
    Application.MainFormOnTaskBar = true;
    Application.CreateForm(FrmAtualiza);
    Application.CreateForm(DmAtualizaVersao);
    Application.Run();
  } catch (...) {
    Application.HandleException(std::current_exception());
  }
  return 0;
}
