// An entry's local date and time as the moment POSIX stores, by the machine's rules for that
// date, and the last-write time a file is given from it.
#pragma once
#include <sys/stat.h>

#include <ctime>

#include "zip/file_system.hpp"

namespace posix {

// The moment of a local time by the machine's rules for that date (mktime); -1 when it has
// none. Safe to call from several threads at once.
std::time_t LocalStamp(const zip::LocalDateTime& time);

// The times futimens and utimensat are handed to set the last write to `stamp` and leave the
// last access as it is.
struct LastWriteTime {
  explicit LastWriteTime(std::time_t stamp) {
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = stamp;
    times[1].tv_nsec = 0;
  }
  struct timespec times[2];
};

}  // namespace posix
