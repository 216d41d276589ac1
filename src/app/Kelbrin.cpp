// The updater's entry point: creates the update window and the services module, then runs the
// message loop. The exit status is 0 in every case.
#include <windows.h>

#include "app/uDmAtualizaVersao.hpp"
#include "app/uFrmAtualiza.hpp"
#include "platform/win32/system_library.hpp"
#include "ui/application.hpp"

using ui::Application;

namespace {

// Every DLL loaded from now on comes from the system directory only: the updater runs in the
// vendor's folder, where a planted DLL of a system name must not be picked up. Looked up at
// run time because systems before Windows 8 may lack it.
void LoadSystemDllsFromSystemDirectoryOnly() {
  using SetDirectories = BOOL(WINAPI*)(DWORD);
  const win32::SystemLibrary kernel32(L"kernel32.dll");
  if (const auto setDefault = kernel32.Proc<SetDirectories>("SetDefaultDllDirectories"))
    setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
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
