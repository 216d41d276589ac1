#include "session_end.hpp"

#include <vector>

#include "platform/win32/unique_handle.hpp"

namespace e2e {
namespace {

// Long enough for any swap to run to its end inside the handler, on a loaded machine.
constexpr UINT kEndSessionLimitMs = 60000;
// The question is answered the next time the updater runs its messages.
constexpr UINT kQueryLimitMs = 5000;

bool HoldsAnEntry(const std::wstring& dir) {
  WIN32_FIND_DATAW data;
  win32::FindHandle find(FindFirstFileW((dir + L"\\*").c_str(), &data));
  if (!find) return false;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") return true;
  } while (FindNextFileW(find.get(), &data));
  return false;
}

// The window's shutdown block reason, where the system has the call and the window holds one.
JsonLine& AddBlockReason(JsonLine& line, HWND form) {
  using QueryReason = BOOL(WINAPI*)(HWND, LPWSTR, DWORD*);
  const auto query = reinterpret_cast<QueryReason>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "ShutdownBlockReasonQuery")));
  DWORD size = 0;
  if (!query || !query(form, nullptr, &size) || size == 0)
    return line.Add("block_reason_known", false);
  std::vector<wchar_t> reason(size);
  if (!query(form, reason.data(), &size)) return line.Add("block_reason_known", false);
  return line.Add("block_reason_known", true).Add("block_reason", reason.data());
}

}  // namespace

bool SwapUnderWay(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  win32::FindHandle find(FindFirstFileW((folder + L"\\*.rollback.*").c_str(), &data));
  if (!find) return false;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        HoldsAnEntry(folder + L"\\" + data.cFileName))
      return true;
  } while (FindNextFileW(find.get(), &data));
  return false;
}

void EndSession(HWND form, EventLog& log) {
  double sent = log.Ms();
  DWORD_PTR answer = TRUE;
  bool answered =
      SendMessageTimeoutW(form, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, kQueryLimitMs, &answer) != 0;
  JsonLine query("query_end_session");
  query.Add("answered", answered)
      .Add("result", static_cast<std::int64_t>(answer))
      .Add("took_ms", log.Ms() - sent);
  log.Write(std::move(AddBlockReason(query, form)));

  sent = log.Ms();
  DWORD_PTR ignored = 0;
  answered = SendMessageTimeoutW(form, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, kEndSessionLimitMs,
                                 &ignored) != 0;
  log.Write(JsonLine("end_session").Add("answered", answered).Add("took_ms", log.Ms() - sent));
}

}  // namespace e2e
