// The application object: owns the forms and data modules, runs the message loop, takes the
// termination request, and reports errors that escaped a handler.
#pragma once
#include <windows.h>

#include <exception>
#include <memory>
#include <type_traits>
#include <vector>

#include "rtl/text.hpp"
#include "ui/component.hpp"

namespace ui {

class TForm;
class TerminationWindow;

// The title rule: the executable's file name without its directory, cut at its first dot,
// every character after the first in lower case ("C:\X\UPDATER.NEW.exe" gives "Updater").
rtl::String ApplicationTitle(rtl::StringView executablePath);

class TApplication {
 public:
  TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;
  // Destroys the forms and modules, newest first, then leaves COM.
  ~TApplication();

  // Enters COM as a single-threaded apartment on this (the UI) thread; the first call of the
  // program, before any form or module exists.
  void Initialize();

  // The main window carries the taskbar button; there is no hidden application window.
  bool MainFormOnTaskBar = false;

  // Creates a form or module of class T, owned by the application; the first form created
  // becomes the main form.
  template <typename T>
  void CreateForm(T*& reference) {
    static_assert(std::is_base_of_v<TComponent, T>, "the application owns components only");
    auto component = std::make_unique<T>();
    reference = component.get();
    if constexpr (std::is_base_of_v<TForm, T>) {
      if (!mainForm_) mainForm_ = component.get();
    }
    components_.push_back(std::move(component));
  }

  // Shows the main form (raising its show event), then dispatches messages until a
  // termination request is taken from the queue.
  void Run();
  // Dispatches every pending message; a termination request taken here is remembered.
  void ProcessMessages();
  // Posts a termination request and returns; running code goes on to its end. The request is
  // a message to a window of the application's own, so a message box that runs its own loop
  // meanwhile passes it on instead of ending early (as it would on WM_QUIT).
  void Terminate();
  bool Terminated() const { return terminated_; }

  TForm* MainForm() const { return mainForm_; }
  rtl::String Title() const;

  // The default error report: an error box titled with the title, the message ending in '.'.
  void HandleException(const std::exception_ptr& error);
  // Window procedures hand escaped errors over here; they are reported after the dispatch.
  void StoreException(std::exception_ptr error);

 private:
  friend class TerminationWindow;
  void Dispatch(const MSG& message);
  void ReportStoredException();

  std::vector<std::unique_ptr<TComponent>> components_;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
  bool comInitialized_ = false;
  std::unique_ptr<TerminationWindow> terminationWindow_;
  std::exception_ptr stored_;
};

extern TApplication Application;

// The text shown for an error: its message, with '.' appended when the last character's code
// is above that of '.'.
rtl::String ErrorReportText(const rtl::String& message);

}  // namespace ui
