/*
 * Turns a local date and time into a UTC file stamp by the system's current time zone.
 */
#include "platform/win32/local_time.hpp"

namespace win32 {

bool ToFileTime(const zip::LocalDateTime& time, FILETIME& stamp) {
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(time.year);
  local.wMonth = static_cast<WORD>(time.month);
  local.wDay = static_cast<WORD>(time.day);
  local.wHour = static_cast<WORD>(time.hour);
  local.wMinute = static_cast<WORD>(time.minute);
  local.wSecond = static_cast<WORD>(time.second);
  SYSTEMTIME utc{};
  // If the first conversion fails, the second is skipped and stamp stays unchanged.
  return ::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) &&
         ::SystemTimeToFileTime(&utc, &stamp);
}

}  // namespace win32
