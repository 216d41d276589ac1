/*
 * Unpacks the bit fields by shift and mask, then refuses values that fit their bits but name no
 * real date or time.
 */
#include "zip/format/dos_date_time.hpp"

namespace zip {

namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<LocalDateTime> DecodeDosDateTime(uint32_t value) {
  LocalDateTime t;
  t.second = static_cast<int>(value & 0x1F) * 2;     // bits 0-4
  t.minute = static_cast<int>((value >> 5) & 0x3F);  // bits 5-10
  t.hour = static_cast<int>((value >> 11) & 0x1F);   // bits 11-15
  t.day = static_cast<int>((value >> 16) & 0x1F);    // bits 16-20
  t.month = static_cast<int>((value >> 21) & 0x0F);  // bits 21-24
  t.year = 1980 + static_cast<int>(value >> 25);     // bits 25-31
  // The month is tested before DaysInMonth uses it as a table index: 0 or 13 would read outside
  // the twelve entries.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysInMonth(t.year, t.month))
    return std::nullopt;
  // Five bits hold up to 31, so a stored 30 doubles to 60 and is refused.
  if (t.hour > 23 || t.minute > 59 || t.second > 58) return std::nullopt;
  return t;
}

}  // namespace zip
