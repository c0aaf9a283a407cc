// A calendar date and time of day as the index header and the document records use them
// (no time zone; local time of the machine that wrote it).
#pragma once

#include <cstdint>
#include <string>

namespace varnolis {

struct TDateTime {
  int Year = 0;  // 0 means "no date"
  int Month = 0;
  int Day = 0;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;

  bool IsNull() const { return Year == 0; }
  friend bool operator==(const TDateTime&, const TDateTime&) = default;
  friend auto operator<=>(const TDateTime&, const TDateTime&) = default;

  // True when the fields form a real calendar date (years 1..9999) and a valid time.
  static bool IsValidDate(int year, int month, int day);
  static bool IsValidTime(int hour, int minute, int second);
  // The current local time.
  static TDateTime Now();
  // From an MS-DOS date-time stamp (date in the high 16 bits, time in the low 16 bits);
  // a stamp that is no valid date gives a null value.
  static TDateTime FromDos(uint32_t stamp);
  // To an MS-DOS stamp: before 1980 gives 1980-01-01 00:00:00, after 2107 the last DOS second.
  uint32_t ToDos() const;
  // "dd.mm.yyyy hh:nn:ss" with the given separators.
  std::string Format(char date_sep = '.', char time_sep = ':') const;
};

}  // namespace varnolis
