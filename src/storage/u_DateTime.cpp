#include "storage/u_DateTime.h"

#include <cstdio>
#include <ctime>

namespace varnolis {

bool TDateTime::IsValidDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int days = kDays[month - 1];
  // Gregorian rule: 2000 is a leap year, 1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && leap) days = 29;
  return day <= days;
}

bool TDateTime::IsValidTime(int hour, int minute, int second) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

TDateTime TDateTime::Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

TDateTime TDateTime::FromDos(uint32_t stamp) {
  const int date = static_cast<int>(stamp >> 16);
  const int time = static_cast<int>(stamp & 0xFFFF);
  // Seven bits of years after 1980, four of month, five of day; then five of hour, six of minute
  // and five of halved seconds. A seconds field of 30 or 31 gives 60 or 62 and fails IsValidTime,
  // and a zero month or day fails IsValidDate, so such stamps give a null value.
  TDateTime dt{1980 + (date >> 9), (date >> 5) & 15, date & 31,
               time >> 11,         (time >> 5) & 63, (time & 31) * 2};
  if (!IsValidDate(dt.Year, dt.Month, dt.Day) || !IsValidTime(dt.Hour, dt.Minute, dt.Second))
    return {};
  return dt;
}

uint32_t TDateTime::ToDos() const {
  if (Year < 1980) return (0u << 25) | (1u << 21) | (1u << 16);
  if (Year > 2107) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  return (static_cast<uint32_t>(Year - 1980) << 25) | (static_cast<uint32_t>(Month) << 21) |
         (static_cast<uint32_t>(Day) << 16) | (static_cast<uint32_t>(Hour) << 11) |
         (static_cast<uint32_t>(Minute) << 5) | static_cast<uint32_t>(Second / 2);
}

std::string TDateTime::Format(char date_sep, char time_sep) const {
  char buf[40];
  // %02d and %04d pad with zeros, so a year below 1000 still prints with four digits.
  std::snprintf(buf, sizeof buf, "%02d%c%02d%c%04d %02d%c%02d%c%02d", Day, date_sep, Month,
                date_sep, Year, Hour, time_sep, Minute, time_sep, Second);
  return buf;
}

}  // namespace varnolis
