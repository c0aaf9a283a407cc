// The converter handlers (PDF, office, help, DVD) through the driver: text and properties of
// a real PDF, missing libraries, and converters that crash, hang, fail or write a given text,
// played by this test program itself; and the runner varnolis-convert on its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "convert/convert_exit.h"
#include "indexer/handler_run.h"
#include "indexer/handlers/u_ConverterHandlers.h"
#include "platform/ProgramHome.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

using test::Fixture;
using test::HandlerRun;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

constexpr const char* kFaultVariable = "VARNOLIS_TEST_CONVERTER_FAULT";

// The arguments this process was started with.
std::vector<std::string> OwnArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  return args;
}

// Started as the converter runner (its ConverterFolder holds a link named varnolis-convert to
// this program), the test program plays the converter that kFaultVariable names, before any
// test runs: "crash" and "hang" after writing some text, "fail" after writing some text and a
// message, "text:T" writes T and succeeds.
const bool kPlaysConverter = [] {
  const char* fault = std::getenv(kFaultVariable);
  if (fault == nullptr) return false;
  const std::vector<std::string> args = OwnArguments();
  const std::string mode = fault;
  const std::string text = mode.rfind("text:", 0) == 0 ? mode.substr(5) : "salvaged words here";
  if (args.size() >= 5) std::ofstream(args[4], std::ios::binary) << text;
  if (mode == "crash") {
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
  }
  if (mode == "hang")
    for (;;) ::pause();
  if (mode == "fail") {
    std::fputs("converter says no\n", stderr);
    std::_Exit(1);
  }
  std::_Exit(0);
}();

// Sets the fault for the converters started while it lives.
class TFault {
 public:
  explicit TFault(const std::string& mode) { setenv(kFaultVariable, mode.c_str(), 1); }
  ~TFault() { unsetenv(kFaultVariable); }
};

std::string OwnPath() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

// A folder with a fake runner (this program) and no DLL folder; fake libraries in the home.
struct TFakeConverters {
  TempDir folder;
  explicit TFakeConverters(const HandlerRun& run) {
    std::filesystem::create_symlink(OwnPath(), folder.path() / "varnolis-convert");
    std::filesystem::create_directories(run.Home() + "/DLL");
    for (const char* name : {"pdf2text.so", "dorothy.so", "whelp.so", "dvdv.so"})
      WriteFileBytes(run.Home() + "/DLL/" + name, "not a library");
  }
  std::function<void(TIndexerCreator&)> Configure(int timeout_ms = 60000) const {
    const std::string path = folder.path().string();
    return [path, timeout_ms](TIndexerCreator& driver) {
      driver.ConverterFolder = path;
      driver.ConverterTimeoutMs = timeout_ms;
    };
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
      const TFault fault(c.fault);
      run.Index(true, fakes.Configure(300));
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
