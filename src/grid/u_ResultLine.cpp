/*
 * Turns dates and times into text by the user's patterns and reads them back, and writes
 * zero-padded numbers. Formatting goes through AppendPattern, which takes each run of one pattern
 * letter and writes the matching field with AppendNumber. ParseDateTime splits the text at its
 * first space, reads the digit runs of each part with Numbers, and places day, month and year by
 * where D, M and Y stand in the pattern. FromSystem takes the locale's patterns only when they
 * hold the fields these steps need.
 */
#include "grid/u_ResultLine.h"

#include <cctype>
#include <charconv>
#include <vector>

#include "platform/UserLocale.h"
#include "storage/u_CodePage.h"

namespace varnolis {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Every character of code 32 or below counts as space.
void TrimSpaces(std::string& text) {
  size_t b = 0;
  while (b < text.size() && static_cast<unsigned char>(text[b]) <= 32) ++b;
  size_t e = text.size();
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  text = text.substr(b, e - b);
}

std::string UpperAnsi(std::string_view text) {
  std::string out(text);
  // Upper-casing lets the pattern's d, m and y be found as D, M and Y whatever case the pattern
  // uses.
  for (char& c : out) c = static_cast<char>(ToUpper1250(static_cast<unsigned char>(c)));
  return out;
}

// Reads the numbers of a date or time part: runs of digits split by anything else.
std::vector<int> Numbers(std::string_view text) {
  std::vector<int> out;
  size_t i = 0;
  while (i < text.size()) {
    if (!IsDigit(text[i])) {
      ++i;
      continue;
    }
    int v = 0;
    size_t n = 0;
    while (i < text.size() && IsDigit(text[i])) {
      // Digits past the sixth are counted but not added, so v cannot overflow; a run that long
      // then rejects the whole part.
      if (n < 6) v = v * 10 + (text[i] - '0');
      ++n;
      ++i;
    }
    if (n > 6) return {};  // no part of a date or time is that long
    out.push_back(v);
  }
  return out;
}

int FullYear(int year, size_t digits) {
  if (digits > 2) return year;
  // Two digits pick the century: "24" gives 2024 and "75" gives 1975; a year written with three or
  // more digits is kept as it stands.
  return year < 50 ? 2000 + year : 1900 + year;
}

}  // namespace

// ---- Dates as text -------------------------------------------------------------------------

namespace {

// Appends `pattern` with the date (d, m, y) or time (h, n, s) fields of `value` filled in.
void AppendPattern(std::string& out, const std::string& pattern, const TDateTime& value,
                   bool time) {
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(pattern[i])));
    size_t n = 1;
    // The run is found without regard to case, so "dd" or "DD" gives c = 'd' with n = 2.
    while (i + n < pattern.size() && std::tolower(static_cast<unsigned char>(pattern[i + n])) == c)
      ++n;
    int v = -1;
    if (!time && c == 'd') v = value.Day;
    if (!time && c == 'm') v = value.Month;
    if (!time && c == 'y') v = value.Year;
    if (time && c == 'h') v = value.Hour;
    // In a time pattern 'm' also stands for minutes.
    if (time && (c == 'n' || c == 'm')) v = value.Minute;
    if (time && c == 's') v = value.Second;
    if (v < 0) {
      // Separators and letters that name no field are copied as written.
      out.append(pattern, i, n);
    } else if (c == 'y') {
      // "yy" keeps the last two digits (2024 gives "24"); "yyyy" writes the whole year.
      if (n <= 2)
        AppendNumber(out, v % 100, 2);
      else
        AppendNumber(out, v);
    } else {
      // A single letter writes no padding (5 gives "5"); two or more pad to two digits ("05").
      AppendNumber(out, v, n >= 2 ? 2 : 1);
    }
    i += n;
  }
}

}  // namespace

std::string TDateFormat::FormatDateTime(const TDateTime& value) const {
  if (value.IsNull()) return {};
  std::string out;
  out.reserve(ShortDate.size() + LongTime.size() + 8);
  AppendPattern(out, ShortDate, value, false);
  if (value.Hour != 0 || value.Minute != 0 || value.Second != 0) {
    out.push_back(' ');
    AppendPattern(out, LongTime, value, true);
  }
  return out;
}

std::string TDateFormat::FormatTime(int hour, int minute, int second) const {
  std::string out;
  // The date fields are never read here, because only hour, minute and second are filled when
  // `time` is true.
  AppendPattern(out, LongTime, TDateTime{2000, 1, 1, hour, minute, second}, true);
  return out;
}

bool TDateFormat::ParseDateTime(std::string_view text, TDateTime& value) const {
  std::string t(text);
  TrimSpaces(t);
  const size_t space = t.find(' ');
  const std::string date_part = t.substr(0, space);
  const std::string time_part = space == std::string::npos ? "" : t.substr(space + 1);
  const std::vector<int> d = Numbers(date_part);
  if (d.size() != 3) return false;
  // Where day, month and year stand: from the pattern, or d.m.y for the dotted form.
  int day_at = 0, month_at = 1, year_at = 2;
  const std::string pattern = UpperAnsi(ShortDate);
  const bool dotted_text = date_part.find('.') != std::string::npos;
  const bool dotted_pattern = pattern.find('.') != std::string::npos;
  // Text with dots read against a pattern without dots keeps the d.m.y order, so "05.03.2024"
  // still parses when the pattern is "mm/dd/yyyy".
  if (!dotted_text || dotted_pattern) {
    const size_t pd = pattern.find('D'), pm = pattern.find('M'), py = pattern.find('Y');
    if (pd != std::string::npos && pm != std::string::npos && py != std::string::npos) {
      // Each position is how many of the other letters come before it: for "MM/DD/YYYY", pm = 0,
      // pd = 3 and py = 6, so month_at = 0, day_at = 1 and year_at = 2.
      day_at = (pd > pm) + (pd > py);
      month_at = (pm > pd) + (pm > py);
      year_at = (py > pd) + (py > pm);
    }
  }
  // The year's digit count decides the century of two-digit years.
  size_t year_digits = 0;
  {
    int k = 0;
    size_t i = 0;
    while (i < date_part.size()) {
      if (!IsDigit(date_part[i])) {
        ++i;
        continue;
      }
      size_t n = 0;
      while (i < date_part.size() && IsDigit(date_part[i])) ++n, ++i;
      if (k++ == year_at) year_digits = n;
    }
  }
  TDateTime r;
  r.Day = d[day_at];
  r.Month = d[month_at];
  r.Year = FullYear(d[year_at], year_digits);
  // A date that does not exist, such as 31.02.2024, is refused.
  if (!TDateTime::IsValidDate(r.Year, r.Month, r.Day)) return false;
  if (!time_part.empty()) {
    const std::vector<int> tm = Numbers(time_part);
    if (tm.size() < 2 || tm.size() > 3) return false;
    r.Hour = tm[0];
    r.Minute = tm[1];
    r.Second = tm.size() > 2 ? tm[2] : 0;
    if (!TDateTime::IsValidTime(r.Hour, r.Minute, r.Second)) return false;
  }
  // value is written only here, after every check has passed.
  value = r;
  return true;
}

TDateFormat TDateFormat::FromSystem() {
  TDateFormat f;
  std::string date, time;
  if (!platform::LocaleDateTimePatterns(date, time)) return f;
  // Only a pattern with day, month and year is taken, and a time with hours and minutes;
  // anything else keeps the default.
  if (date.find('d') != std::string::npos && date.find('m') != std::string::npos &&
      date.find('y') != std::string::npos)
    f.ShortDate = date;
  std::string t;
  for (char c : time) {
    // Every other character is dropped, so "hh:nn:ss tt" becomes "hh:nn:ss".
    if (c == 'h' || c == 'n' || c == 's' || c == ':' || c == '.') t += c;
  }
  if (t.find('h') != std::string::npos && t.find('n') != std::string::npos) f.LongTime = t;
  return f;
}

void AppendNumber(std::string& out, int64_t value, int width) {
  char digits[24];
  // 24 bytes hold any int64 with its sign.
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const auto length = static_cast<int>(end - digits);
  // With width 2, the value 5 becomes "05".
  if (length < width) out.append(static_cast<size_t>(width - length), '0');
  out.append(digits, static_cast<size_t>(length));
}

}  // namespace varnolis
