#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "platform/Settings.h"
#include "support/test_support.h"

namespace varnolis::platform {
namespace {

namespace fs = std::filesystem;

// The store is located once per process, at its first use: point it at a private folder
// before any test touches it.
class SettingsStore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    config_ = new test::TempDir;
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", config_->path().c_str(), 1), 0);
  }
  static void TearDownTestSuite() {
    delete config_;
    config_ = nullptr;
  }
  static fs::path StoreFile() { return config_->path() / "Zarv" / "Varnolis.conf"; }

  static test::TempDir* config_;
};
test::TempDir* SettingsStore::config_ = nullptr;

TEST_F(SettingsStore, UnsetKeysGiveTheDocumentedDefaults) {
  struct Case {
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"MAX_SEARCH_COUNT", "1000"},
      {"FILE_CONTENT_FIRST", "1"},
      {"SHORT_KEY_1", "0"},
      {"SHORT_KEY_2", "28"},
      {"PRIORITY", "1"},
      {"TRAYI", "1"},
      {"EXPORT_SEPARATOR", "TAB"},
      {"EXPORT_SEPARATOR_EMAIL", ";"},
      {"EDITOR", ""},
      {"SCAN_WINDOWS", "1"},
      {"SCAN_VARNOLIS", "1"},
      {"NUMBER_FILTER", "0"},
      {"EXTRACT_EMAILS", "1"},
      {"TextImportLimit", "1"},
      {"LOG_SCAN", "0"},
      {"EJECT_DISK", "0"},
      {"IMAGE_SIZEX", "100"},
      {"IMAGE_SIZEYMin", "0"},
      {"USE_IE", "0"},
      {"USE_IE7", "0"},
      {"USE_IE8", "1"},
      {"USE_IE9", "1"},
      {"USE_HIGHLIGHT", "0"},
      {"USE_CDDB", "1"},
      {"CDDB_Address", "gnudb.gnudb.org"},
      {"CDDB_Port", "80"},
      {"Proxy_Address", ""},
      {"MIN_WORD_LEN", "3"},
      {"MAX_WORD_LEN", "15"},
      {"INDEX_FILE_NAMES", "0"},
      {"VIEW_TOOLBAR", "1"},
      {"VIEW_FASTPREVIEW", "150"},
      {"VIEW_FASTPREVIEWSIZEMAIN", "150"},
      {"LANGUAGE", ""},
      {"DIRS_0", ""},
      {"SCHEDULE_0", ""},
      {"NO_SUCH_KEY", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadSetting(c.key), c.value) << c.key;
    EXPECT_EQ(ReadSetting(c.key, ""), "") << c.key;  // the raw store: not set
    EXPECT_EQ(ReadSetting(c.key, "fallback"), "fallback") << c.key;
  }
  std::set<std::string> keys;
  for (const SettingKey& k : SettingKeys()) EXPECT_TRUE(keys.insert(k.key).second) << k.key;
}

TEST_F(SettingsStore, ValuesComeBackAsTheyWereWritten) {
  const std::string values[] = {
      "0",
      "1",
      "TAB",
      ";",
      "a,b",
      "a, b, c",
      "  blanks around  ",
      "key=value",
      "\"quoted\"",
      "/home/ann/Documents/",
      "C:\\Program Files\\editor.exe",
      "\\\\server\\share\\",
      "@ByteArray(x)",
      "#not a comment",
      "P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBEluou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88",
      "Index|0|2024-01-01 10:00|never|/home/ann/INDEX/CD1/INDEX.IDX|",
      "line one\nline two",
      std::string(2000, 'x'),
  };
  int n = 0;
  for (const std::string& value : values) {
    const std::string key = "TEST_VALUE_" + std::to_string(n++);
    ASSERT_TRUE(WriteSetting(key, value)) << key;
    EXPECT_EQ(ReadSetting(key, "unset"), value) << key;
  }
  // Keys with the screen-size suffix of the window placement.
  ASSERT_TRUE(WriteSetting("WPOS_NormPos(1024x768)", "10,20,810,620"));
  EXPECT_EQ(ReadSetting("WPOS_NormPos(1024x768)"), "10,20,810,620");
  EXPECT_EQ(ReadSetting("WPOS_NormPos"), "");
  EXPECT_TRUE(fs::is_regular_file(StoreFile()));
}

TEST_F(SettingsStore, EmptyValueMeansNotSet) {
  ASSERT_TRUE(WriteSetting("MAX_SEARCH_COUNT", "250"));
  EXPECT_EQ(ReadSetting("MAX_SEARCH_COUNT"), "250");
  ASSERT_TRUE(WriteSetting("MAX_SEARCH_COUNT", ""));
  EXPECT_EQ(ReadSetting("MAX_SEARCH_COUNT"), "1000");
  EXPECT_EQ(ReadSetting("MAX_SEARCH_COUNT", ""), "");
  EXPECT_FALSE(WriteSetting("", "x"));
}

TEST_F(SettingsStore, IntegerValues) {
  ASSERT_TRUE(WriteSettingInt("WPOS_ShowCmd", -3));
  EXPECT_EQ(ReadSetting("WPOS_ShowCmd"), "-3");
  EXPECT_EQ(ReadSettingInt("WPOS_ShowCmd", 7), -3);
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {{"42", 42},  {" 5 ", 5},  {"+8", 8},           {"", 99},
                        {"12x", 99}, {"abc", 99}, {"99999999999", 99}, {"1.5", 99}};
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteSetting("TEST_INT", c.text));
    EXPECT_EQ(ReadSettingInt("TEST_INT", 99), c.value) << c.text;
  }
}

TEST_F(SettingsStore, WritesFromSeveralThreadsAllArrive) {
  auto writer = [](int id) {
    for (int i = 0; i < 10; ++i) {
      WriteSetting("THREAD_" + std::to_string(id) + "_" + std::to_string(i), std::to_string(i));
    }
  };
  std::thread a(writer, 0), b(writer, 1);
  a.join();
  b.join();
  for (int id = 0; id < 2; ++id) {
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(ReadSetting("THREAD_" + std::to_string(id) + "_" + std::to_string(i), "?"),
                std::to_string(i));
    }
  }
}

TEST_F(SettingsStore, ABatchWritesOnceAtItsEnd) {
  ASSERT_TRUE(WriteSetting("SEED", "1"));
  const auto before = fs::last_write_time(StoreFile());
  {
    SettingsBatch outer;
    {
      SettingsBatch inner;
      for (int i = 0; i < 30; ++i) ASSERT_TRUE(WriteSetting("BATCH_" + std::to_string(i), "v"));
      EXPECT_TRUE(inner.Commit());
    }
    EXPECT_EQ(ReadSetting("BATCH_29", ""), "v");          // visible inside the batch
    EXPECT_EQ(fs::last_write_time(StoreFile()), before);  // nothing written yet
    EXPECT_TRUE(outer.Commit());
    EXPECT_TRUE(outer.Commit());
  }
  EXPECT_NE(test::ReadFileBytes(StoreFile()).find("BATCH_29=v"), std::string::npos);
}

TEST_F(SettingsStore, AFailedWriteIsReported) {
  ASSERT_TRUE(WriteSetting("BEFORE", "1"));
  const fs::path file = StoreFile();
  const fs::path saved = file.string() + ".saved";
  fs::rename(file, saved);
  fs::create_directory(file);  // the store can no longer be written
  EXPECT_FALSE(WriteSetting("DURING", "1"));
  {
    SettingsBatch batch;
    WriteSetting("DURING_BATCH", "1");
    EXPECT_FALSE(batch.Commit());
  }
  fs::remove(file);
  fs::rename(saved, file);
  EXPECT_TRUE(WriteSetting("AFTER", "1"));
}

}  // namespace
}  // namespace varnolis::platform
