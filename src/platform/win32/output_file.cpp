/*
 * Sends an extracted file's bytes through the one handle it owns, sets its times while that handle
 * is open, and gives the handle up on closing. Every failure in writing, flushing or closing is
 * thrown under the same "cannot write" text.
 */
#include "platform/win32/output_file.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/messages.hpp"
#include "platform/win32/local_time.hpp"
#include "platform/win32/path_error.hpp"
#include "platform/win32/transfer_size.hpp"

namespace win32 {

namespace messages = platform::messages;

void OutputFile::Write(const void* data, size_t count) {
  const auto* in = static_cast<const unsigned char*>(data);
  while (count > 0) {
    const DWORD want = static_cast<DWORD>(std::min(count, kMaxTransfer));
    DWORD put = 0;
    if (!::WriteFile(file_.get(), in, want, &put, nullptr))
      throw PathError(messages::kCannotWriteFile, path_, ::GetLastError());
    // A call that succeeds but takes no bytes would leave count unchanged and the loop running
    // forever.
    if (put == 0) throw PathError(messages::kCannotWriteFile, path_, ERROR_WRITE_FAULT);
    in += put;
    count -= put;
  }
}

void OutputFile::Close() {
  // Released first: a failed close must not be retried by the destructor.
  if (!file_) return;
  const HANDLE h = file_.release();
  if (flushOnClose_ && !::FlushFileBuffers(h)) {
    // Read before CloseHandle, which may overwrite the last error.
    const DWORD error = ::GetLastError();
    ::CloseHandle(h);
    throw PathError(messages::kCannotWriteFile, path_, error);
  }
  if (!::CloseHandle(h)) throw PathError(messages::kCannotWriteFile, path_, ::GetLastError());
}

bool OutputFile::SetTimes(const zip::LocalDateTime& time) {
  FILETIME stamp{};
  // A time that ToFileTime turns down leaves the file's times alone and still counts as success.
  return !ToFileTime(time, stamp) || ::SetFileTime(file_.get(), &stamp, nullptr, &stamp);
}

}  // namespace win32
