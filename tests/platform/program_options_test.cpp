// The program options record against the settings store: the load rules for absent and
// malformed values, the hot key texts and their key codes, the proxy text of the environment.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ProgramOptions.h"
#include "platform/Settings.h"
#include "support/test_support.h"

namespace varnolis::platform {
namespace {

class ProgramOptionsTest : public ::testing::Test {
 protected:
  // XDG_CONFIG_HOME points into the temporary folder before each test, so the settings written
  // here are expected to land there and not in the user's configuration.
  void SetUp() override { setenv("XDG_CONFIG_HOME", (tmp_.path() / "config").c_str(), 1); }
  test::TempDir tmp_;
};

TEST_F(ProgramOptionsTest, StoredValuesLoadByTheirRules) {
  struct Case {
    const char* key;
    const char* value;
    // A check on the loaded record that holds when the stored value was read by its rule.
    std::function<bool(const TProgramOptions&)> holds;
  };
  // Worked rules: "yes" turns USE_IE8 on, and "2" for USE_IE sets UseIe[0]. EXTRACT_EMAILS stays
  // on for "no" and turns off only for "0". TextImportLimit gives 1 for "abc" and 20 for "50". A
  // bad IMAGE_SIZEX gives 100, and SHORT_KEY_2 "99" gives 28. MAX_SEARCH_COUNT is kept as text,
  // and an empty CDDB_Address gives its default.
  const Case cases[] = {
      {"USE_IE8", "0", [](const TProgramOptions& o) { return !o.UseIe[7]; }},
      {"USE_IE8", "yes", [](const TProgramOptions& o) { return o.UseIe[7]; }},
      {"USE_IE", "2", [](const TProgramOptions& o) { return o.UseIe[0]; }},
      {"EXTRACT_EMAILS", "no", [](const TProgramOptions& o) { return o.ExtractEmails; }},
      {"EXTRACT_EMAILS", "0", [](const TProgramOptions& o) { return !o.ExtractEmails; }},
      {"TextImportLimit", "abc", [](const TProgramOptions& o) { return o.TextImportLimit == 1; }},
      {"TextImportLimit", "50", [](const TProgramOptions& o) { return o.TextImportLimit == 20; }},
      {"IMAGE_SIZEX", "x", [](const TProgramOptions& o) { return o.ImageSizeX == 100; }},
      {"SHORT_KEY_2", "99", [](const TProgramOptions& o) { return o.HotKeyKey == 28; }},
      {"SHORT_KEY_1", "abc", [](const TProgramOptions& o) { return o.HotKeyModifier == 0; }},
      {"MAX_SEARCH_COUNT", "lots",
       [](const TProgramOptions& o) { return o.MaxSearchCount == "lots"; }},
      {"CDDB_Address", "",
       [](const TProgramOptions& o) { return o.CddbAddress == "gnudb.gnudb.org"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    ASSERT_TRUE(WriteSetting(c.key, c.value));
    TProgramOptions options;
    LoadProgramOptions(options);
    EXPECT_TRUE(c.holds(options));
    // Writing an empty value puts the key back to its default before the next case, which works
    // because the empty CDDB_Address case shows that an empty value counts as absent.
    ASSERT_TRUE(WriteSetting(c.key, ""));
  }
  int limit = 0;
  // Non-numeric text is rejected, while "-3" is accepted and comes out as 10.
  EXPECT_FALSE(ParseResultLimit("lots", limit));
  EXPECT_TRUE(ParseResultLimit("-3", limit));
  EXPECT_EQ(limit, 10);
}

TEST(HotKey, ListTextsMapToKeyCodes) {
  const auto& keys = HotKeyKeyTexts();
  // Index 28 is "S", which is also the key that SHORT_KEY_2 "99" and an empty key text fall back
  // to.
  ASSERT_EQ(keys.size(), 64u);
  EXPECT_EQ(keys[28], "S");
  struct Case {
    const char* modifier;
    const char* key;
    int code;
    bool meta, alt, control, shift;
  };
  // Modifier and key texts are trimmed, "CTRL + WIN" sets two flags, named keys map to codes such
  // as NUMPAD0 96 and F12 123, and an unknown modifier sets no flag. An empty key gives 'S',
  // "Qwerty" gives its first letter 'Q', and "?" gives 0.
  const Case cases[] = {
      {"WIN", "S", 'S', true, false, false, false},
      {" ALT ", "A ", 'A', false, true, false, false},
      {"CTRL + WIN", "NUMPAD_DIVIDE", 111, true, false, true, false},
      {"SHIFT", "NUMPAD0", 96, false, false, false, true},
      {"CTRL", "F12", 123, false, false, true, false},
      {"CTRL", "7", '7', false, false, true, false},
      {"other", "", 'S', false, false, false, false},
      {"WIN", "Qwerty", 'Q', true, false, false, false},
      {"WIN", "?", 0, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.modifier) + "+" + c.key);
    const THotKey key = HotKeyOf(c.modifier, c.key);
    EXPECT_EQ(key.VirtualKey, c.code);
    EXPECT_EQ(key.Meta, c.meta);
    EXPECT_EQ(key.Alt, c.alt);
    EXPECT_EQ(key.Control, c.control);
    EXPECT_EQ(key.Shift, c.shift);
  }
}

TEST(Proxy, EnvironmentTextsSplitIntoHostAndPort) {
  struct Case {
    const char* value;
    bool ok;
    const char* address;
    const char* port;
  };
  // The scheme, user and password, and trailing slash are dropped; a text without a port leaves
  // the port empty, and an empty text fails.
  const Case cases[] = {
      {"http://proxy.lan:8080/", true, "proxy.lan", "8080"},
      {"proxy.lan:3128", true, "proxy.lan", "3128"},
      {"https://u:p@10.0.0.1:80", true, "10.0.0.1", "80"},
      {"proxy.lan", true, "proxy.lan", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string address, port;
    EXPECT_EQ(SplitProxy(c.value, address, port), c.ok);
    EXPECT_EQ(address, c.address);
    EXPECT_EQ(port, c.port);
  }
  // The upper-case variable is read while the lower-case one is unset, and it is unset afterwards
  // so later tests do not see it.
  setenv("HTTP_PROXY", "http://upper.lan:1", 1);
  unsetenv("http_proxy");
  std::string address, port;
  EXPECT_TRUE(ProxyFromEnvironment(address, port));
  EXPECT_EQ(address, "upper.lan");
  unsetenv("HTTP_PROXY");
}

}  // namespace
}  // namespace varnolis::platform
