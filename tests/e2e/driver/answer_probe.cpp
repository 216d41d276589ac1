#include "answer_probe.hpp"

#include <commctrl.h>

#include "support/win32/update_window.hpp"
#include "window_probe.hpp"

namespace e2e {
namespace {

// Far beyond any answer the tests accept, so that a long stall is measured, not cut short.
constexpr UINT kAnswerLimitMs = 30000;
constexpr UINT kBarLimitMs = 1000;

}  // namespace

AnswerProbe::AnswerProbe(DWORD pid, DWORD interval_ms, EventLog& log)
    : pid_(pid), interval_ms_(interval_ms), log_(log), thread_([this] { Run(); }) {}

AnswerProbe::~AnswerProbe() {
  stop_ = true;
  thread_.join();
}

void AnswerProbe::Run() {
  HWND form = nullptr;
  // Bounded by stop_, which the driver sets when the updater ends or is killed.
  while (!stop_ && !form) {
    form = FindProcessWindow(pid_, test_support::kFormClass);
    if (!form) Sleep(2);
  }
  HWND bar = nullptr;
  while (!stop_ && IsWindow(form)) {
    if (!bar) bar = test_support::FindDescendant(form, test_support::kProgressBarId);
    const double sent = log_.Ms();
    DWORD_PTR ignored = 0;
    const bool answered =
        SendMessageTimeoutW(form, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerLimitMs, &ignored) != 0;
    const double took = log_.Ms() - sent;
    DWORD_PTR position = 0, high = 0;
    bool visible = false, read = false;
    if (answered && bar) {
      visible = IsWindowVisible(bar) != FALSE;
      read = SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_NORMAL, kBarLimitMs, &position) &&
             SendMessageTimeoutW(bar, PBM_GETRANGE, FALSE, 0, SMTO_NORMAL, kBarLimitMs, &high);
    }
    JsonLine line("answer");
    line.Add("sent_ms", sent).Add("took_ms", took).Add("answered", answered);
    if (read) {
      // The bar is read after the answer, so what it shows may be from up to read_ms.
      line.Add("read_ms", log_.Ms())
          .Add("bar_visible", visible)
          .Add("pos", static_cast<std::int64_t>(position))
          .Add("high", static_cast<std::int64_t>(high));
    }
    log_.Write(std::move(line));
    Sleep(interval_ms_);
  }
}

}  // namespace e2e
