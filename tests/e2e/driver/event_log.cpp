/*
 * Stamps each event with both clocks, then writes it as one line under the mutex. The stamps are
 * taken before the lock, so lines from different threads stay whole but can land slightly out of
 * "ms" order.
 */
#include "event_log.hpp"

namespace e2e {
namespace {

double UnixSeconds() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  ULARGE_INTEGER t;
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  constexpr unsigned long long kEpochDifference = 116444736000000000ULL;  // 1601 to 1970 in 100 ns
  // FILETIME counts 100 ns ticks, so 1e7 of them make a second.
  return static_cast<double>(t.QuadPart - kEpochDifference) / 1e7;
}

}  // namespace

EventLog::EventLog(std::FILE* out) : out_(out) {
  QueryPerformanceFrequency(&frequency_);
  QueryPerformanceCounter(&start_);
}

double EventLog::Ms() const {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart - start_.QuadPart) * 1000.0 /
         static_cast<double>(frequency_.QuadPart);
}

void EventLog::Write(JsonLine line) {
  line.Add("ms", Ms()).Add("unix", UnixSeconds());
  std::lock_guard<std::mutex> lock(mutex_);
  std::fputs(line.Text().c_str(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

}  // namespace e2e
