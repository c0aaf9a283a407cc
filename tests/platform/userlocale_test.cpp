// The locale abbreviation and the document code page chosen from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/UserLocale.h"

namespace varnolis::platform {
namespace {

TEST(UserLocale, AbbreviationAndCodePageOfLocaleNames) {
  struct Case {
    const char* locale;
    const char* abbreviation;
    const char* code_page;
  };
  const Case cases[] = {
      {"sk_SK.UTF-8", "SKY", "cp1250"},
      {"pl_PL", "PLK", "cp1250"},
      {"cs", "CSY", "cp1250"},
      {"hu_HU@euro", "HUN", "cp1250"},
      {"CS_cz.ISO-8859-2", "CSY", "cp1250"},
      {"el_GR.ISO-8859-7", "ELL", "cp1253"},
      {"ru_RU.KOI8-R", "RUS", "cp1251"},
      {"tr_TR.UTF-8", "TRK", "cp1254"},
      {"de_DE.UTF-8", "", "cp1252"},
      {"en_US.UTF-8", "", "cp1252"},
      {"sr_RS@latin", "", "cp1252"},
      {"C", "", "cp1252"},
      {"C.UTF-8", "", "cp1252"},
      {"POSIX", "", "cp1252"},
      {"", "", "cp1252"},
      {"sks_SK", "", "cp1252"},  // a language that only starts like one of ours
      {"s", "", "cp1252"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocaleAbbreviation(c.locale), c.abbreviation) << c.locale;
    EXPECT_EQ(DocumentCodePage(LocaleAbbreviation(c.locale)), c.code_page) << c.locale;
  }
  // Abbreviations that come from elsewhere (another program's settings) map the same way.
  EXPECT_EQ(DocumentCodePage("CSY"), "cp1250");
  EXPECT_EQ(DocumentCodePage("DEU"), "cp1252");
  EXPECT_EQ(DocumentCodePage("csy"), "cp1252");
}

TEST(UserLocale, EnvironmentPrecedence) {
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const char* abbreviation;
  };
  const Case cases[] = {
      {"ru_RU.UTF-8", "pl_PL.UTF-8", "cs_CZ.UTF-8", "RUS"},
      {"", "pl_PL.UTF-8", "cs_CZ.UTF-8", "PLK"},  // an empty value counts as unset
      {nullptr, nullptr, "cs_CZ.UTF-8", "CSY"},
      {"C", "pl_PL.UTF-8", "cs_CZ.UTF-8", ""},  // LC_ALL=C wins
      {nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    const auto set = [](const char* name, const char* value) {
      if (value == nullptr)
        unsetenv(name);
      else
        setenv(name, value, 1);
    };
    set("LC_ALL", c.lc_all);
    set("LC_MESSAGES", c.lc_messages);
    set("LANG", c.lang);
    EXPECT_EQ(UserLocaleAbbreviation(), c.abbreviation)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_messages ? c.lc_messages : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

TEST(UserLocale, PatternsOfTheCLibraryDateAndTimeFormats) {
  struct Case {
    const char* format;   // a D_FMT or T_FMT of glibc's locale data
    const char* pattern;  // what result lines and date conditions use
  };
  const Case cases[] = {
      {"%m/%d/%Y", "mm/dd/yyyy"},        // en_US
      {"%r", "hh:nn:ss"},                // en_US: 12-hour clock, AM/PM dropped
      {"%I:%M:%S %p", "hh:nn:ss "},      // the same, spelled out
      {"%d.%m.%Y", "dd.mm.yyyy"},        // de_DE, pl_PL
      {"%T", "hh:nn:ss"},                // de_DE
      {"%-d.%-m.%Y", "d.m.yyyy"},        // cs_CZ, sk_SK
      {"%Y. %m. %d.", "yyyy. mm. dd."},  // hu_HU
      {"%e.%m.%Y", "d.mm.yyyy"},         // bg_BG
      {"%d/%m/%y", "dd/mm/yy"},          // en_GB
      {"%F", "yyyy-mm-dd"},
      {"%D", "mm/dd/yy"},
      {"%Y年%m月%d日", ""},  // text of a language: the default stays
      {"%Oy/%Om/%Od", ""},   // other digits
      {"%b %d %Y", ""},      // a month name
      {"%d de %m", ""},      // letters in the text
      {"%", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PatternOfLocaleFormat(c.format), c.pattern) << c.format;
}

TEST(UserLocale, NoPatternsForTheCLocaleOrOneThatIsNotInstalled) {
  const char* saved = std::getenv("LC_ALL");
  const std::string saved_value = saved ? saved : "";
  for (const char* name : {"C", "POSIX", "C.UTF-8", "xx_NOWHERE.UTF-8"}) {
    setenv("LC_ALL", name, 1);
    std::string date = "unchanged", time = "unchanged";
    EXPECT_FALSE(LocaleDateTimePatterns(date, time)) << name;
    EXPECT_EQ(date, "unchanged");
    EXPECT_EQ(time, "unchanged");
  }
  if (saved)
    setenv("LC_ALL", saved_value.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

}  // namespace
}  // namespace varnolis::platform
