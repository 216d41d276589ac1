/*
 * Runs the life of the application on the UI thread, from entering COM through the message loop to
 * shutdown. Run and ProcessMessages both pass messages to Dispatch, which reports a stored error
 * only after the window procedure has returned. Terminate posts to a message-only window, whose
 * handler sets the flag that Run tests between messages. If that post is not possible, WM_QUIT is
 * used instead, and both loops set the same flag for it.
 */
#include "ui/application.hpp"

#include <objbase.h>

#include <vector>

#include "rtl/exception.hpp"
#include "rtl/paths.hpp"
#include "rtl/wide.hpp"
#include "ui/form.hpp"
#include "ui/messages.hpp"
#include "ui/window.hpp"

namespace ui {

namespace {
constexpr UINT kTerminateMessage = WM_APP + 1;
}

// Receives the termination request wherever it is dispatched from.
class TerminationWindow : public TWindow {
 public:
  TerminationWindow() {
    static const WindowClass windowClass{L"TApplicationRequests", nullptr, nullptr};
    CreateHandle(windowClass, 0, 0, HWND_MESSAGE, 0, L"", 0, 0, 0, 0);
  }

 protected:
  LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kTerminateMessage) {
      Application.terminated_ = true;
      return 0;
    }
    return TWindow::WndProc(message, wParam, lParam);
  }
};

TApplication Application;

rtl::String ApplicationTitle(rtl::StringView executablePath) {
  rtl::String title = rtl::ExtractFileName(executablePath);
  const size_t dot = title.find(u'.');
  if (dot != rtl::String::npos) title.resize(dot);
  if (title.size() > 1)
    ::CharLowerBuffW(reinterpret_cast<wchar_t*>(&title[1]), static_cast<DWORD>(title.size() - 1));
  return title;
}

rtl::String ErrorReportText(const rtl::String& message) {
  // "Done" becomes "Done.", while "Done!" stays as it is, because "!" (0x21) lies below "."
  // (0x2E).
  if (!message.empty() && message.back() > u'.') return message + u".";
  return message;
}

TApplication::TApplication() = default;

// Components are popped one by one because the vector does not promise an order when it destroys
// its elements. COM is left last, so they can still use it while being destroyed.
TApplication::~TApplication() {
  while (!components_.empty()) components_.pop_back();
  mainForm_ = nullptr;
  terminationWindow_.reset();
  if (comInitialized_) ::CoUninitialize();
}

void TApplication::Initialize() {
  // S_FALSE (COM already entered on this thread) counts as success too, and needs its own
  // CoUninitialize.
  comInitialized_ = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  terminationWindow_ = std::make_unique<TerminationWindow>();
}

void TApplication::Run() {
  if (!mainForm_) return;
  mainForm_->Show();
  // Show runs outside Dispatch, so an error stored meanwhile would otherwise wait for the first
  // message.
  ReportStoredException();
  while (!terminated_) {
    MSG message;
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    // GetMessageW gives 0 for WM_QUIT and -1 for a failure, where the message must not be
    // dispatched.
    if (got == 0 || got == -1) {
      terminated_ = true;
      break;
    }
    Dispatch(message);
  }
}

void TApplication::ProcessMessages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // PM_REMOVE has taken WM_QUIT off the queue, so Run learns of it only through this flag.
      terminated_ = true;  // the loop ends once the running handler has returned
      continue;
    }
    Dispatch(message);
  }
}

void TApplication::Dispatch(const MSG& message) {
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
  ReportStoredException();
}

void TApplication::Terminate() {
  if (!terminationWindow_ || !::PostMessageW(terminationWindow_->Handle(), kTerminateMessage, 0, 0))
    ::PostQuitMessage(0);
}

rtl::String TApplication::Title() const {
  // The buffer doubles from MAX_PATH until it has held the longest path the system knows.
  for (std::vector<wchar_t> path(MAX_PATH);; path.resize(path.size() * 2)) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return rtl::String();
    // A result equal to the buffer size means the path was cut, so the loop tries a larger buffer.
    if (n < path.size()) return ApplicationTitle(rtl::FromW(path.data(), n));
    if (path.size() > UNICODE_STRING_MAX_CHARS) return rtl::String();
  }
}

void TApplication::StoreException(std::exception_ptr error) {
  // The first error wins; later ones are dropped until it has been taken for reporting.
  if (!stored_) stored_ = std::move(error);
}

void TApplication::ReportStoredException() {
  while (stored_) {
    std::exception_ptr error = std::move(stored_);
    // Emptied before the report, because the message box dispatches messages itself and a handler
    // may store a new error then; the loop reports that one next.
    stored_ = nullptr;
    HandleException(error);
  }
}

void TApplication::HandleException(const std::exception_ptr& error) {
  rtl::String message;
  try {
    std::rethrow_exception(error);
  } catch (const rtl::Exception& e) {
    message = e.Message();
  } catch (const std::exception& e) {
    message = rtl::Utf8ToString(e.what());
  } catch (...) {
    message = messages::kUnknownError;
  }
  const rtl::String text = ErrorReportText(message);
  const rtl::String title = Title();
  HWND owner = mainForm_ ? mainForm_->Handle() : nullptr;
  ::MessageBoxW(owner, rtl::W(text), rtl::W(title), MB_OK | MB_ICONERROR);
}

}  // namespace ui
