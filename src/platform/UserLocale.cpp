#include "platform/UserLocale.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace varnolis::platform {

std::string LocaleName(const char* category) {
  // The precedence of the C library: LC_ALL, then the category's own variable, then LANG.
  for (const char* name : {"LC_ALL", category, "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

std::string UserLocaleName() {
  return LocaleName("LC_MESSAGES");
}

std::string LocaleAbbreviation(std::string_view locale_name) {
  const size_t end = locale_name.find_first_of("_.@");
  std::string language(locale_name.substr(0, end));
  for (char& c : language)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  struct Entry {
    const char* language;
    const char* abbreviation;
  };
  static constexpr Entry kLanguages[] = {{"sk", "SKY"}, {"pl", "PLK"}, {"cs", "CSY"}, {"hu", "HUN"},
                                         {"el", "ELL"}, {"ru", "RUS"}, {"tr", "TRK"}};
  for (const Entry& e : kLanguages)
    if (language == e.language) return e.abbreviation;
  return {};
}

std::string UserLocaleAbbreviation() {
  return LocaleAbbreviation(UserLocaleName());
}

std::string DocumentCodePage(std::string_view abbreviation) {
  if (abbreviation == "SKY" || abbreviation == "PLK" || abbreviation == "CSY" ||
      abbreviation == "HUN")
    return "cp1250";
  if (abbreviation == "ELL") return "cp1253";
  if (abbreviation == "RUS") return "cp1251";
  if (abbreviation == "TRK") return "cp1254";
  return "cp1252";
}

namespace {

// A numeric field of a C-library date or time format and its pattern letters.
struct TField {
  char conversion;       // the letter after '%'
  const char* padded;    // its pattern, padded to two digits
  const char* unpadded;  // its pattern with the '-' or '_' flag
};
constexpr TField kFields[] = {
    {'d', "dd", "d"},
    {'e', "d", "d"},
    {'m', "mm", "m"},
    {'y', "yy", "yy"},
    {'Y', "yyyy", "yyyy"},
    {'D', "mm/dd/yy", "m/d/yy"},
    {'F', "yyyy-mm-dd", "yyyy-mm-dd"},
    {'H', "hh", "h"},
    {'I', "hh", "h"},
    {'k', "h", "h"},
    {'l', "h", "h"},
    {'M', "nn", "n"},
    {'S', "ss", "s"},
    {'T', "hh:nn:ss", "hh:nn:ss"},
    {'r', "hh:nn:ss", "hh:nn:ss"},
    {'R', "hh:nn", "hh:nn"},
    {'p', "", ""},
    {'P', "", ""},
    {'n', " ", " "},
    {'t', " ", " "},
    {'%', "%", "%"},
};

}  // namespace

std::string PatternOfLocaleFormat(std::string_view format) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%') {
      const auto u = static_cast<unsigned char>(c);
      // Letters would read as pattern letters, other bytes are text of some language.
      if (u >= 0x80 || (u < 0x20 && c != '\t') || ((u | 0x20u) - 'a') < 26u) return {};
      out.push_back(c);
      continue;
    }
    if (++i >= format.size()) return {};
    // Flags: '-' (no padding) and '_' (blank padding) give the unpadded field; the padded
    // ones ('0', '^', '#') keep it. E and O (eras, other digits) are not numeric patterns.
    bool unpadded = false;
    while (i < format.size() && (format[i] == '-' || format[i] == '_' || format[i] == '0' ||
                                 format[i] == '^' || format[i] == '#')) {
      unpadded = unpadded || format[i] == '-' || format[i] == '_';
      ++i;
    }
    if (i >= format.size()) return {};
    const char conversion = format[i];
    const TField* field = std::find_if(std::begin(kFields), std::end(kFields),
                                       [&](const TField& f) { return f.conversion == conversion; });
    if (field == std::end(kFields)) return {};
    out += unpadded ? field->unpadded : field->padded;
  }
  return out;
}

bool LocaleDateTimePatterns(std::string& date, std::string& time) {
  const std::string name = LocaleName("LC_TIME");
  if (name.empty() || name == "C" || name.rfind("C.", 0) == 0 || name == "POSIX") return false;
  const locale_t locale = ::newlocale(LC_TIME_MASK, name.c_str(), static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return false;
  date = PatternOfLocaleFormat(::nl_langinfo_l(D_FMT, locale));
  time = PatternOfLocaleFormat(::nl_langinfo_l(T_FMT, locale));
  ::freelocale(locale);
  return true;
}

}  // namespace varnolis::platform
