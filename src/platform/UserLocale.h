// The user's locale as the program sees it: the three-letter language abbreviation of the
// languages whose documents need a code page of their own, and that code page.
#pragma once

#include <string>
#include <string_view>

namespace varnolis::platform {

// The locale of one category (its variable's name, such as "LC_TIME"): the first non-empty of
// $LC_ALL, that variable and $LANG, "" when none is set.
std::string LocaleName(const char* category);
// The locale that decides the user's language: LocaleName("LC_MESSAGES").
std::string UserLocaleName();

// The abbreviation of a locale name such as "sk_SK.UTF-8" from its language part (before '_',
// '.' or '@', any case): "sk" SKY, "pl" PLK, "cs" CSY, "hu" HUN, "el" ELL, "ru" RUS, "tr" TRK;
// "" for every other language and for "", "C" and "POSIX".
std::string LocaleAbbreviation(std::string_view locale_name);

// LocaleAbbreviation(UserLocaleName()).
std::string UserLocaleAbbreviation();

// The code page name of documents written in the language of `abbreviation`: "cp1250" for SKY,
// PLK, CSY and HUN, "cp1253" for ELL, "cp1251" for RUS, "cp1254" for TRK, else "cp1252".
std::string DocumentCodePage(std::string_view abbreviation);

// The date or time pattern of a C-library format (the locale's D_FMT or T_FMT) in the
// program's pattern letters: "%d.%m.%Y" gives "dd.mm.yyyy", "%-d. %-m. %Y" gives "d. m. yyyy",
// "%H:%M:%S" gives "hh:nn:ss" (12-hour fields become hours, "%p" is dropped). "" when the
// format holds anything but numeric fields and ASCII punctuation or blanks (names of months
// or days, eras, other digits, letters or other text).
std::string PatternOfLocaleFormat(std::string_view format);

// The numeric date and time patterns of the user's LC_TIME locale from the C library's locale
// data (PatternOfLocaleFormat of D_FMT and T_FMT). False when the locale is C, POSIX or not
// installed; then both stay as they were.
bool LocaleDateTimePatterns(std::string& date, std::string& time);

}  // namespace varnolis::platform
