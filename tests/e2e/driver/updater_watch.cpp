#include "updater_watch.hpp"

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "answer_probe.hpp"
#include "platform/win32/unique_handle.hpp"
#include "session_end.hpp"
#include "status_sink.hpp"
#include "support/win32/update_window.hpp"
#include "window_probe.hpp"

namespace e2e {
namespace {

// An answer slower than this means the updater was busy (downloading, pausing, unpacking).
constexpr double kPromptMs = 100;

// What the status reader knows, shared with the main loop.
struct StatusState {
  std::mutex mutex;
  std::wstring text;
  double changed_ms = 0;  // when the text last changed
  double idle_ms = 0;     // since when the updater has answered every request at once
  bool seen = false;      // a text has been read at all
  HWND form = nullptr;
};

// Reads the status panel's text from outside, as any program could, and logs every change
// ("text" events); it also tells the main loop whether the updater is idle. The hook sees every
// text the updater sets ("shown" events); this shows what could be read of them.
//
// A WM_GETTEXT sent while the updater is busy waits in its queue and is answered the next time
// it processes messages, which it does right after setting each status text. So the reader
// sends the next request as soon as an answer comes back, and often catches a text that stood
// for a few milliseconds; not always, since the updater may set the next one before our
// request is back in its queue. It slows down to every 20 ms once a text has stood for a while.
class StatusReader {
 public:
  StatusReader(DWORD pid, EventLog& log, StatusState& state)
      : pid_(pid), log_(log), state_(state), thread_([this] { Run(); }) {}
  StatusReader(const StatusReader&) = delete;
  StatusReader& operator=(const StatusReader&) = delete;
  ~StatusReader() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    HWND form = nullptr;
    HWND panel = nullptr;
    // Bounded by stop_, which the main loop sets when the updater ends or is killed.
    while (!stop_ && !panel) {
      form = FindProcessWindow(pid_, test_support::kFormClass);
      if (form) panel = test_support::FindDescendant(form, test_support::kStatusPanelId);
      if (!panel) Sleep(2);
    }
    if (!panel) return;
    {
      std::lock_guard<std::mutex> lock(state_.mutex);
      state_.form = form;
    }
    log_.Write(JsonLine("window")
                   .Add("title", ReadText(form, 1000).value_or(L""))
                   .Add("class", ClassOf(form)));
    const double found_ms = log_.Ms();
    bool changed_once = false;
    std::wstring last;
    double last_change = 0;
    double idle_since = found_ms;
    bool seen = false;
    while (!stop_) {
      const double asked = log_.Ms();
      auto text = ReadText(panel, 1000);
      const double now = log_.Ms();
      if (now - asked > kPromptMs) idle_since = now;
      if (!text) {
        if (!IsWindow(panel)) return;
        continue;  // busy for a second: the request stays queued, send another
      }
      if (!seen || *text != last) {
        if (seen) changed_once = true;
        seen = true;
        last = *text;
        last_change = now;
        log_.Write(JsonLine("text").Add("text", last));
      }
      {
        std::lock_guard<std::mutex> lock(state_.mutex);
        state_.text = last;
        state_.changed_ms = last_change;
        state_.idle_ms = idle_since;
        state_.seen = true;
      }
      // Before the first change the updater is starting its sequence any moment: stay close,
      // but not for ever.
      const bool settled = changed_once ? now - last_change > 300 : now - found_ms > 5000;
      if (settled) Sleep(20);
    }
  }

  DWORD pid_;
  EventLog& log_;
  StatusState& state_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string ChildrenJson(const std::vector<ChildWindow>& children) {
  std::string json = "[";
  for (size_t i = 0; i < children.size(); ++i) {
    const auto& c = children[i];
    if (i) json += ",";
    json += "{\"class\":" + JsonString(c.window_class) + ",\"id\":" + std::to_string(c.id) +
            ",\"visible\":" + (c.visible ? "true" : "false") + ",\"text\":" + JsonString(c.text) +
            "}";
  }
  return json + "]";
}

// The texts of a message box as a user reads them: every visible, non-empty text that is not
// on a button.
std::vector<std::wstring> MessageTexts(const std::vector<ChildWindow>& children) {
  std::vector<std::wstring> texts;
  for (const auto& c : children) {
    if (c.visible && !c.text.empty() && c.window_class != L"Button") texts.push_back(c.text);
  }
  return texts;
}

std::wstring CommandLine(const WatchOptions& o) {
  std::wstring line = L"\"" + o.exe + L"\"";
  if (!o.args.empty()) line += L" " + o.args;
  return line;
}

}  // namespace

int WatchUpdater(const WatchOptions& options, EventLog& log) {
  std::wstring command_line = CommandLine(options);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  log.Write(JsonLine("start").Add("command_line", command_line).Add("cwd", options.cwd));
  StatusSink sink(log);
  if (!CreateProcessW(options.exe.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                      CREATE_SUSPENDED, nullptr,
                      options.cwd.empty() ? nullptr : options.cwd.c_str(), &startup, &info)) {
    log.Write(
        JsonLine("error").Add("what", L"CreateProcessW").Add("code", std::int64_t{GetLastError()}));
    return 1;
  }
  win32::KernelHandle process(info.hProcess);
  win32::KernelHandle thread(info.hThread);
  // If the driver itself is killed, the updater goes with it: the job ends it when its last
  // handle closes. What the updater starts (the application) breaks away and lives on.
  win32::KernelHandle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
  const bool in_job = job &&
                      SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                              sizeof limits) &&
                      AssignProcessToJobObject(job.get(), process.get());
  // Hooked before its first instruction, so that no status text can pass unseen.
  const DWORD hook_error = sink.Hook(info.dwThreadId);
  log.Write(JsonLine("started")
                .Add("pid", std::int64_t{info.dwProcessId})
                .Add("hook_error", std::int64_t{hook_error})
                .Add("in_job", in_job));
  ResumeThread(thread.get());

  StatusState state;
  std::set<HWND> answered;
  bool closed = false;
  bool killed = false;
  {
    StatusReader reader(info.dwProcessId, log, state);
    std::optional<AnswerProbe> probe;
    if (options.answer_probe_ms) probe.emplace(info.dwProcessId, options.answer_probe_ms, log);
    const double start_ms = log.Ms();
    // Bounded by the timeout.
    while (WaitForSingleObject(process.get(), 10) == WAIT_TIMEOUT) {
      if (log.Ms() - start_ms > options.timeout_ms) {
        log.Write(JsonLine("timeout").Add("after_ms", std::int64_t{options.timeout_ms}));
        TerminateProcess(process.get(), 3);
        WaitForSingleObject(process.get(), 5000);
        killed = true;
        break;
      }
      if (!options.kill_on.empty()) {
        std::wstring text;
        double since = 0;
        if (sink.Latest(text, since) && text == options.kill_on &&
            log.Ms() - since >= options.kill_after_ms) {
          TerminateProcess(process.get(), 1);
          WaitForSingleObject(process.get(), 5000);
          log.Write(JsonLine("kill")
                        .Add("text", text)
                        .Add("after_ms", static_cast<std::int64_t>(log.Ms() - since)));
          killed = true;
          break;
        }
      }
      if (!options.end_session_in.empty() && SwapUnderWay(options.end_session_in)) {
        if (HWND form = FindProcessWindow(info.dwProcessId, test_support::kFormClass)) {
          EndSession(form, log);
          TerminateProcess(process.get(), 1);
          WaitForSingleObject(process.get(), 5000);
          log.Write(JsonLine("kill").Add("after", L"end_session"));
          killed = true;
          break;
        }
      }
      auto dialogs = FindProcessDialogs(info.dwProcessId);
      for (HWND dialog : dialogs) {
        if (answered.count(dialog)) continue;
        answered.insert(dialog);
        Sleep(100);  // let it finish filling in its controls
        auto children = DescribeChildren(dialog);
        std::wstring status;
        HWND form = nullptr;
        {
          std::lock_guard<std::mutex> lock(state.mutex);
          status = state.text;
          form = state.form;
        }
        // Modal over the update window: owned by it, with the window disabled meanwhile.
        const DWORD watched = options.watch_file.empty()
                                  ? INVALID_FILE_ATTRIBUTES
                                  : GetFileAttributesW(options.watch_file.c_str());
        log.Write(JsonLine("dialog")
                      .Add("watched_file_exists", watched != INVALID_FILE_ATTRIBUTES &&
                                                      !(watched & FILE_ATTRIBUTE_DIRECTORY))
                      .Add("title", ReadText(dialog, 1000).value_or(L""))
                      .Add("class", ClassOf(dialog))
                      .Add("texts", MessageTexts(children))
                      .Add("status", status)
                      .Add("owned_by_form", form && GetWindow(dialog, GW_OWNER) == form)
                      .Add("form_enabled", form && IsWindowEnabled(form))
                      .AddRaw("children", ChildrenJson(children)));
        Sleep(options.hold_ms);
        log.Write(JsonLine("press").Add("how", PressOk(dialog)));
      }
      if (!options.close_on.empty() && !closed && dialogs.empty()) {
        std::lock_guard<std::mutex> lock(state.mutex);
        // Only an updater that is waiting for the user: idle, not busy with a long step that
        // would simply take the close along when it next processes messages.
        const double now = log.Ms();
        if (state.seen && state.text == options.close_on &&
            now - state.changed_ms >= options.stable_ms &&
            now - state.idle_ms >= options.stable_ms) {
          PostMessageW(state.form, WM_CLOSE, 0, 0);
          closed = true;
          log.Write(JsonLine("close")
                        .Add("status", state.text)
                        .Add("idle_ms", static_cast<std::int64_t>(now - state.idle_ms)));
        }
      }
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  log.Write(JsonLine("exit").Add("code", std::int64_t{code}).Add("killed", killed));
  return killed ? 2 : 0;
}

}  // namespace e2e
