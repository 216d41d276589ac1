// The window probe: starts Kelbrin.exe against a package server that sends the first 40 % of a
// package and then next to nothing, finds the update window and checks its client size, style,
// position, controls and fonts for the DPI it is told to expect, the status text shown until
// the first tick, and the progress bar standing at 40 % under the download text. It then prints the
// rectangles a screenshot is checked against, says "ready", and waits for a line on its
// standard input before it ends the updater.
// Given a second DPI, it starts the updater without parameters instead (its message box keeps
// the window answering), hands the window a change to that DPI and checks the controls and
// fonts again, then presses OK.
// Usage: kelbrin-window-probe KELBRIN_EXE SCRATCH_DIR EXPECTED_DPI [CHANGE_TO_DPI]
// Exit status: 0 when every check passed, 1 when one failed, 2 when the window never came.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "hold_server.hpp"
#include "probe_report.hpp"
#include "report_sink.hpp"
#include "support/win32/update_window.hpp"

namespace {

using namespace test_support;
using namespace window_probe;

constexpr const wchar_t* kTitle = L"Atualização de sistema";
constexpr const wchar_t* kDownloading = L"Realizando download do arquivo";
constexpr DWORD kStartLimitMs = 30000;
constexpr DWORD kServerLimitMs = 120000;
constexpr DWORD kStdinLimitMs = 90000;
// What the server sends of the package it announces: the bar's 1000 steps stand at 400.
constexpr size_t kPackageLength = 10000000;
constexpr size_t kPackageSent = 4000000;
constexpr int kBarRange = 1000;
constexpr int kBarHeld = 400;
constexpr DWORD kBarLimitMs = 15000;

int failures = 0;

void Check(bool ok, const char* what, const std::string& detail = {}) {
  std::printf("%s: %s%s%s\n", ok ? "ok" : "FAIL", what, detail.empty() ? "" : " -- ",
              detail.c_str());
  if (!ok) ++failures;
}

std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; *text; ++text) {
    if (*text >= 0x20 && *text < 0x7f) {
      out += static_cast<char>(*text);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(*text));
      out += escaped;
    }
  }
  return out;
}

std::string RectText(const RECT& r) {
  char text[80];
  std::snprintf(text, sizeof text, "%ld,%ld %ldx%ld", r.left, r.top, r.right - r.left,
                r.bottom - r.top);
  return text;
}

// Coordinates and sizes in the probe are physical pixels, as the updater's are.
void BecomePerMonitorAware() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  auto setContext = reinterpret_cast<SetContext>(
      reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
  if (!setContext || !setContext(reinterpret_cast<HANDLE>(-4) /* PER_MONITOR_AWARE_V2 */))
    SetProcessDPIAware();
}

UINT DpiOf(HWND window) {
  using ForWindow = UINT(WINAPI*)(HWND);
  auto forWindow = reinterpret_cast<ForWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  return forWindow ? forWindow(window) : 0;
}

// A child's rectangle in its parent's client coordinates.
RECT RectInParent(HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::wstring TextOf(HWND window) {
  wchar_t text[256] = L"";
  GetWindowTextW(window, text, 256);  // another process's window: no message is sent
  return text;
}

void PrintRect(const char* name, const RECT& r) {
  std::printf("rect %s %ld %ld %ld %ld\n", name, r.left, r.top, r.right, r.bottom);
}

RECT ScreenRect(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  return r;
}

struct Expected {
  UINT dpi;
  int Scale(int value) const { return MulDiv(value, static_cast<int>(dpi), 96); }
  RECT Bounds(int left, int top, int width, int height) const {
    return {Scale(left), Scale(top), Scale(left) + Scale(width), Scale(top) + Scale(height)};
  }
};

void CheckControl(HWND control, HWND parent, const RECT& expected, const char* name) {
  std::string what = std::string(name) + " exists, child of its parent";
  Check(control && GetParent(control) == parent, what.c_str());
  if (!control) return;
  const RECT r = RectInParent(control);
  what = std::string(name) + " bounds";
  Check(EqualRect(&r, &expected), what.c_str(),
        "got " + RectText(r) + ", expected " + RectText(expected));
}

void CheckFont(const FontReport& report, const char* name, int height, bool bold) {
  std::string what = std::string(name) + " has a font (WM_GETFONT)";
  Check(report.found && report.hasFont, what.c_str());
  if (!report.hasFont) return;
  const LOGFONTW& f = report.font;
  what = std::string(name) + " font";
  const bool ok = f.lfHeight == height && std::wcscmp(f.lfFaceName, L"Segoe UI") == 0 &&
                  (f.lfWeight >= FW_BOLD) == bold && !f.lfItalic;
  Check(ok, what.c_str(),
        "got \"" + Narrow(f.lfFaceName) + "\" height " + std::to_string(f.lfHeight) + " weight " +
            std::to_string(f.lfWeight) + ", expected \"Segoe UI\" height " +
            std::to_string(height) + (bold ? " bold" : " regular"));
  std::printf("note: %s font rendered as \"%s\", height %ld, weight %ld, average width %ld\n", name,
              Narrow(report.renderedFace).c_str(), report.rendered.tmHeight,
              report.rendered.tmWeight, report.rendered.tmAveCharWidth);
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = L"";
  GetClassNameW(window, name, 64);
  return name;
}

void CheckControls(HWND form, const Expected& x) {
  HWND panel1 = FindDescendant(form, kPanel1Id);
  HWND status = FindDescendant(form, kStatusPanelId);
  HWND image1 = panel1 ? FindDescendant(panel1, kImage1Id) : nullptr;
  HWND bar = status ? FindDescendant(status, kProgressBarId) : nullptr;
  CheckControl(panel1, form, x.Bounds(0, 0, 624, 400), "Panel1");
  CheckControl(image1, panel1, x.Bounds(1, 1, 622, 398), "Image1");
  CheckControl(status, form, x.Bounds(0, 400, 624, 41), "PnInforma");
  // Under the status text, inside the panel's bevel.
  CheckControl(bar, status, x.Bounds(8, 33, 608, 4), "ProgressBar1");
  if (!bar) return;
  Check(ClassOf(bar) == PROGRESS_CLASSW, "ProgressBar1 is the common controls' progress bar",
        Narrow(ClassOf(bar).c_str()));
  Check((GetWindowLongW(bar, GWL_STYLE) & PBS_SMOOTH) != 0, "ProgressBar1 is smooth");
}

// A progress bar's range and position, asked of its window.
struct BarReading {
  bool answered = false;
  int low = 0, high = 0, position = 0;
};

BarReading ReadBar(HWND bar) {
  BarReading r;
  DWORD_PTR low = 0, high = 0, position = 0;
  r.answered = SendMessageTimeoutW(bar, PBM_GETRANGE, TRUE, 0, SMTO_NORMAL, 1000, &low) &&
               SendMessageTimeoutW(bar, PBM_GETRANGE, FALSE, 0, SMTO_NORMAL, 1000, &high) &&
               SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_NORMAL, 1000, &position);
  r.low = static_cast<int>(low);
  r.high = static_cast<int>(high);
  r.position = static_cast<int>(position);
  return r;
}

// During the held download: the bar shown, standing where the bytes received put it.
void CheckBarDuringDownload(HWND form) {
  HWND status = FindDescendant(form, kStatusPanelId);
  HWND bar = status ? FindDescendant(status, kProgressBarId) : nullptr;
  if (!bar) return;
  Check(IsWindowVisible(bar) != FALSE, "ProgressBar1 is shown during the download");
  BarReading r;
  const ULONGLONG end = GetTickCount64() + kBarLimitMs;
  do {
    r = ReadBar(bar);
    if (r.answered && r.position == kBarHeld) break;
    Sleep(50);
  } while (GetTickCount64() < end);
  Sleep(200);  // the new position painted before the picture is taken
  Check(r.answered && r.low == 0 && r.high == kBarRange && r.position == kBarHeld,
        "ProgressBar1 shows the bytes received of the package's length",
        "range " + std::to_string(r.low) + ".." + std::to_string(r.high) + ", position " +
            std::to_string(r.position) + ", expected 0.." + std::to_string(kBarRange) + ", " +
            std::to_string(kBarHeld));
}

void CheckFonts(const FirstTickReport& report, const Expected& x) {
  CheckFont(report.form, "window", -x.Scale(12), false);
  CheckFont(report.panel1, "Panel1", -x.Scale(12), false);
  CheckFont(report.status, "PnInforma", -x.Scale(12), true);
}

// Checks everything that can be measured from outside and from the hook's report.
void CheckWindow(HWND form, const FirstTickReport& report, const Expected& x) {
  const UINT dpi = DpiOf(form);
  Check(dpi == x.dpi, "window DPI",
        "got " + std::to_string(dpi) + ", expected " + std::to_string(x.dpi));

  Check(TextOf(form) == kTitle, "caption", Narrow(TextOf(form).c_str()));

  RECT client;
  GetClientRect(form, &client);
  const RECT expectedClient = x.Bounds(0, 0, 624, 441);
  Check(EqualRect(&client, &expectedClient), "client size",
        "got " + RectText(client) + ", expected " + RectText(expectedClient));

  const LONG style = GetWindowLongW(form, GWL_STYLE);
  Check((style & WS_CAPTION) == WS_CAPTION && (style & WS_SYSMENU), "caption and system menu");
  Check(!(style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX)), "no maximise or minimise box");
  Check(!(style & WS_THICKFRAME), "no sizing border");
  std::string hits;
  bool sizable = false;
  for (LRESULT hit : report.edgeHits) {
    hits += " " + std::to_string(hit);
    sizable = sizable || hit == HTGROWBOX || (hit >= HTLEFT && hit <= HTBOTTOMRIGHT);
  }
  Check(!sizable, "no edge or corner resizes the window", "hit tests" + hits);

  const RECT outer = ScreenRect(form);
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  const int leftGap = outer.left, rightGap = screenWidth - outer.right;
  const int topGap = outer.top, bottomGap = screenHeight - outer.bottom;
  Check(std::abs(leftGap - rightGap) <= 1 && std::abs(topGap - bottomGap) <= 1,
        "centred on the screen",
        "window " + RectText(outer) + " on " + std::to_string(screenWidth) + "x" +
            std::to_string(screenHeight));

  CheckControls(form, x);
  CheckBarDuringDownload(form);
  HWND panel1 = FindDescendant(form, kPanel1Id);
  HWND status = FindDescendant(form, kStatusPanelId);
  HWND image1 = panel1 ? FindDescendant(panel1, kImage1Id) : nullptr;
  HWND bar = status ? FindDescendant(status, kProgressBarId) : nullptr;

  Check(std::wcscmp(report.statusBefore, L"PnInforma") == 0 && report.formVisible,
        "status reads \"PnInforma\" on the visible window until the first tick",
        "got \"" + Narrow(report.statusBefore) + "\"" +
            (report.formVisible ? "" : ", window hidden"));
  CheckFonts(report, x);

  // What the screenshot is checked against, in screen coordinates.
  PrintRect("window", outer);
  if (panel1) PrintRect("panel1", ScreenRect(panel1));
  if (image1) PrintRect("image", ScreenRect(image1));
  if (status) PrintRect("status", ScreenRect(status));
  if (bar) PrintRect("progress", ScreenRect(bar));
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  std::printf("color btnface %d %d %d\n", GetRValue(face), GetGValue(face), GetBValue(face));
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  std::printf("color highlight %d %d %d\n", GetRValue(highlight), GetGValue(highlight),
              GetBValue(highlight));
  std::printf("note: the bar is held at %d of %d\n", kBarHeld, kBarRange);
}

// System callbacks are named functions: on i686 they take the stdcall convention, which no
// lambda has.
DWORD WINAPI ReadOneLine(void*) {
  char buffer[64];
  DWORD read = 0;
  ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr);
  return 0;
}

// Waits for a line (or the end) of the standard input, within a time limit.
void WaitForGoOn() {
  HANDLE thread = CreateThread(nullptr, 0, ReadOneLine, nullptr, 0, nullptr);
  if (!thread) return;
  WaitForSingleObject(thread, kStdinLimitMs);
  CloseHandle(thread);  // a reader still blocked ends with the process
}

// The updater's visible dialog (its message box), if one is open.
struct DialogSearch {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK FindDialogStep(HWND window, LPARAM param) {
  auto* s = reinterpret_cast<DialogSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t name[16];
  if (owner != s->processId || !IsWindowVisible(window) || !GetClassNameW(window, name, 16) ||
      std::wcscmp(name, L"#32770") != 0)
    return TRUE;
  s->found = window;
  return FALSE;
}

HWND FindDialog(DWORD processId) {
  DialogSearch search{processId, nullptr};
  EnumWindows(FindDialogStep, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The window handed a change of DPI while its message box keeps it answering.
void CheckDpiChange(HWND form, const ReportSink& sink, const Expected& before,
                    const Expected& after) {
  const RECT outerBefore = ScreenRect(form);
  DWORD_PTR ignored = 0;
  const bool answered = SendMessageTimeoutW(form, RegisterWindowMessageW(kChangeDpiMessage),
                                            after.dpi, 0, SMTO_NORMAL, 10000, &ignored);
  const auto changed = sink.Report(kDpiChangedCopy);
  Check(answered && changed, "the window took a change of DPI",
        std::to_string(before.dpi) + " to " + std::to_string(after.dpi));
  if (!changed) return;
  const RECT outer = ScreenRect(form);
  const bool suggested = outer.left == outerBefore.left && outer.top == outerBefore.top &&
                         outer.right - outer.left ==
                             MulDiv(outerBefore.right - outerBefore.left, after.dpi, before.dpi) &&
                         outer.bottom - outer.top ==
                             MulDiv(outerBefore.bottom - outerBefore.top, after.dpi, before.dpi);
  Check(suggested, "the window took the suggested rectangle",
        "from " + RectText(outerBefore) + " to " + RectText(outer));
  CheckControls(form, after);
  CheckFonts(*changed, after);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr,
                 "usage: kelbrin-window-probe KELBRIN_EXE SCRATCH_DIR EXPECTED_DPI "
                 "[CHANGE_TO_DPI]\n");
    return 2;
  }
  const bool changeDpi = argc == 5;
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  BecomePerMonitorAware();
  const Expected expected{static_cast<UINT>(std::wcstoul(argv[3], nullptr, 10))};

  HoldServer server(kServerLimitMs, kPackageLength, kPackageSent);
  ReportSink sink;
  if (!server.port()) {
    std::printf("FAIL: no server on 127.0.0.1\n");
    return 2;
  }
  std::wstring commandLine = L"\"" + std::wstring(argv[1]) + L"\"";
  if (!changeDpi)
    commandLine += L" http://127.0.0.1:" + std::to_wstring(server.port()) + L"/pacote.zip \"" +
                   argv[2] + L"\\Aplicativo.exe\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(argv[1], commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                      nullptr, argv[2], &startup, &process)) {
    std::printf("FAIL: cannot start the updater (error %lu)\n", GetLastError());
    return 2;
  }
  Check(sink.Hook(process.dwThreadId) == 0, "hook on the updater's UI thread");
  // Shown as a user sees it when it starts: the active window.
  AllowSetForegroundWindow(process.dwProcessId);
  ResumeThread(process.hThread);

  // Bounded: the window, the hook's report and the download text (or the message box), or
  // the time limit.
  HWND form = nullptr, dialog = nullptr;
  std::optional<FirstTickReport> report;
  bool held = false;
  const ULONGLONG end = GetTickCount64() + kStartLimitMs;
  while (GetTickCount64() < end && !(form && report && held)) {
    if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) break;
    form = FindWindowW(kFormClass, kTitle);
    report = sink.Report(kFirstTickCopy);
    HWND status = form ? FindDescendant(form, kStatusPanelId) : nullptr;
    if (changeDpi) {
      held = (dialog = FindDialog(process.dwProcessId)) != nullptr;
    } else {
      held = status && TextOf(status) == kDownloading && server.accepted() > 0;
    }
  }
  const bool came = form && report && held;
  Check(came, changeDpi ? "window open under its message box, first tick reported"
                        : "window open on the download text, first tick reported");
  if (came && changeDpi) {
    CheckControls(form, expected);
    HWND status = FindDescendant(form, kStatusPanelId);
    HWND bar = status ? FindDescendant(status, kProgressBarId) : nullptr;
    Check(bar && !IsWindowVisible(bar), "ProgressBar1 is hidden when no download started");
    CheckFonts(*report, expected);
    CheckDpiChange(form, sink, expected,
                   Expected{static_cast<UINT>(std::wcstoul(argv[4], nullptr, 10))});
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  } else if (came) {
    Sleep(300);  // let the last paint reach the screen before anyone takes a picture of it
    CheckWindow(form, *report, expected);
    DWORD_PTR ignored = 0;
    std::printf("note: during the download the window %s messages\n",
                SendMessageTimeoutW(form, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &ignored)
                    ? "answers"
                    : "does not answer");
    std::printf("ready\n");
    WaitForGoOn();
  }

  // The download fails once the server lets go; a close asked for during the download lets
  // the update run to its end, so a message box it shows then is answered too.
  server.Stop();
  if (form && !changeDpi) PostMessageW(form, WM_CLOSE, 0, 0);
  bool ended = false;
  for (int waited = 0; !ended && waited < 15000; waited += 100) {
    ended = WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0;
    if (HWND box = ended ? nullptr : FindDialog(process.dwProcessId))
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
  }
  Check(ended, changeDpi ? "the updater ends once its message box is answered"
                         : "the updater ends after WM_CLOSE");
  if (!ended) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 5000);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (!came) return 2;
  return failures ? 1 : 0;
}
