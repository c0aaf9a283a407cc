// Language files: the profile format kept byte for byte, the writer's overwrite and update
// modes, TranslateMessage, and the choice of a language from the locale.
#include "lang/Lang.h"
#include "lang/u_ProfileFile.h"

#include <gtest/gtest.h>

#include <set>

#include "support/test_support.h"

namespace varnolis::lang {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// The message table written to every file: 93 distinct, trimmed texts, in the published order.
TEST(MessageTable, HasTheNinetyThreeDistinctMessages) {
  // The table keeps the trailing space of entry 35, while written files hold it trimmed, as the
  // messages[35] check further down shows.
  const auto table = MessageTable();
  ASSERT_EQ(table.size(), 93u);
  EXPECT_EQ(table.front(), "Name");
  EXPECT_EQ(table[35], "Sorry, can't open file ");
  EXPECT_EQ(table.back(), "Export Category");
  EXPECT_EQ(std::set<std::string_view>(table.begin(), table.end()).size(), 93u);
  EXPECT_EQ(HiddenStrings().size(), 42u);
  // Matching ignores case and covers the whole address: "fmTree.bOK.Caption" is not hidden just
  // because it begins with a hidden name.
  EXPECT_TRUE(IsHiddenString("FMTREE.caption"));
  EXPECT_FALSE(IsHiddenString("fmTree.bOK.Caption"));
}

TEST(ValueCodec, LineBreaksTabsAndEqualSigns) {
  // Both CR LF and LF become "||" and a tab becomes "~". Decoding gives back LF only, so CR LF
  // does not survive a round trip.
  EXPECT_EQ(EncodeTextValue("one\r\ntwo\nthree\tfour"), "one||two||three~four");
  EXPECT_EQ(DecodeTextValue("one||two~x"), "one\ntwo\tx");
  // On top of the value coding, a message key is trimmed and "=" becomes "@". In a profile line,
  // "=" separates the key from its value.
  EXPECT_EQ(EncodeMessage("  a=b\tc "), "a@b~c");
  EXPECT_EQ(DecodeMessage("a@b~c||d"), "a=b\tc\nd");
  // Entries trimmed; a rest after the last separator is an entry, an empty one is not.
  EXPECT_EQ(DecodeListValue(" a || b~c ||"), (std::vector<std::string>{"a", "b\tc"}));
  // An empty entry between two separators is kept; only a trailing empty rest is dropped.
  EXPECT_EQ(DecodeListValue("a||||c"), (std::vector<std::string>{"a", "", "c"}));
}

TEST(ProfileFile, EditsKeepTheOtherLinesByteForByte) {
  // A translator's file in Windows-1250 with a comment, odd spacing and LF line ends.
  const std::string original =
      "; hand-made\n[Translations]\nfmA.bOK.Caption = \xC8"
      "esky  \n\n[Messages]\nName=Jm\xE9no\n";
  // The original has LF line ends, padding around "=" and a byte that is not valid UTF-8, which
  // makes Parse pick Windows-1250.
  TProfileFile file = TProfileFile::Parse(original);
  EXPECT_EQ(file.Encoding(), TProfileEncoding::kCp1250);
  // Section and key lookups ignore case, and values come out as UTF-8.
  EXPECT_EQ(file.Value("translations", "FMA.BOK.CAPTION"),
            "\xC4\x8C"
            "esky");  // UTF-8 out
  EXPECT_EQ(file.Value("Messages", "Missing"), std::nullopt);
  // A new key in an existing section goes after that section's last entry, before its blank line.
  // A new section is appended after a blank line. Every line end is written as CR LF, but
  // untouched lines keep their spacing.
  file.Set("Translations", "fmA.bNo.Caption", "Ne");
  // The value is given as UTF-8 and written back in the file's own encoding.
  file.Set("Messages", "Name", "N\xC3\xA1zev");
  file.Set("Other", "k", "v");
  EXPECT_EQ(file.Bytes(),
            "; hand-made\r\n[Translations]\r\nfmA.bOK.Caption = \xC8"
            "esky  \r\nfmA.bNo.Caption=Ne"
            "\r\n\r\n[Messages]\r\nName=N\xE1zev\r\n\r\n[Other]\r\nk=v\r\n");
  // Remove matches the key without regard to case, like Value.
  file.Remove("Translations", "fma.bok.caption");
  EXPECT_EQ(file.Keys("Translations"), (std::vector<std::string>{"fmA.bNo.Caption"}));
}

TEST(ProfileFile, ReadsOtherEncodingsAndWritesThemBack) {
  struct Case {
    std::string bytes;
    TProfileEncoding encoding;
  };
  const Case cases[] = {
      {"[M]\nk=\xC5\x99\xC3\xAD\xCE\xB1\n", TProfileEncoding::kUtf8},  // říα, α not in 1250
      {"\xEF\xBB\xBF[M]\nk=\xC5\x99\xC3\xAD\xCE\xB1\n", TProfileEncoding::kUtf8Bom},
      {"[M]\nk=\xF8\xED\x80\n", TProfileEncoding::kCp1250},  // ří€ in 1250, not UTF-8
  };
  // Each file must survive Parse, Set, Bytes and Parse again with its values unchanged.
  for (const Case& c : cases) {
    TProfileFile file = TProfileFile::Parse(c.bytes);
    EXPECT_EQ(file.Encoding(), c.encoding);
    ASSERT_TRUE(file.Value("M", "k"));
    EXPECT_TRUE(file.Value("M", "k")->starts_with("\xC5\x99\xC3\xAD")) << *file.Value("M", "k");
    file.Set("M", "n", "\xC5\x99");
    const TProfileFile again = TProfileFile::Parse(file.Bytes());
    EXPECT_EQ(again.Value("M", "k"), file.Value("M", "k"));  // the Greek letter survives
    EXPECT_EQ(again.Value("M", "n"), "\xC5\x99");
  }
  // UTF-16 with its byte order mark is read (and written back as UTF-8).
  const std::string utf16("\xFF\xFE[\0M\0]\0\n\0k\0=\0\x59\x01\n\0", 18);
  // The length is passed explicitly because the UTF-16 bytes contain zeros that would end a C
  // string.
  const TProfileFile file = TProfileFile::Parse(utf16);
  EXPECT_EQ(file.Value("M", "k"), "\xC5\x99");
}

TEST(ProfileFile, LongValuesAreCutWhenRead) {
  std::string value;
  // Gives 10,000 bytes. Set stores the whole value; the cut happens only when the bytes are parsed
  // back.
  for (int i = 0; i < 5000; ++i) value += "\xC5\x99";  // 5,000 two-byte characters
  TProfileFile file;
  file.Set("M", "k", value);
  const TProfileFile again = TProfileFile::Parse(file.Bytes());
  ASSERT_TRUE(again.Value("M", "k"));
  // The cut counts characters, so kMaxValueLength two-byte characters make twice that many bytes.
  EXPECT_EQ(again.Value("M", "k")->size(), 2 * TProfileFile::kMaxValueLength);
}

TEST(ProfileFile, UnwritableFileIsReported) {
  TempDir dir;
  const std::string path = dir.path().string() + "/missing-folder/x.lng";
  try {
    // FAIL runs only if Save returned without throwing.
    TProfileFile().Save(path);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
  }
}

// Several entries test the writer's filters: a menu separator, punctuation only, an address with
// an empty name and a hidden string. Only the first three entries and the list entry reach a file.
const std::vector<TProgramText> kTexts = {
    {"fmA.Caption", "Options"},
    {"fmA.bOK.Caption", "OK"},
    {"fmA.bOK.Hint", "Close\r\nand save"},
    {"fmA.N1.Caption", "-"},         // a menu separator
    {"fmA.mOpen.Caption", "..."},    // punctuation only
    {"fmA.bad..Caption", "dotted"},  // an address with an empty name
    {"fmTree.Caption", "Varnolis"},  // a hidden string
    {"fmA.lbList.Items", "one\ntwo\tx"},
};

TEST(WriteLanguageFile, OverwriteWritesTextsAndMessages) {
  TempDir dir;
  const std::string path = dir.path().string() + "/English.lng";
  WriteLanguageFile(path, TWriteMode::kOverwrite, kTexts);
  const TProfileFile file = TProfileFile::Load(path);
  // Filtered addresses are left out, and the kept keys stay in input order.
  EXPECT_EQ(file.Keys("Translations"),
            (std::vector<std::string>{"fmA.Caption", "fmA.bOK.Caption", "fmA.bOK.Hint",
                                      "fmA.lbList.Items"}));
  EXPECT_EQ(file.Value("Translations", "fmA.bOK.Hint"), "Close||and save");
  EXPECT_EQ(file.Value("Translations", "fmA.lbList.Items"), "one||two~x");
  // Messages are written for the whole table, with each key trimmed.
  const std::vector<std::string> messages = file.Keys("Messages", true);
  ASSERT_EQ(messages.size(), 93u);
  EXPECT_EQ(messages[35], "Sorry, can't open file");
  EXPECT_EQ(messages[63], "processing...");
  // With the third argument set, "Disk name" and "Disk Name" each find their own entry.
  EXPECT_EQ(file.Value("Messages", "Disk name", true), "Disk name");
  EXPECT_EQ(file.Value("Messages", "Disk Name", true), "Disk Name");
  EXPECT_EQ(file.Value("Messages", "Try to search again with Total search option ?"),
            "Try to search again with Total search option ?");
  // A new file is Windows-1250 text with CR LF line ends.
  EXPECT_NE(ReadFileBytes(path).find("[Messages]\r\nName=Name\r\n"), std::string::npos);
}

TEST(WriteLanguageFile, UpdateKeepsTranslationsAddsMissingAndDropsHiddenKeys) {
  TempDir dir;
  const std::string path = dir.path().string() + "/Czech.lng";
  WriteFileBytes(path,
                 "[Translations]\r\nfmA.bOK.Caption=Potvrdit\r\nfmA.Caption=\r\n"
                 "fmTree.Caption=Hidden\r\nfmA.N1.Caption=-\r\n[Messages]\r\nName=Jm\xE9no\r\n");
  // Update keeps non-empty translations and refills empty ones from the program texts. It adds
  // missing addresses, removes hidden and punctuation-only ones, completes the message table and
  // keeps the file's encoding.
  WriteLanguageFile(path, TWriteMode::kUpdate, kTexts);
  const TProfileFile file = TProfileFile::Load(path);
  EXPECT_EQ(file.Value("Translations", "fmA.bOK.Caption"), "Potvrdit");     // kept
  EXPECT_EQ(file.Value("Translations", "fmA.Caption"), "Options");          // was empty
  EXPECT_EQ(file.Value("Translations", "fmA.lbList.Items"), "one||two~x");  // added
  EXPECT_EQ(file.Value("Translations", "fmTree.Caption"), std::nullopt);    // hidden: removed
  EXPECT_EQ(file.Value("Translations", "fmA.N1.Caption"), std::nullopt);    // punctuation
  EXPECT_EQ(file.Value("Messages", "Name"), "Jm\xC3\xA9no");
  EXPECT_EQ(file.Keys("Messages", true).size(), 93u);
  EXPECT_EQ(file.Encoding(), TProfileEncoding::kCp1250);
}

TEST(TranslateMessage, UsesTheCurrentFileAndFallsBackToEnglish) {
  TempDir dir;
  const std::string path = dir.path().string() + "/Czech.lng";
  WriteFileBytes(path,
                 "[Messages]\r\nStop=Zastavit\r\nSorry, can't open file=Nelze otev\xF8\xEDt "
                 "soubor\r\nPlease correct value=Opravte||hodnotu~ a@b\r\nPause=\r\n"
                 "File Name=N\xE1zev souboru\r\nFile name=Jm\xE9no souboru\r\n"
                 "disk name=Jm\xE9no disku\r\n");
  // With no language file set, a message comes back as given.
  SetLanguageFile("");
  EXPECT_EQ(TranslateMessage("Stop"), "Stop");
  SetLanguageFile(path);
  EXPECT_EQ(TranslateMessage("Stop"), "Zastavit");
  EXPECT_EQ(TranslateMessage("Continue"), "Continue");  // absent
  EXPECT_EQ(TranslateMessage("Pause"), "Pause");        // empty translation
  // The key is looked up trimmed, the trailing space is added back to the result, and the
  // Windows-1250 text is turned into UTF-8.
  EXPECT_EQ(TranslateMessage("Sorry, can't open file "), "Nelze otev\xC5\x99\xC3\xADt soubor ");
  // The stored value is decoded: "||" becomes LF, "~" a tab and "@" "=".
  EXPECT_EQ(TranslateMessage("Please correct value"), "Opravte\nhodnotu\t a=b");
  // An exact-case key wins over other spellings; "File name" gets its own entry.
  EXPECT_EQ(TranslateMessage("File Name"), "N\xC3\xA1zev souboru");
  EXPECT_EQ(TranslateMessage("File name"), "Jm\xC3\xA9no souboru");
  EXPECT_EQ(TranslateMessage("Disk Name"), "Jm\xC3\xA9no disku");  // any case when not exact
  // Returns the same translation as Windows-1250 bytes rather than UTF-8.
  EXPECT_EQ(TranslateMessage1250("Sorry, can't open file "), "Nelze otev\xF8\xEDt soubor ");
  // A changed file is read again.
  WriteFileBytes(path, "[Messages]\r\nStop=Stopnout\r\n");
  // TranslateMessage notices that the file changed on disk without a new SetLanguageFile call.
  EXPECT_EQ(TranslateMessage("Stop"), "Stopnout");
  std::filesystem::remove(path);
  // Once the file is gone, lookups fall back to the given text.
  EXPECT_EQ(TranslateMessage("Stop"), "Stop");
  // The chosen file is process-wide state, so it is cleared for the tests that follow.
  SetLanguageFile("");
}

TEST(Language, ChosenFromTheSettingElseTheLocale) {
  struct Case {
    const char* setting;
    const char* locale;
    const char* language;
    const char* code_page;
  };
  // Czech and Slovak map to cp1250, Russian to cp1251, Greek to cp1253, Turkish to cp1254, and
  // everything else, unknown or empty included, to cp1252. An unknown language gives an empty
  // name.
  const Case cases[] = {
      {"", "cs_CZ.UTF-8", "Czech", "cp1250"},
      {"", "sk_SK", "Slovak", "cp1250"},
      {"", "ru_RU.UTF-8", "Russian", "cp1251"},
      {"", "el_GR", "Greek", "cp1253"},
      {"", "tr_TR", "Turkish", "cp1254"},
      {"", "en_GB.UTF-8", "English", "cp1252"},
      {"", "fr_CA.UTF-8",
       "Fran\xC3\xA7"
       "ais",
       "cp1252"},
      {"", "de_AT@euro", "German", "cp1252"},
      {"", "nl_BE", "Belgian", "cp1252"},
      {"", "ja_JP.UTF-8", "", "cp1252"},
      {"", "C", "", "cp1252"},
      {"", "", "", "cp1252"},
      {"German", "cs_CZ.UTF-8", "German", "cp1250"},  // the setting wins; the code page not
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StartupLanguage(c.setting, c.locale), c.language) << c.locale;
    // The code page comes from the locale alone, so a language setting does not change it.
    EXPECT_EQ(DocumentCodePageOfLocale(c.locale), c.code_page) << c.locale;
  }
}

TEST(Language, FilesOfTheHomeHideInstalledOnes) {
  TempDir home, share;
  WriteFileBytes(home.path() / "Czech.lng", "");
  WriteFileBytes(share.path() / "Czech.lng", "");
  WriteFileBytes(share.path() / "German.lng", "");
  WriteFileBytes(share.path() / "notes.txt", "");
  std::filesystem::create_directory(share.path() / "Folder.lng");
  const std::string folders[] = {home.path().string(), share.path().string()};
  // Folders are given in priority order: a name found in an earlier folder hides the same name
  // later on. Only regular files ending in ".lng" count, so the "Folder.lng" directory and
  // notes.txt are skipped.
  const std::vector<TLanguageChoice> found = FindLanguages(folders);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "Czech");
  EXPECT_EQ(found[0].path, (home.path() / "Czech.lng").string());
  EXPECT_EQ(found[1].name, "German");
}

TEST(Language, EnglishFileMadeOnceAndUpdateExtendsEveryFile) {
  TempDir home;
  // Returns the path of the English file in the home.
  const std::string english = EnsureEnglishLanguageFile(home.path().string(), kTexts);
  WriteFileBytes(english, "[Translations]\r\nfmA.bOK.Caption=Edited\r\n");
  EnsureEnglishLanguageFile(home.path().string(), kTexts);  // exists: left alone
  EXPECT_EQ(TProfileFile::Load(english).Value("Translations", "fmA.bOK.Caption"), "Edited");
  WriteFileBytes(home.path() / "Czech.lng", "");
  // The result counts the files updated: the edited English file and the empty Czech one. The edit
  // survives, and the empty file gets the whole message table.
  EXPECT_EQ(UpdateLanguageFiles(home.path().string(), kTexts), 2);
  EXPECT_EQ(TProfileFile::Load(english).Value("Translations", "fmA.bOK.Caption"), "Edited");
  EXPECT_EQ(TProfileFile::Load((home.path() / "Czech.lng").string()).Keys("Messages", true).size(),
            93u);
}

}  // namespace
}  // namespace varnolis::lang

namespace varnolis::lang {
namespace {

// The shipped language files translate the whole message table, and the English one is what
// the writer makes from it.
TEST(ShippedLanguageFiles, TranslateEveryMessage) {
  // Checks the files kept in the source tree, located through the build-time VARNOLIS_SOURCE_DIR.
  const std::filesystem::path folder = std::filesystem::path(VARNOLIS_SOURCE_DIR) / "lang";
  for (const char* name : {"English.lng", "Czech.lng"}) {
    SCOPED_TRACE(name);
    const TProfileFile file = TProfileFile::Load((folder / name).string());
    EXPECT_EQ(file.Encoding(), TProfileEncoding::kCp1250);
    int translated = 0;
    for (std::string_view message : MessageTable()) {
      // Keys are stored in encoded form, so the lookup has to encode the message first.
      const std::optional<std::string> value =
          file.Value(kMessagesSection, EncodeMessage(message), true);
      ASSERT_TRUE(value && !value->empty()) << message;
      // Counts values that differ from the English key. A Czech file must differ on more than 85
      // of the 93 messages, which leaves room for words that read the same.
      translated += *value != EncodeMessage(message);
    }
    if (std::string_view(name) == "Czech.lng") {
      EXPECT_GT(translated, 85);
    }
  }
  test::TempDir dir;
  std::filesystem::copy_file(folder / "English.lng", dir.file("Shipped.lng"));
  // An update with no program texts must reproduce the shipped English file byte for byte. This
  // shows that file is exactly what the writer makes, and that existing translations are kept even
  // when they are absent from the texts.
  WriteLanguageFile(dir.file("Shipped.lng"), TWriteMode::kUpdate, {});
  EXPECT_EQ(ReadFileBytes(dir.file("Shipped.lng")), ReadFileBytes(folder / "English.lng"));
}

}  // namespace
}  // namespace varnolis::lang
