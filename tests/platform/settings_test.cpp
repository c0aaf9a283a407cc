/*
 * Tests for the settings store: reading defaults, writing values and integers, batching, reporting
 * failed writes, and sharing one INI file with QSettings, threads and other processes. A suite
 * fixture points XDG_CONFIG_HOME at a private folder before any test uses the store, so every test
 * shares one store file that builds up across tests. QSettings objects opened on the same file
 * read what the store wrote, write what it must read back, and act as the reference for
 * hand-written and random files. Forked children run the cross-process and permission cases,
 * returning exit codes that the parent checks.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QRect>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "platform/Settings.h"
#include "support/test_support.h"

namespace varnolis::platform {
namespace {

namespace fs = std::filesystem;

// The store is located once per process, at its first use: point it at a private folder
// before any test touches it.
class SettingsStore : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite; the variable is overwritten so that a value
  // inherited from the environment cannot send the store to a real config folder.
  static void SetUpTestSuite() {
    config_ = new test::TempDir;
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", config_->path().c_str(), 1), 0);
  }
  // Deleting the folder removes the store file too, so nothing outlives the suite.
  static void TearDownTestSuite() {
    delete config_;
    config_ = nullptr;
  }
  // The path that both the store and a native-format, user-scope QSettings resolve to under
  // XDG_CONFIG_HOME.
  static fs::path StoreFile() { return config_->path() / "Zarv" / "Varnolis.conf"; }
  // Replaces the store file as an editor or another program would.
  static void ReplaceStoreFile(std::string_view bytes) {
    // Writing a sibling file and renaming it over the store means a reader sees either the old
    // file or the whole new one, never a partial write.
    const fs::path temp = StoreFile().string() + ".edit";
    fs::create_directories(StoreFile().parent_path());
    test::WriteFileBytes(temp, bytes);
    fs::rename(temp, StoreFile());
  }

  // Held by pointer because it must exist from SetUpTestSuite to TearDownTestSuite, across every
  // test of the suite.
  static test::TempDir* config_;
};
test::TempDir* SettingsStore::config_ = nullptr;

// Keys in this table are never written by other tests, so each still has its built-in default.
TEST_F(SettingsStore, UnsetKeysGiveTheDocumentedDefaults) {
  struct Case {
    const char* key;
    const char* value;
  };
  // An empty expected value means the key has no default; an unknown key such as NO_SUCH_KEY reads
  // the same way.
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
    // Each key is read three ways: with its default, with "" to see the raw store, and with an
    // explicit fallback that must win over the default.
    EXPECT_EQ(ReadSetting(c.key), c.value) << c.key;
    EXPECT_EQ(ReadSetting(c.key, ""), "") << c.key;  // the raw store: not set
    EXPECT_EQ(ReadSetting(c.key, "fallback"), "fallback") << c.key;
  }
  std::set<std::string> keys;
  // insert reports false for a name already seen, so any key listed twice in SettingKeys fails
  // here.
  for (const SettingKey& k : SettingKeys()) EXPECT_TRUE(keys.insert(k.key).second) << k.key;
}

TEST_F(SettingsStore, ValuesComeBackAsTheyWereWritten) {
  // Each value contains something the INI form must escape or quote: commas that QSettings would
  // treat as a list, a leading '@', '#', quotes, backslashes, a newline, non-ASCII bytes, or a
  // long run.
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
  // Numbering gives each value its own key, and the key names the failing value in the message.
  int n = 0;
  for (const std::string& value : values) {
    const std::string key = "TEST_VALUE_" + std::to_string(n++);
    ASSERT_TRUE(WriteSetting(key, value)) << key;
    EXPECT_EQ(ReadSetting(key, "unset"), value) << key;
  }
  // Keys with the screen-size suffix of the window placement.
  ASSERT_TRUE(WriteSetting("WPOS_NormPos(1024x768)", "10,20,810,620"));
  EXPECT_EQ(ReadSetting("WPOS_NormPos(1024x768)"), "10,20,810,620");
  // The suffixed key is stored under its full name, so the bare name is still unset and has no
  // default.
  EXPECT_EQ(ReadSetting("WPOS_NormPos"), "");
  // The write created the file where StoreFile expects it, which confirms the environment setup
  // took effect.
  EXPECT_TRUE(fs::is_regular_file(StoreFile()));
}

TEST_F(SettingsStore, EmptyValueMeansNotSet) {
  ASSERT_TRUE(WriteSetting("MAX_SEARCH_COUNT", "250"));
  EXPECT_EQ(ReadSetting("MAX_SEARCH_COUNT"), "250");
  ASSERT_TRUE(WriteSetting("MAX_SEARCH_COUNT", ""));
  // Writing "" counts as unsetting the key: the default comes back and the raw read is empty.
  EXPECT_EQ(ReadSetting("MAX_SEARCH_COUNT"), "1000");
  EXPECT_EQ(ReadSetting("MAX_SEARCH_COUNT", ""), "");
  // An empty key is refused.
  EXPECT_FALSE(WriteSetting("", "x"));
}

TEST_F(SettingsStore, IntegerValues) {
  // Integers are stored as decimal text, including the sign.
  ASSERT_TRUE(WriteSettingInt("WPOS_ShowCmd", -3));
  EXPECT_EQ(ReadSetting("WPOS_ShowCmd"), "-3");
  EXPECT_EQ(ReadSettingInt("WPOS_ShowCmd", 7), -3);
  struct Case {
    const char* text;
    int value;
  };
  // Surrounding blanks and a leading '+' parse; empty text, trailing junk, letters, a decimal
  // point and 99999999999 (above 2147483647) all give the fallback 99.
  const Case cases[] = {{"42", 42},  {" 5 ", 5},  {"+8", 8},           {"", 99},
                        {"12x", 99}, {"abc", 99}, {"99999999999", 99}, {"1.5", 99}};
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteSetting("TEST_INT", c.text));
    EXPECT_EQ(ReadSettingInt("TEST_INT", 99), c.value) << c.text;
  }
}

// Two threads write 10 disjoint keys each; a write lost to a race would read back as "?".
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

// Nested batches hold writes in memory: reads see them at once, but the file is not touched until
// the outermost batch ends.
TEST_F(SettingsStore, ABatchWritesOnceAtItsEnd) {
  ASSERT_TRUE(WriteSetting("SEED", "1"));
  const auto before = fs::last_write_time(StoreFile());
  {
    SettingsBatch outer;
    {
      SettingsBatch inner;
      for (int i = 0; i < 30; ++i) ASSERT_TRUE(WriteSetting("BATCH_" + std::to_string(i), "v"));
      // The inner Commit reports success even though nothing reaches the file yet, as the
      // modification-time check below shows.
      EXPECT_TRUE(inner.Commit());
    }
    EXPECT_EQ(ReadSetting("BATCH_29", ""), "v");          // visible inside the batch
    EXPECT_EQ(fs::last_write_time(StoreFile()), before);  // nothing written yet
    EXPECT_TRUE(outer.Commit());
    // Committing the same batch twice is allowed, and both calls report success.
    EXPECT_TRUE(outer.Commit());
  }
  // Once the outer batch leaves scope, the file holds the key in plain INI form.
  EXPECT_NE(test::ReadFileBytes(StoreFile()).find("BATCH_29=v"), std::string::npos);
}

TEST_F(SettingsStore, AFailedWriteIsReported) {
  ASSERT_TRUE(WriteSetting("BEFORE", "1"));
  const fs::path file = StoreFile();
  const fs::path saved = file.string() + ".saved";
  // The real file is moved aside so that it can be restored after the failure cases.
  fs::rename(file, saved);
  fs::create_directory(file);  // the store can no longer be written
  EXPECT_FALSE(WriteSetting("DURING", "1"));
  {
    SettingsBatch batch;
    // Inside a batch the failure shows up in Commit, so this call's result is not checked.
    WriteSetting("DURING_BATCH", "1");
    EXPECT_FALSE(batch.Commit());
  }
  fs::remove(file);
  fs::rename(saved, file);
  // Once the file is back, writes succeed again, so a failed write does not leave the store
  // unusable.
  EXPECT_TRUE(WriteSetting("AFTER", "1"));
}

}  // namespace
}  // namespace varnolis::platform

namespace varnolis::platform {
namespace {

// The settings object the Qt builds of the program use; it sees the store file of the tests.
std::unique_ptr<QSettings> QtStore() {
  // A new object on each call, so it reads the file as it is now; QSettings writes pending changes
  // when the object is destroyed.
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Zarv",
                                     "Varnolis");
}

QString Q(const std::string& utf8) {
  // The explicit length keeps embedded NUL bytes that a C-string conversion would cut off.
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string U(const QString& text) {
  return text.toUtf8().toStdString();
}

// What the store gives for a value QSettings read: text, a list joined as "a, b", the bytes of
// a byte array read as UTF-8; anything else is not text and reads as not set.
std::string QtText(const QVariant& value) {
  // Example: a list {"a", "b c", "@d"} gives "a, b c, @d", and a QRect falls to the default case
  // and gives "".
  switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
      return U(value.toString());
    case QMetaType::QStringList:
      return U(value.toStringList().join(QStringLiteral(", ")));
    default:
      return {};
  }
}

// Values that need quoting, escaping or the '@' rule somewhere in the INI form.
const std::vector<std::string>& TrickyValues() {
  // Built once and shared by the round-trip test.
  static const std::vector<std::string> values = {
      "",
      "0",
      "  blanks around  ",
      "\ttab first",
      "a,b",
      "a, b, c",
      ", leading comma",
      "semi;colon",
      "key=value",
      "#not a comment",
      ";not a comment",
      "[not a section]",
      "\"quoted\"",
      "'single'",
      "\"",
      "back\\slash\\",
      "\\x41 is not an escape",
      "\\0 nor this",
      "tab\there",
      "line one\r\nline two\n",
      "bell\a and \x01 control",
      "\0"
      "1 after a null",
      "@at first",
      "@@two ats",
      "@ByteArray(not bytes)",
      "@Invalid()",
      "@Rect(1 2 3 4)",
      "P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBEluou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88",
      "outside the BMP: \xF0\x9F\x98\x80 and \xF0\x90\x8D\x88",
      "C:\\Program Files\\Editor\\editor.exe",
      "\\\\server\\share\\",
      "Index|0|2024-01-01 10:00|never|/home/ann/INDEX/CD1/INDEX.IDX|",
      std::string(3000, 'x') + ", \"y\"; \xC4\x8D",
  };
  return values;
}

TEST_F(SettingsStore, ValuesRoundTripWithQSettingsBothWays) {
  const std::vector<std::string>& values = TrickyValues();
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string& value = values[i];
    SCOPED_TRACE("value " + std::to_string(i));
    // Written here, read by QSettings.
    const std::string ours = "RT_OURS_" + std::to_string(i);
    ASSERT_TRUE(WriteSetting(ours, value));
    // Our write, read back by QSettings.
    EXPECT_EQ(U(QtStore()->value(Q(ours)).toString()), value);
    // Written by QSettings, read here.
    const std::string theirs = "RT_QT_" + std::to_string(i);
    {
      auto qt = QtStore();
      // QSettings' write, read back by the store; sync and status make a failed QSettings write
      // stop the test.
      qt->setValue(Q(theirs), Q(value));
      qt->sync();
      ASSERT_EQ(qt->status(), QSettings::NoError);
    }
    // QSettings can store an empty value, but the store reads it as unset, matching
    // EmptyValueMeansNotSet.
    EXPECT_EQ(ReadSetting(theirs, "unset"), value.empty() ? "unset" : value);
  }
  // Keys that need escaping in the file, and a key with a group.
  const std::string keys[] = {"WPOS_NormPos(1024x768)",
                              "a key with blanks",
                              "k\xC3\xAD\xC4\x8D",
                              "%41",
                              "[x]",
                              "Group/Key",
                              "general"};
  // These keys need percent-escaping or are group paths; "general" in lowercase must stay separate
  // from the General section.
  for (const std::string& key : keys) {
    ASSERT_TRUE(WriteSetting(key, "ours " + key));
    EXPECT_EQ(U(QtStore()->value(Q(key)).toString()), "ours " + key);
    {
      auto qt = QtStore();
      // There is no explicit sync; the destructor at the end of this block writes the value before
      // the store reads it.
      qt->setValue(Q(key + "_qt"), Q("theirs " + key));
    }
    EXPECT_EQ(ReadSetting(key + "_qt"), "theirs " + key);
  }
}

TEST_F(SettingsStore, ForeignGroupsAndKeysSurviveOurWrites) {
  {
    auto qt = QtStore();
    // Groups, a list, a rectangle, raw bytes and an integer are values the store does not write
    // itself; its writes must keep them intact.
    qt->setValue("Foreign/Key", "f1");
    qt->setValue("Other/Deep/Key", "f2");
    qt->setValue("General/InGroupGeneral", "f3");
    qt->setValue("FOREIGN_LIST", QStringList{"a", "b c", "@d"});
    qt->setValue("FOREIGN_RECT", QRect(1, 2, 3, 4));
    qt->setValue("FOREIGN_BYTES", QByteArray("\x01\xFF\x80 bytes", 9));
    qt->setValue("FOREIGN_INT", 42);
  }
  ASSERT_TRUE(WriteSetting("OURS_AMONG_FOREIGN", "1"));
  {
    // The batch ends without Commit, yet its write must reach the file, as the check on
    // OURS_IN_BATCH below requires.
    SettingsBatch batch;
    ASSERT_TRUE(WriteSetting("OURS_IN_BATCH", "2"));
  }
  auto qt = QtStore();
  EXPECT_EQ(qt->value("Foreign/Key").toString(), "f1");
  EXPECT_EQ(qt->value("Other/Deep/Key").toString(), "f2");
  EXPECT_EQ(qt->value("General/InGroupGeneral").toString(), "f3");
  EXPECT_EQ(qt->value("FOREIGN_LIST").toStringList(), (QStringList{"a", "b c", "@d"}));
  EXPECT_EQ(qt->value("FOREIGN_RECT").toRect(), QRect(1, 2, 3, 4));
  EXPECT_EQ(qt->value("FOREIGN_BYTES").toByteArray(), QByteArray("\x01\xFF\x80 bytes", 9));
  EXPECT_EQ(qt->value("FOREIGN_INT").toInt(), 42);
  EXPECT_EQ(qt->value("OURS_AMONG_FOREIGN").toString(), "1");
  EXPECT_EQ(qt->value("OURS_IN_BATCH").toString(), "2");
  // Groups are readable here too; a rectangle is not text.
  EXPECT_EQ(ReadSetting("Other/Deep/Key"), "f2");
  EXPECT_EQ(ReadSetting("General/InGroupGeneral"), "f3");
  // An integer written by QSettings is stored as text in the INI file, so it reads as "42".
  EXPECT_EQ(ReadSetting("FOREIGN_INT"), "42");
  EXPECT_EQ(ReadSetting("FOREIGN_RECT", "not text"), "not text");
  EXPECT_EQ(ReadSetting("FOREIGN_LIST"), "a, b c, @d");
}

// Hand-written files: each reads here as QSettings reads it, and a write here leaves exactly
// the bytes QSettings writes for the same change.
void ExpectSameAsQSettings(const std::string& content, const fs::path& store, const fs::path& copy,
                           int& compared_keys) {
  // The caller has already put the same content in the store file; QSettings works on a separate
  // copy so the two never touch each other's file.
  test::WriteFileBytes(copy, content);
  QSettings qt(QString::fromStdString(copy.string()), QSettings::IniFormat);
  for (const QString& key : qt.allKeys()) {
    const std::string name = U(key);
    // QSettings itself cannot look up keys it does not normalise to themselves.
    if (name.empty() || name.front() == '/' || name.back() == '/' ||
        name.find("//") != std::string::npos) {
      continue;
    }
    EXPECT_EQ(ReadSetting(name, ""), QtText(qt.value(key))) << "key " << name;
    ++compared_keys;
  }
  // None of the hand-written or random files contain ADDED_KEY, so both sides start with it unset.
  EXPECT_EQ(ReadSetting("ADDED_KEY", ""), "");
  qt.setValue("ADDED_KEY", "added, \"value\"");
  qt.sync();
  ASSERT_TRUE(WriteSetting("ADDED_KEY", "added, \"value\""));
  // Both sides make the same change, so the store must rewrite the whole file exactly as QSettings
  // does, including how it normalises everything else in the file.
  EXPECT_EQ(test::ReadFileBytes(store), test::ReadFileBytes(copy));
}

TEST_F(SettingsStore, HandEditedFilesReadAndWriteAsWithQSettings) {
  const std::string files[] = {
      // Comments, blank lines, odd spacing, CR LF, a byte order mark.
      "\xEF\xBB\xBF; made by hand\r\n\r\n[General]\r\n  EDITOR =  /usr/bin/vi  \r\n"
      "# hash lines are keys to QSettings, not comments\r\nLIST = a, b ,c\r\n"
      "QUOTED=\" a, b \" , \"c\"\r\nINLINE=value ; comment\r\nno equals sign here\r\n",
      // Groups, a group named like General, keys and groups needing escapes.
      "[General]\nA=1\n[Window]\nPos=1,2\n[%General]\nx=y\n[My%20Group]\nk%28x%29=v\n"
      "[general]\nB=2\n[Sub\\Deep]\nz=deep\n",
      // Escapes, continuation lines, octal and hex, unicode in keys and values.
      "[General]\nESC=\\a\\b\\f\\n\\r\\t\\v\\\\\\\"\\'\\?\\101\\x42c\\q\nCONT=one\\\ntwo\n"
      "%U010Dk=\xC5\xBE\nRAW\xC3\xADkey=\xF0\x9F\x98\x80\nMULTI=\"line\nbreak\"\n",
      // The '@' forms.
      "[General]\nAT=@@x\nBYTES=@ByteArray(\xC4\x8D)\nSTR=@String(with\\0null)\nBAD=@Rect(1 2)\n"
      "INV=@Invalid()\nPT=@Point(3 4)\nLST=@@a, @@b\nNOTYPE=@Foo(x)\n",
      // Duplicates: a repeated key and a repeated section.
      "[S]\nk=1\n[T]\nk=2\n[S]\nk=3\nm=4\n[General]\nd=1\nd=2\n",
  };
  // Copies go to their own folder so QSettings never opens the store file during these
  // comparisons.
  test::TempDir copies;
  int compared = 0;
  for (size_t i = 0; i < std::size(files); ++i) {
    SCOPED_TRACE("file " + std::to_string(i));
    ReplaceStoreFile(files[i]);
    ExpectSameAsQSettings(files[i], StoreFile(), copies.path() / ("hand" + std::to_string(i)),
                          compared);
  }
  // A floor on compared keys, so the test cannot pass by skipping every key.
  EXPECT_GT(compared, 20);
}

// Random files from pieces that stress the INI reader: quotes, escapes, commas, comments,
// sections, line ends in odd places.
std::string RandomIniFile(std::mt19937& random) {
  // "K" is listed twice to make repeated keys more likely, and "[x" is a section header with no
  // closing bracket.
  static const char* const kKeys[] = {
      "K", "k2", " spaced key ", "K%41", "%U00E4", "a\\b", "\xC4\x8D", "#h", "K", "=", "\"q\""};
  static const char* const kSections[] = {"[General]",  "[S1]",    "[s1]",        "[%General]",
                                          "[ Spaced ]", "[A%2FB]", "[Sub\\Deep]", "[x"};
  // clang-format off
  static const char* const kPieces[] = {
      "abc", " ", "\t", ",", ", ", "\"", "\"q, r\"", "\\\\", "\\n", "\\t", "\\x41", "\\x4",
      "\\101", "\\0", "\\q", "\\", ";", ";c", "=", "#", "@", "@@", "@ByteArray(zz)",
      "@Invalid()", "@Rect(1 2 3 4)", "@Size(1)", "@String(s)", "\xC4\x8D", "\xF0\x9F\x98\x80",
      "\\\n", "\r", "\\\r\n", "'", "[", "]", "\xEF\xBB\xBF", "\xC3"};
  // clang-format on
  auto pick = [&random](size_t n) {
    // Gives an index from 0 to n-1; n must not be zero.
    return std::uniform_int_distribution<size_t>(0, n - 1)(random);
  };
  std::string out;
  // Each file has 1 to 12 lines.
  const size_t lines = 1 + pick(12);
  for (size_t l = 0; l < lines; ++l) {
    // One line in ten is a section header, one in ten a comment or blanks, and the rest are key
    // lines.
    const size_t kind = pick(10);
    if (kind == 0) {
      out += kSections[pick(std::size(kSections))];
    } else if (kind == 1) {
      out += pick(2) ? "; comment" : "  ";
    } else {
      out += kKeys[pick(std::size(kKeys))];
      out += pick(4) ? "=" : " = ";
      // A key line gets 0 to 6 pieces, so empty values occur too.
      const size_t pieces = pick(7);
      for (size_t p = 0; p < pieces; ++p) out += kPieces[pick(std::size(kPieces))];
    }
    // Two lines in three end with LF, the rest with CR LF.
    out += pick(3) ? "\n" : "\r\n";
  }
  return out;
}

TEST_F(SettingsStore, RandomFilesReadAndWriteAsWithQSettings) {
  // A fixed seed makes the 300 files the same on every run, and the trace prints the failing
  // file's content.
  std::mt19937 random(20240611);
  test::TempDir copies;
  int compared = 0;
  for (int i = 0; i < 300; ++i) {
    const std::string content = RandomIniFile(random);
    SCOPED_TRACE("random file " + std::to_string(i) + ":\n" + content);
    ReplaceStoreFile(content);
    ExpectSameAsQSettings(content, StoreFile(), copies.path() / ("random" + std::to_string(i)),
                          compared);
    // Stops at the first failing file so one fault does not flood the output.
    if (HasFailure()) break;
  }
  EXPECT_GT(compared, 300);
}

// Runs `body` in a child process whose exit code is what `body` returns.
template <typename Body>
pid_t Spawn(Body body) {
  // The child calls _exit with body's result, so it skips atexit handlers and the test framework's
  // own shutdown.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  return pid;
}

int ExitCodeOf(pid_t pid) {
  int status = 0;
  // Returns -1 when waitpid fails or the child did not exit normally, for example when a signal
  // killed it.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Two children write through the store and a third through QSettings at the same time, 25 keys
// each; any key overwritten by another writer's save would read back as "lost".
TEST_F(SettingsStore, ProcessesWritingDifferentKeysKeepEachOthers) {
  constexpr int kWrites = 25;
  std::vector<pid_t> children;
  for (int c = 0; c < 2; ++c) {
    children.push_back(Spawn([c] {
      int failures = 0;
      for (int i = 0; i < kWrites; ++i) {
        // A child's exit code is its count of failed writes, so anything other than zero fails the
        // test.
        if (!WriteSetting("PROC_" + std::to_string(c) + "_" + std::to_string(i), "v")) ++failures;
      }
      return failures;
    }));
  }
  // A Qt build of the program writing at the same time.
  children.push_back(Spawn([] {
    for (int i = 0; i < kWrites; ++i) {
      auto qt = QtStore();
      qt->setValue(QString("PROC_QT_%1").arg(i), "v");
      qt->sync();
      if (qt->status() != QSettings::NoError) return 1;
    }
    return 0;
  }));
  for (pid_t child : children) EXPECT_EQ(ExitCodeOf(child), 0);
  for (const char* prefix : {"PROC_0_", "PROC_1_", "PROC_QT_"}) {
    for (int i = 0; i < kWrites; ++i) {
      EXPECT_EQ(ReadSetting(prefix + std::to_string(i), "lost"), "v") << prefix << i;
    }
  }
  // When all writers are done, no lock file may be left beside the store.
  EXPECT_FALSE(fs::exists(StoreFile().string() + ".lock"));
}

TEST_F(SettingsStore, ALockLeftByAFinishedProcessIsRemoved) {
  // The child is reaped before its pid is used, so the lock names a process that no longer runs.
  const pid_t gone = Spawn([] { return 0; });
  ASSERT_EQ(ExitCodeOf(gone), 0);
  // Reading at most 255 bytes into the zeroed buffer keeps the name NUL-terminated.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  const fs::path lock = StoreFile().string() + ".lock";
  fs::create_directories(StoreFile().parent_path());
  // A lock in the form pid, program name, host name, pointing at the finished process.
  test::WriteFileBytes(lock, std::to_string(gone) + "\nvarnolis\n" + host + "\n");
  // The write must treat the lock as stale, remove it and succeed, and QSettings must then read
  // the value.
  EXPECT_TRUE(WriteSetting("AFTER_STALE_LOCK", "1"));
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_EQ(U(QtStore()->value("AFTER_STALE_LOCK").toString()), "1");
}

TEST_F(SettingsStore, AReadOnlyFolderRefusesWritesAndKeepsTheFile) {
  ASSERT_TRUE(WriteSetting("RO_BEFORE", "1"));
  const fs::path folder = StoreFile().parent_path();
  const std::string before = test::ReadFileBytes(StoreFile());
  // With the folder read-only, no temporary or lock file can be created next to the store.
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  // Root ignores permissions: the child drops to an ordinary user first.
  const pid_t child = Spawn([] {
    // setgid must come before setuid, because after giving up root the process can no longer
    // change its group; exit codes 10 to 15 name the step that failed.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 10;
    if (ReadSetting("RO_BEFORE", "") != "1") return 11;
    if (WriteSetting("RO_DURING", "x")) return 12;
    if (ReadSetting("RO_DURING", "unset") != "unset") return 13;
    SettingsBatch batch;
    if (WriteSetting("RO_IN_BATCH", "x")) return 14;
    if (batch.Commit()) return 15;
    return 0;
  });
  const int code = ExitCodeOf(child);
  // Write access is restored before the code is checked, so a failed assertion cannot keep the
  // suite's teardown from deleting the folder.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(test::ReadFileBytes(StoreFile()), before);
  // Anything in the folder besides the store file is a leftover from a refused write.
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_EQ(entry.path(), StoreFile()) << "left behind";
  }
}

}  // namespace
}  // namespace varnolis::platform
