#include "platform/posix/local_time.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace posix {

// Entry dates up to 2107, past 2038 where a 32-bit time_t ends (the build defines _TIME_BITS).
static_assert(sizeof(std::time_t) == 8, "a 64-bit time_t");

// mktime asks the system at every call whether the zone's rules changed; the entries of an
// archive mostly share a few times, so the last one is kept (per thread: files are written on
// several), with the TZ setting it was made under.
std::time_t LocalStamp(const zip::LocalDateTime& time) {
  struct Last {
    bool valid = false;
    zip::LocalDateTime time{};
    std::optional<std::string> zone;
    std::time_t stamp = 0;
  };
  thread_local Last last;
  const char* tz = std::getenv("TZ");
  std::optional<std::string_view> zone;
  if (tz) zone = tz;
  auto same = [](const zip::LocalDateTime& a, const zip::LocalDateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
  };
  if (last.valid && same(last.time, time) && last.zone == zone) return last.stamp;
  std::tm local{};
  local.tm_year = time.year - 1900;
  local.tm_mon = time.month - 1;
  local.tm_mday = time.day;
  local.tm_hour = time.hour;
  local.tm_min = time.minute;
  local.tm_sec = time.second;
  local.tm_isdst = -1;  // the machine's rules for that date decide
  last.stamp = std::mktime(&local);
  last.time = time;
  last.zone = zone ? std::optional<std::string>(*zone) : std::nullopt;
  last.valid = true;
  return last.stamp;
}

}  // namespace posix
