// What a result row is made of, shared by the search that produces rows, the result grid
// that shows them and the exports that write them: the user's date and time formats, and
// one result line with the values it was made of.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/u_DateTime.h"

namespace varnolis {

// ---- Dates as text -------------------------------------------------------------------------

// The user's date and time formats: a date pattern of d/dd, m/mm, yy/yyyy and separators
// ("dd.mm.yyyy"), and a time pattern of h/hh, n/nn, s/ss ("hh:nn:ss").
struct TDateFormat {
  std::string ShortDate = "dd.mm.yyyy";  // date pattern of result lines and conditions
  std::string LongTime = "hh:nn:ss";     // time pattern of result lines

  // The date, and the time unless it is exactly midnight; empty for a null value.
  std::string FormatDateTime(const TDateTime& value) const;
  // A time of day alone in LongTime ("22:00:00").
  std::string FormatTime(int hour, int minute, int second) const;
  // Reads a date with an optional time ("h:n[:s]") in ShortDate, or as dd.mm.yyyy, which is
  // always accepted. False (value untouched) when the text is no valid date.
  bool ParseDateTime(std::string_view text, TDateTime& value) const;
  // The formats of the running user's LC_TIME locale (the C library's locale data), with
  // numeric day, month and year.
  static TDateFormat FromSystem();
};

// ---- Result line ---------------------------------------------------------------------------

// Source bytes of a hit beyond the content ranks 0-99.
inline constexpr uint8_t kSourceFileName = 100;
inline constexpr uint8_t kSourceDirectory = 101;

// One accepted hit: the result line of eight "|"-ended fields and the values it was made
// of, so that the grid never has to split a line (a Linux name may hold a "|").
struct TResultLine {
  std::string Line;         // "<source, 5 digits><path>|source|date|size|disk|doc+1|disk+1|flag|"
  std::string Path;         // stored path (Windows-1250, catalogue form with '\')
  uint8_t Source = 0;       // source byte of the hit
  std::string Date;         // file date as text; empty when the stored time is no date
  uint32_t Size = 0;        // file size in bytes
  std::string DiskName;     // IndexName of the disk
  int32_t Document = 0;     // document number (0-based)
  int32_t DiskNumber = -1;  // position in the disk list, -1 when not in it
  char ContentFlag = '0';   // '1' when a text of the file is stored
  int32_t Sequence = -1;    // the order in which the search accepted it (0, 1, ...), so that
                            // rows shown while searching can be matched to the final list
};

// Appends the decimal text of `value`, padded on the left with zeros while it is shorter than
// `width` (the numbers of result lines and of formatted dates).
void AppendNumber(std::string& out, int64_t value, int width = 1);

}  // namespace varnolis
