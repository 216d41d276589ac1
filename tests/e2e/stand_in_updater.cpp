// A stand-in for the updater's window, for testing the driver on its own: the same window
// class, title and status panel, playing a script of steps given on its command line, from
// the first tick of a 100 ms timer after the window is shown.
//
//   stand-in-updater STEP...   with STEP one of
//     text:TEXT         set the status text, then process pending messages
//     sleep:MS          block the window for MS milliseconds
//     taskdialog:TEXT   a task dialog titled "Kelbrin" with the text and an OK button
//     messagebox:TEXT   the same as a classic message box
//     quit              end the program
// In TEXT, \r and \n stand for CR and LF.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr int kStatusPanelId = 102;
constexpr UINT_PTR kStartTimer = 1;

std::vector<std::wstring> g_steps;
HWND g_panel = nullptr;

std::wstring Unescape(const std::wstring& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == L'\\' && i + 1 < s.size() && (s[i + 1] == L'r' || s[i + 1] == L'n')) {
      out += s[i + 1] == L'r' ? L'\r' : L'\n';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

void ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void ShowTaskDialog(HWND owner, const std::wstring& text) {
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  config.dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Kelbrin";
  config.pszContent = text.c_str();
  TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

void Play(HWND form) {
  for (const auto& step : g_steps) {
    auto colon = step.find(L':');
    std::wstring verb = step.substr(0, colon);
    std::wstring arg = colon == std::wstring::npos ? L"" : Unescape(step.substr(colon + 1));
    if (verb == L"text") {
      SetWindowTextW(g_panel, arg.c_str());
      ProcessMessages();
    } else if (verb == L"sleep") {
      Sleep(std::wcstoul(arg.c_str(), nullptr, 10));
    } else if (verb == L"taskdialog") {
      ShowTaskDialog(form, arg);
    } else if (verb == L"messagebox") {
      MessageBoxW(form, arg.c_str(), L"Kelbrin", MB_OK);
    } else if (verb == L"quit") {
      PostQuitMessage(0);
      return;
    }
  }
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_TIMER:
      if (wparam == kStartTimer) {
        KillTimer(hwnd, kStartTimer);
        Play(hwnd);
      }
      return 0;
    case WM_CLOSE:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 1; argv && i < argc; ++i) g_steps.emplace_back(argv[i]);
  LocalFree(argv);

  WNDCLASSW form_class{};
  form_class.lpfnWndProc = FormProc;
  form_class.hInstance = instance;
  form_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  form_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form_class.lpszClassName = L"TFrmAtualiza";
  RegisterClassW(&form_class);
  HWND form = CreateWindowExW(0, L"TFrmAtualiza", L"Atualização de sistema",
                              WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT,
                              400, 200, nullptr, nullptr, instance, nullptr);
  g_panel = CreateWindowExW(
      0, L"STATIC", L"PnInforma", WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 130, 384, 30, form,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusPanelId)), instance, nullptr);
  ShowWindow(form, SW_SHOWNORMAL);
  SetTimer(form, kStartTimer, 100, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  DestroyWindow(form);
  return 0;
}
