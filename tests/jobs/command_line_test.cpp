/*
 * Checks the windowless search started from the command line. It covers three things: whether an
 * argument list selects that mode, how ParseCommandLineSearch turns switches into a
 * TCommandLineSearch with defaults, clamped values and a one-line Error, and how
 * CommandLineOutputPath places the result file relative to the current folder. The fixture indexes
 * thirty entries under a temporary home and moves the working folder there, then parses and runs
 * searches to check the written list, its item count and the limit note. The last test starts the
 * built programs with no display variables and reads their combined output.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "../search/catalogue_builder.h"
#include "jobs/u_CommandLineSearch.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;

TEST(CommandLine, ModeAndSwitches) {
  using Args = std::vector<std::string>;
  // In these cases, an empty list, a leading -sw or a trailing -MINIMIZED does not start a search,
  // while a leading plain word, "--" or an unknown switch does.
  EXPECT_FALSE(IsCommandLineSearch({}));
  EXPECT_FALSE(IsCommandLineSearch(Args{"-sw", "hello"}));
  EXPECT_FALSE(IsCommandLineSearch(Args{"hello", "-MINIMIZED"}));
  EXPECT_TRUE(IsCommandLineSearch(Args{"hello"}));
  EXPECT_TRUE(IsCommandLineSearch(Args{"--", "-sw"}));  // a search for "-sw"
  EXPECT_TRUE(IsCommandLineSearch(Args{"--bogus"}));    // searches, to report the switch

  // With a single word the defaults show, and each query word gets a leading space, so "hello"
  // becomes " hello".
  TCommandLineSearch d = ParseCommandLineSearch(Args{"hello"});
  EXPECT_EQ(d.Output, "out");
  EXPECT_EQ(d.Format, "HTML");
  EXPECT_EQ(d.Limit, 10000);
  EXPECT_EQ(d.Query, " hello");
  EXPECT_EQ(d.Error, "");

  // After "--" every argument joins the query, even "-x" and "-T", and a lone "-" is a query word
  // as well. The format is upper-cased, and a limit of 5 is raised to 10.
  TCommandLineSearch s =
      ParseCommandLineSearch(Args{"-o", "res", "-f", "xls", "-ll",  "5", "-ss", "dc", "-t", "-CS",
                                  "-w", "-r",  "-s", ";",   "song", "-", "mp3", "--", "-x", "-T"});
  EXPECT_EQ(s.Error, "");
  EXPECT_EQ(s.Output, "res");
  EXPECT_EQ(s.Format, "XLS");
  EXPECT_EQ(s.Limit, 10);
  // The -ss letters "dc" turn on directory and content search and leave name search off.
  EXPECT_TRUE(s.SearchDirectories && s.SearchContent && !s.SearchNames);
  EXPECT_TRUE(s.TotalSearch && s.CaseSensitive && s.WholeWords && s.Run);
  EXPECT_TRUE(s.HasSeparator);
  EXPECT_EQ(s.Separator, ";");
  EXPECT_EQ(s.Query, " song - mp3 -x -T");

  // Values in range, and every mistake named in one line.
  struct Case {
    // Each row gives the Limit and Format expected after parsing. Limits are clamped, so 900000
    // gives 500000 and 3 gives 10. A rejected value keeps the default, while Error names the
    // switch.
    Args args;
    int limit;
    const char* format;
    const char* error;  // the start of Error, "" for none
  } cases[] = {{{"-LL", "900000", "w"}, 500000, "HTML", ""},
               {{"-LL", "3", "w"}, 10, "HTML", ""},
               {{"-FORMAT", "Htm", "w"}, 10000, "HTM", ""},
               {{"-F", "txt", "w"}, 10000, "TXT", ""},
               {{"-LL", "abc", "w"}, 10000, "HTML", "-LL takes a whole number"},
               {{"-LL", "-3", "w"}, 10000, "HTML", "-LL takes a whole number"},
               {{"-F", "pdf", "w"}, 10000, "HTML", "-F takes HTML, HTM, TXT or XLS"},
               {{"-SS", "Q", "w"}, 10000, "HTML", "-SS takes the letters D, F and C"},
               {{"w", "-LL"}, 10000, "HTML", "-LL needs a value"},
               {{"--bogus", "w"}, 10000, "HTML", "unknown switch --bogus"},
               {{"-O", "x"}, 10000, "HTML", "no search words"}};
  for (const Case& c : cases) {
    const TCommandLineSearch p = ParseCommandLineSearch(c.args);
    // Every row has at least two arguments, so printing the first two tells a failing row apart.
    EXPECT_EQ(p.Limit, c.limit) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(p.Format, c.format) << c.args[0] << " " << c.args[1];
    // Only the first strlen(c.error) characters are compared, so the message may go on past the
    // named mistake.
    EXPECT_EQ(p.Error.substr(0, std::strlen(c.error)), c.error) << c.args[0] << " " << c.args[1];
  }
}

TEST(CommandLine, OutputPathIsTakenFromTheCurrentFolder) {
  const std::string here = fs::current_path().string();
  TCommandLineSearch s;
  // A default TCommandLineSearch gives output "out" and format "HTML", and both join the current
  // folder as "/out.HTML".
  EXPECT_EQ(CommandLineOutputPath(s), here + "/out.HTML");
  s.Format = "XLS";
  s.Output = "list";
  EXPECT_EQ(CommandLineOutputPath(s), here + "/list.XLS");
  s.Output = "/tmp/x/list.xls";
  // An absolute path that already has an extension is used as given, with no upper-casing or added
  // format.
  EXPECT_EQ(CommandLineOutputPath(s), "/tmp/x/list.xls");
  s.Output = "sub/./list";
  // A relative path is normalised, dropping "./", and gets the format as its extension when it has
  // none.
  EXPECT_EQ(CommandLineOutputPath(s), here + "/sub/list.XLS");
}

class WindowlessSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Anything the program looks up under XDG_CONFIG_HOME now resolves inside the temporary
    // folder.
    setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
    // Result files without a folder go to the current folder.
    previous_folder_ = fs::current_path();
    // The working folder is process-wide state, so TearDown must restore it before the temporary
    // folder goes away.
    fs::current_path(dir_.path());
    home_ = dir_.path().string() + "/home";
    fs::create_directories(home_ + "/INDEX/disk");
    // The catalogue lives at home/INDEX/disk and is named "Disk", which the later --disk checks
    // rely on.
    test::DiskBuilder d(home_ + "/INDEX/disk/", "Disk");
    for (int i = 0; i < 30; ++i)
      d.Add({"\\f\\Wordplay" + std::to_string(i) + ".txt",
             1,
             {2003, 1, 1, 0, 0, 0},
             {"wordplay"},
             {},
             {}});
    // The index files must be written before any Run searches them.
    d.Save();
  }

  // Parses and then runs against home_, which also exercises the parser. It keeps the written path
  // in last_output_ for the next check and returns the status: 0 on success, 2 on bad input in
  // these tests.
  int Run(const std::vector<std::string>& args, std::string* error = nullptr) {
    std::string e, out;
    const int status = RunCommandLineSearch(ParseCommandLineSearch(args), home_, e, out);
    if (error) *error = e;
    last_output_ = out;
    return status;
  }

  void TearDown() override { fs::current_path(previous_folder_); }

  test::TempDir dir_;
  fs::path previous_folder_;
  std::string home_;
  std::string last_output_;
};

TEST_F(WindowlessSearchTest, WritesTheListInTheCurrentFolder) {
  const std::string here = dir_.path().string();
  ASSERT_EQ(Run({"wordplay"}), 0);
  EXPECT_EQ(last_output_, here + "/out.HTML");
  const std::string page = test::ReadFileBytes(last_output_);
  EXPECT_NE(page.find("Items Count:30<BR>"), std::string::npos);

  ASSERT_EQ(Run({"-F", "xls", "-O", "list", "wordplay"}), 0);
  EXPECT_TRUE(fs::exists(here + "/list.XLS"));

  std::string note, error, output;
  // The optional note collects a notice about cut results. Here -LL 5 is raised to 10, so the list
  // holds 10 of the 30 matches.
  ASSERT_EQ(RunCommandLineSearch(ParseCommandLineSearch({"-F", "txt", "-LL", "5", "wordplay"}),
                                 home_, error, output, &note),
            0);
  const std::string text = test::ReadFileBytes(here + "/out.TXT");
  EXPECT_NE(text.find("Items Count:10\r\n"), std::string::npos) << text;
  EXPECT_EQ(note, "showing 10 of at least 30 results; raise it with -LL");
  // The file goes to the current folder, not to the program home that was passed in.
  EXPECT_FALSE(fs::exists(home_ + "/out.TXT"));
}

TEST_F(WindowlessSearchTest, RetriesWithTotalSearchWhenNothingIsFound) {
  ASSERT_EQ(Run({"-F", "txt", "ordpla"}), 0);  // no word begins so; one contains it
  EXPECT_NE(test::ReadFileBytes("out.TXT").find("Items Count:30\r\n"), std::string::npos);
  // Even with no match a TXT list is written, showing a count of 0.
  ASSERT_EQ(Run({"-F", "txt", "-SS", "C", "wordplay"}), 0);  // contents only: nothing at all
  EXPECT_NE(test::ReadFileBytes("out.TXT").find("Items Count:0\r\n"), std::string::npos);
}

TEST_F(WindowlessSearchTest, MissingOutputFolderIsBadInput) {
  std::string error;
  // Status 2 marks bad input. The message must name the missing folder and stay on one line.
  EXPECT_EQ(Run({"-O", dir_.path().string() + "/none/x.txt", "wordplay"}, &error), 2);
  EXPECT_NE(error.find("does not exist"), std::string::npos);
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

TEST_F(WindowlessSearchTest, ProgramsRunWithoutADisplay) {
  const std::string bin = std::string(VARNOLIS_BINARY_DIR) + "/bin/";
  // VARNOLIS_BINARY_DIR is fixed at build time. When the programs are missing the test is skipped,
  // not failed.
  if (!fs::exists(bin + "varnolis") || !fs::exists(bin + "varnolis-cli"))
    GTEST_SKIP() << "programs not built";
  auto run = [](const std::string& program, const QStringList& args, std::string* out) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With neither display variable set, both programs must complete with no display server to
    // connect to.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));  // dates as dd.mm.yyyy
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString(program), args);
    // Waits up to 60 seconds. Standard output and standard error are joined so a check can find
    // text in either.
    p.waitForFinished(60000);
    *out = (p.readAllStandardOutput() + p.readAllStandardError()).toStdString();
    return p.exitCode();
  };
  const QString home = QString::fromStdString(home_);
  std::string out;
  EXPECT_EQ(run(bin + "varnolis", {"--home", home, "-F", "TXT", "wordplay"}, &out), 0) << out;
  // On success varnolis prints only the path of the file it wrote, followed by one newline.
  EXPECT_EQ(out, (dir_.path() / "out.TXT").string() + "\n");  // the file it wrote
  EXPECT_EQ(run(bin + "varnolis", {"--home", home, "-O", home + "/no/x", "wordplay"}, &out), 2);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  // The varnolis-cli "search" subcommand writes the list to its output. Here -LL 12 lets 12 items
  // through.
  EXPECT_EQ(run(bin + "varnolis-cli", {"--home", home, "search", "-LL", "12", "wordplay"}, &out),
            0);
  EXPECT_NE(out.find("Items Count:12\n"), std::string::npos) << out;
  // Each TXT row is tab-separated. The date follows the dd.mm.yyyy form chosen through LC_ALL
  // above.
  EXPECT_NE(out.find("Wordplay0.txt\t100\t1\t01.01.2003\t.txt\tDisk\t\\f\t"), std::string::npos)
      << out;
  EXPECT_EQ(run(bin + "varnolis-cli", {"--home", home, "search", "-LL", "x", "wordplay"}, &out), 2);
  // A non-numeric limit and an unknown disk name both end with status 2.
  EXPECT_EQ(run(bin + "varnolis-cli", {"--home", home, "search", "--disk", "nope", "w"}, &out), 2);
  EXPECT_EQ(
      run(bin + "varnolis-cli", {"--home", home, "search", "--disk", "Disk", "wordplay"}, &out), 0);
  // Naming an existing disk limits the search to it, and the output reports one disk.
  EXPECT_NE(out.find("Disk for search: 1\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace varnolis
