#include "platform/UserLocale.h"

#include <cstdlib>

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

}  // namespace varnolis::platform
