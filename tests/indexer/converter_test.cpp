// The converter handlers (PDF, office, help, DVD) through the driver: text and properties of
// a real PDF, missing libraries, and converters that crash, hang, fail or write a given text,
// played by this test program itself; and the runner varnolis-convert on its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "convert/convert_exit.h"
#include "indexer/handler_run.h"
#include "indexer/handlers/u_ConverterHandlers.h"
#include "platform/ProgramHome.h"
#include "storage/u_IndexInfo.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

using test::Fixture;
using test::HandlerRun;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

constexpr const char* kFaultVariable = "VARNOLIS_TEST_CONVERTER_FAULT";
constexpr const char* kLoadsVariable = "VARNOLIS_TEST_CONVERTER_LOADS";

// Sets the fault of the fake converter (tests/plugins/fake_converter.cpp) for the runners
// started while it lives.
class TFault {
 public:
  explicit TFault(const std::string& mode) { setenv(kFaultVariable, mode.c_str(), 1); }
  ~TFault() { unsetenv(kFaultVariable); }
};

// The fake converter in the home's DLL folder under the four converters' names; the real
// runner loads it. Counts the runners that loaded it.
struct TFakeConverters {
  TempDir folder;  // holds the count of loads
  explicit TFakeConverters(const HandlerRun& run) {
    std::filesystem::create_directories(run.Home() + "/DLL");
    for (const char* name : {"pdf2text.so", "dorothy.so", "whelp.so", "dvdv.so"})
      std::filesystem::create_symlink(VARNOLIS_FAKE_CONVERTER, run.Home() + "/DLL/" + name);
    setenv(kLoadsVariable, folder.file("loads").c_str(), 1);
  }
  ~TFakeConverters() { unsetenv(kLoadsVariable); }
  std::function<void(TIndexerCreator&)> Configure(int timeout_ms = 60000, int processes = 0) const {
    return [timeout_ms, processes](TIndexerCreator& driver) {
      driver.ConverterTimeoutMs = timeout_ms;
      driver.ConverterProcesses = processes;
    };
  }
  // Runners that loaded the fake converter.
  int Loads() const {
    const std::string path = folder.file("loads");
    if (!std::filesystem::exists(path)) return 0;
    const std::string text = ReadFileBytes(path);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
};

std::string ScanLog(const HandlerRun& run) {
  const std::string path = run.Home() + "/Varn.log";
  return std::filesystem::exists(path) ? ReadFileBytes(path) : std::string();
}

bool TempIsEmpty(const HandlerRun& run) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(run.Home() + "/TEMP"))
    if (entry.is_regular_file() &&
        entry.path().filename().string().find(".lock") == std::string::npos)
      return false;
  return true;
}

const char* const kPdfDescription =
    "Title: Tintagel Survey\nComment: Coastal marmalade\nKeywords: kestrel lighthouse\n"
    "Author: Anton\xEDn Dvo\xF8\xE1k\nmake_pdf.py\nVarnolis fixture writer\n";

TEST(PdfHandler, TextAndPropertiesAreFoundAndDescribed) {
  HandlerRun run;
  run.Copy("converters/sample.pdf", "survey.pdf");
  run.Index();
  for (const char* word :
       {"cathedral", "albatross", "caf\xE9", "k\xF9\xF2", "\x9Elu\x9Dou\xE8k\xFD", "Tintagel",
        "marmalade", "kestrel", "Dvo\xF8\xE1k", "survey@example.com"})
    EXPECT_TRUE(run.HasWord("survey.pdf", word)) << word;
  EXPECT_EQ(run.Description("survey.pdf"), kPdfDescription);
  EXPECT_TRUE(TempIsEmpty(run));
  EXPECT_EQ(ScanLog(run), "");

  HandlerRun plain;
  plain.Copy("converters/sample.pdf", "survey.pdf");
  plain.Index(false);
  EXPECT_TRUE(plain.HasWord("survey.pdf", "albatross"));
  EXPECT_TRUE(plain.HasWord("survey.pdf", "Tintagel"));  // the properties are words either way
  EXPECT_EQ(plain.Description("survey.pdf"), "");
}

TEST(PdfHandler, LockedDocumentKeepsRecordAndNameAndIsLogged) {
  HandlerRun run;
  run.Copy("converters/encrypted.pdf", "locked.pdf");
  run.Index();
  EXPECT_GE(run.Document("locked.pdf"), 0);
  EXPECT_FALSE(run.HasWord("locked.pdf", "zeppelin"));
  EXPECT_EQ(run.Description("locked.pdf"), "");
  EXPECT_NE(ScanLog(run).find("locked.pdf: the converter reported a failure (exit status 1)"),
            std::string::npos);
}

TEST(PdfDescription, FieldsTwoToSeven) {
  struct Case {
    std::string info;
    std::string description;
  };
  const Case cases[] = {
      {"1.4\x01 T \x01\x01k\x01\x01\x01P\x01", "Title: T\nKeywords: k\nP\n"},
      {"1.7\x01only title", "Title: only title\n"},
      {"1.7", ""},
      {"", ""},
      {"\x01\x01\x01\x01\x01 c \x01p\x01 extra", "c\np\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(PdfDescription(c.info), c.description) << c.info;
}

TEST(ConverterOutputName, LastThreeCharactersBecomeTxx) {
  EXPECT_EQ(ConverterOutputName("/t/", "/docs/report.pdf"), "/t/report.txx");
  EXPECT_EQ(ConverterOutputName("/t/", "/docs/OLD.DOC"), "/t/OLD.txx");
  EXPECT_EQ(ConverterOutputName("/t/", "a.b"), "/t/txx");
}

// An office document whose raw bytes hold words, in UTF-16 and in single bytes.
std::string OfficeBytes() {
  std::string bytes = std::string("\xD0\xCF\x11\xE0", 4) + std::string(60, '\0');
  for (char c : std::string("Quarterly harvest ledger")) bytes += std::string(1, c) + '\0';
  bytes += std::string(8, '\0') + "plain meadow overview" + std::string(8, '\0');
  return bytes;
}

TEST(ConverterHandlers, MissingLibrariesGiveRecordAndNameWordsOnly) {
  HandlerRun run;
  TempDir empty_folder;  // no runner, no DLL folder
  run.Copy("converters/sample.pdf", "survey.pdf");
  run.Write("budget.doc", OfficeBytes());
  run.Write("manual.hlp", "?_\x03\x00 help words inside");
  run.Write("vts_01_0.ifo", "DVDVIDEO-VTS dvd words inside");
  run.Index(true, [&](TIndexerCreator& driver) {
    driver.ConverterFolder = empty_folder.path().string();
  });
  for (const char* name : {"survey.pdf", "budget.doc", "manual.hlp", "vts_01_0.ifo"}) {
    EXPECT_GE(run.Document(name), 0) << name;
    EXPECT_EQ(run.Description(name), "") << name;
  }
  EXPECT_FALSE(run.HasWord("survey.pdf", "albatross"));
  EXPECT_FALSE(run.HasWord("manual.hlp", "words"));
  EXPECT_FALSE(run.HasWord("vts_01_0.ifo", "words"));
  // The office document is still read raw, with the binary word filter.
  EXPECT_TRUE(run.HasWord("budget.doc", "harvest"));
  EXPECT_TRUE(run.HasWord("budget.doc", "meadow"));
  EXPECT_EQ(ScanLog(run), "");
}

TEST(ConverterHandlers, CrashHangAndFailureAreContainedAndLogged) {
  struct Case {
    const char* fault;
    const char* logged;
    bool output_read;  // a converter that ended by itself may leave text behind
  };
  const Case cases[] = {
      {"crash", ": crashed (signal 11", false},
      {"hang", ": did not finish within 300 ms and was stopped", false},
      {"fail", ": the converter reported a failure (exit status 1): converter says no", true},
  };
  for (const Case& c : cases) {
    HandlerRun run;
    const TFakeConverters fakes(run);
    run.Copy("converters/sample.pdf", "survey.pdf");
    run.Write("budget.doc", OfficeBytes());
    run.Write("manual.hlp", "help");
    run.Write("vts_01_0.ifo", "dvd");
    {
      // Only the hang needs the short time-out: on a loaded machine a sanitised runner may
      // take longer than that to start, which would turn a crash into a time-out.
      const TFault fault(c.fault);
      run.Index(true, fakes.Configure(std::string_view(c.fault) == "hang" ? 300 : 60000));
    }
    const std::string log = ScanLog(run);
    for (const char* name : {"survey.pdf", "budget.doc", "manual.hlp", "vts_01_0.ifo"}) {
      EXPECT_GE(run.Document(name), 0) << c.fault << " " << name;
      EXPECT_NE(log.find(std::string(name) + c.logged), std::string::npos)
          << c.fault << " " << name << "\n"
          << log;
      EXPECT_EQ(run.HasWord(name, "salvaged"), c.output_read) << c.fault << " " << name;
    }
    // The office document's raw pass runs after any failure (the text was short).
    EXPECT_TRUE(run.HasWord("budget.doc", "harvest")) << c.fault;
    EXPECT_TRUE(TempIsEmpty(run)) << c.fault;
  }
}

// Lines of the scan log that name `name`.
int LoggedLines(const std::string& log, const std::string& name) {
  int lines = 0;
  for (size_t at = log.find(name); at != std::string::npos; at = log.find(name, at + 1)) ++lines;
  return lines;
}

// One runner serves the files in turn; the file it crashed or hung on is logged and keeps its
// record, a fresh runner takes the next files.
TEST(ConverterRunners, AFaultCostsOneFileAndOneRestart) {
  struct Case {
    const char* fault;
    const char* logged;
  };
  const Case cases[] = {
      {"crash-on:c_bad", "c_bad.pdf: crashed (signal 11"},
      {"hang-on:c_bad", "c_bad.pdf: did not finish within 500 ms and was stopped"},
  };
  for (const Case& c : cases) {
    HandlerRun run;
    const TFakeConverters fakes(run);
    for (const char* name : {"a.pdf", "b.pdf", "c_bad.pdf", "d.pdf", "e.pdf", "f.pdf"})
      run.Write(name, "%PDF");
    {
      const TFault fault(c.fault);
      run.Index(true, fakes.Configure(500, 1));
    }
    for (const char* name : {"a.pdf", "b.pdf", "d.pdf", "e.pdf", "f.pdf"})
      EXPECT_TRUE(run.HasWord(name, "converted")) << c.fault << " " << name;
    EXPECT_GE(run.Document("c_bad.pdf"), 0);
    EXPECT_FALSE(run.HasWord("c_bad.pdf", "converted"));
    const std::string log = ScanLog(run);
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(fakes.Loads(), 2) << c.fault;  // the first runner and its replacement
    EXPECT_TRUE(TempIsEmpty(run));
  }
}

// A converter that crashes on every file: the run finishes, every file is logged and keeps
// its record, and the library rests instead of a runner being started for each file.
TEST(ConverterRunners, CrashOnEveryFileBacksOff) {
  HandlerRun run;
  const TFakeConverters fakes(run);
  constexpr int kFiles = 40;
  for (int i = 0; i < kFiles; ++i) run.Write("doc" + std::to_string(100 + i) + ".pdf", "%PDF");
  {
    const TFault fault("crash");
    run.Index(true, fakes.Configure(60000, 2));
  }
  const std::string log = ScanLog(run);
  int crashed = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "doc" + std::to_string(100 + i) + ".pdf";
    EXPECT_GE(run.Document(name), 0) << name;
    EXPECT_EQ(LoggedLines(log, name + ":"), 1) << name;
    if (log.find(name + ": crashed") != std::string::npos) ++crashed;
  }
  // Three crashes, then rests of 4, 8, 16 files with one try between: six conversions.
  EXPECT_EQ(crashed, 6) << log;
  EXPECT_NE(log.find("not converted: the converter crashed or hung on 3 files in a row"),
            std::string::npos);
  // The six, and at most the few started ahead before the first crash was known.
  EXPECT_LE(fakes.Loads(), 6 + 4);
  EXPECT_TRUE(TempIsEmpty(run));
}

// Stopping the run ends a conversion that hangs at once instead of at its time-out; a
// stopped conversion is not a converter's fault and is not logged.
TEST(ConverterRunners, StopEndsAHungConversion) {
  HandlerRun run;
  const TFakeConverters fakes(run);
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) run.Write(name, "%PDF");
  std::thread stopper;
  {
    const TFault fault("hang");
    run.Index(true, [&](TIndexerCreator& driver) {
      fakes.Configure(600000)(driver);
      stopper = std::thread([&driver] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        driver.Stop();
      });
    });
  }
  stopper.join();
  EXPECT_EQ(ScanLog(run), "");
  EXPECT_TRUE(TempIsEmpty(run));
}

// A converter that writes without end is cut by the runner's output limit; the start of its
// text is indexed as usual and nothing is left behind.
TEST(ConverterRunners, EndlessOutputIsBounded) {
  HandlerRun run;
  const TFakeConverters fakes(run);
  run.Write("flood.pdf", "%PDF");
  run.Write("after.pdf", "%PDF");
  {
    const TFault fault("flood");
    run.Index(true, fakes.Configure());
  }
  EXPECT_TRUE(run.HasWord("flood.pdf", "flooded"));
  EXPECT_TRUE(run.HasWord("after.pdf", "flooded"));
  EXPECT_EQ(ScanLog(run), "");
  EXPECT_TRUE(TempIsEmpty(run));
}

// The index of a tree of many PDF and office documents among other files does not depend on
// how many runners convert ahead: its files are byte for byte those of one runner.
TEST(ConverterRunners, IndexIsTheSameWithOneRunnerAndWithSeveral) {
  HandlerRun run;
  for (int folder = 0; folder < 3; ++folder) {
    const std::string dir = "part" + std::to_string(folder) + "/";
    std::filesystem::create_directories(std::filesystem::path(run.Home()) / ".." / "tree" / dir);
    for (int i = 0; i < 12; ++i) {
      const std::string stem = dir + "f" + std::to_string(i);
      switch (i % 6) {
        case 0:
          run.Copy("converters/sample.pdf", stem + ".pdf");
          break;
        case 1:
          run.Copy("converters/pages21.pdf", stem + ".pdf");
          break;
        case 2:
          run.Copy("converters/word.doc", stem + ".doc");
          break;
        case 3:
          run.Copy("converters/sheet.xls", stem + ".xls");
          break;
        case 4:
          run.Write(stem + ".txt", "plain words between documents " + stem);
          break;
        default:
          run.Copy("converters/slides.ppt", stem + ".ppt");
          break;
      }
    }
  }
  std::vector<std::string> folders;
  for (const int processes : {1, 2, 3}) {
    run.Index(true,
              [processes](TIndexerCreator& driver) { driver.ConverterProcesses = processes; });
    folders.push_back(run.Folder());
  }
  EXPECT_TRUE(run.HasWord("part1/f0.pdf", "albatross"));
  EXPECT_TRUE(run.HasWord("part2/f2.doc", "Wordmarker"));
  for (const char* file : kIndexFileNames) {
    if (std::string(file) == "INDEX.IDX") continue;  // holds the time of the run
    const std::filesystem::path one = std::filesystem::path(folders[0]) / file;
    if (!std::filesystem::exists(one)) continue;
    for (size_t k = 1; k < folders.size(); ++k)
      EXPECT_EQ(ReadFileBytes(one), ReadFileBytes(std::filesystem::path(folders[k]) / file))
          << file << " with " << k + 1 << " runners";
  }
  EXPECT_EQ(ScanLog(run), "");
}

TEST(OfficeDocHandler, FiftyCharactersDecideDescriptionAndRawPass) {
  struct Case {
    size_t length;
    bool description;
    bool raw_pass;
  };
  const Case cases[] = {{49, false, true}, {50, false, false}, {51, true, false}};
  for (const Case& c : cases) {
    HandlerRun run;
    const TFakeConverters fakes(run);
    run.Write("budget.doc", OfficeBytes());
    const std::string text = std::string("convertedtext ") + std::string(c.length - 14, 'x');
    {
      const TFault fault("text:" + text);
      run.Index(true, fakes.Configure());
    }
    EXPECT_TRUE(run.HasWord("budget.doc", "convertedtext")) << c.length;
    EXPECT_EQ(run.Description("budget.doc"), c.description ? text : "") << c.length;
    EXPECT_EQ(run.HasWord("budget.doc", "harvest"), c.raw_pass) << c.length;
    EXPECT_EQ(ScanLog(run), "");
  }
}

TEST(HelpAndDvdHandlers, TextAndDescriptionFromTheConverter) {
  HandlerRun run;
  const TFakeConverters fakes(run);
  run.Write("manual.hlp", "help");
  run.Write("vts_01_0.ifo", "dvd");
  {
    const TFault fault("text:Title set one\nlanguage Czech");
    run.Index(true, fakes.Configure());
  }
  for (const char* name : {"manual.hlp", "vts_01_0.ifo"}) {
    EXPECT_TRUE(run.HasWord(name, "Czech")) << name;
    EXPECT_EQ(run.Description(name), "Title set one\nlanguage Czech") << name;
  }
  EXPECT_TRUE(TempIsEmpty(run));
}

// The converters write single-byte text (Windows-1250 from the PDF reader), which is filed as
// it is: Windows-1250 letters that also read as UTF-8 ("\xC3\xAA" is "ĂŞ" in the code page and
// "ê" in UTF-8, "\xC4\x9A" "Äš" and "Ě") are not decoded into other letters.
TEST(ConverterHandlers, TextIsFiledAsTheCodePageBytesItHolds) {
  const std::string words =
      "\xC3\xAAtia m\xC4\x9A"
      "ak";
  HandlerRun run;
  const TFakeConverters fakes(run);
  for (const char* name : {"paper.pdf", "manual.hlp"}) run.Write(name, "x");
  {
    const TFault fault("text:" + words + "\nsecond line");
    run.Index(true, fakes.Configure());
  }
  for (const char* name : {"paper.pdf", "manual.hlp"}) {
    EXPECT_TRUE(run.HasWord(name, "\xC3\xAAtia")) << name;
    EXPECT_TRUE(run.HasWord(name,
                            "m\xC4\x9A"
                            "ak"))
        << name;
  }
}

// The runner on its own: the entry table, its exit codes and the property list on stdout.
TEST(ConvertRunner, RefusesWhatItCannotCallAndPassesTheProperties) {
  const std::string runner = platform::ExecutableFolder() + "/varnolis-convert";
  const std::string library = platform::ExecutableFolder() + "/DLL/pdf2text.so";
  TempDir dir;
  const std::string pdf = Fixture("converters/sample.pdf").string();
  struct Case {
    std::vector<std::string> args;
    TConvertExit status;
  };
  const Case cases[] = {
      {{}, TConvertExit::kUsage},
      {{library, "system", "x"}, TConvertExit::kUsage},
      {{library, "pdf2text_Ehe", pdf, dir.file("a.txx")}, TConvertExit::kUsage},
      {{library, "pdf2text_Ehe", pdf, dir.file("a.txx"), "2", "many", "10000"},
       TConvertExit::kUsage},
      {{dir.file("none.so"), "getDVDVideoInfo", pdf, dir.file("a.txx")}, TConvertExit::kNoLibrary},
      {{library, "doc2txt", pdf, dir.file("a.txx"), "cp1252", "cp1252", "10", "0"},
       TConvertExit::kNoEntry},
      {{library, "pdf2text_Ehe", Fixture("converters/encrypted.pdf").string(), dir.file("a.txx"),
        "2", "10", "10000"},
       TConvertExit::kFailed},
  };
  for (const Case& c : cases) {
    const TConverterRun r = RunConverterProcess(runner, c.args, 60000, {});
    EXPECT_EQ(r.Outcome, TConverterOutcome::kFailed) << r.Errors;
    EXPECT_EQ(r.ExitStatus, static_cast<int>(c.status)) << r.Errors;
  }
  const TConverterRun ok = RunConverterProcess(
      runner, {library, "pdf2text_Ehe", pdf, dir.file("b.txx"), "2", "100", "10000"}, 60000, {});
  EXPECT_EQ(ok.Outcome, TConverterOutcome::kFinished) << ok.Errors;
  EXPECT_EQ(ok.Output.substr(0, 20), "1.4\x01Tintagel Survey\x01");
  EXPECT_NE(ReadFileBytes(dir.file("b.txx")).find("cathedral"), std::string::npos);

  const TConverterRun missing = RunConverterProcess(dir.file("no-runner"), {}, 1000, {});
  EXPECT_EQ(missing.Outcome, TConverterOutcome::kNotStarted);
}

}  // namespace
}  // namespace varnolis
