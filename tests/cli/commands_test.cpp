// varnolis-cli and the windowless varnolis as a user meets them: help, strict options, the
// home they use, the ./run flow, and names with line breaks that must stay on one line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/test_support.h"

extern char** environ;

namespace varnolis {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

// Directory of the built programs, ending in a slash so that a program name is appended directly,
// as in kBin + "varnolis-cli".
const std::string kBin = VARNOLIS_BINARY_DIR "/bin/";

using Outcome = test::CliOutcome;

// Takes everything before the first line break; with no line break find gives npos and substr
// returns the whole text, so "usage: x\nmore" gives "usage: x" and "usage: x" stays as it is.
std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

// Counts line-break characters, so "a\nb\n" gives 2 and a last line without a break is not
// counted; the tests use it to check that an error is exactly one terminated line.
size_t Lines(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Runs `program` with `args` (no shell: any byte can be passed) in `folder`.
Outcome Spawn(const std::string& program, std::vector<std::string> args, const fs::path& folder,
              const fs::path& scratch) {
  return test::SpawnProgram(program, std::move(args), folder, scratch);
}

// Each test gets a fresh temporary folder holding a home for the catalogue, a tree to catalogue, a
// scratch folder and a neutral working folder, so runs cannot see each other's catalogues.
class CliCommandsTest : public ::testing::Test {
 protected:
  // XDG_CONFIG_HOME is pointed into the temporary folder and VARNOLIS_HOME is removed from this
  // process's environment, so only the --home that Cli and Windowless pass decides which home is
  // used.
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
    ::unsetenv("VARNOLIS_HOME");
    fs::create_directories(tree_ / "sub");
    fs::create_directories(scratch_);
    fs::create_directories(elsewhere_);
    WriteFileBytes(tree_ / "note.txt", "alpha words\n");
    WriteFileBytes(tree_ / "sub" / "b.txt", "beta words\n");
    // A file whose name begins with a dash, so that parsing must tell it apart from an option.
    WriteFileBytes(tree_ / "-dash.txt", "gamma\n");
    // A name with a line break and a tab, and a text with both.
    WriteFileBytes(tree_ / "evil\nname\tx.txt", "zorro first\nzorro\tsecond\n");
    fs::copy_file(test::Fixture("archives/docs.zip"), tree_ / "docs.zip");
  }

  // Every run gets "--home home_" in front of its own arguments; without a folder it runs in
  // elsewhere_, so files a command writes in its working folder land there and never in the tree
  // being catalogued.
  Outcome Cli(std::vector<std::string> args, const fs::path& folder = {}) {
    args.insert(args.begin(), {"--home", home_.string()});
    return Spawn(kBin + "varnolis-cli", args, folder.empty() ? elsewhere_ : folder, scratch_);
  }
  // Same as Cli for the windowless program, always run in elsewhere_, which is where the tests
  // look for its out.* and found.* export files.
  Outcome Windowless(std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", home_.string()});
    return Spawn(kBin + "varnolis", args, elsewhere_, scratch_);
  }

  // Catalogues the tree with contents as disk "Tree".
  void AddTree() {
    // ASSERT_EQ inside a void helper returns only from the helper, so a failed add shows its error
    // text here while the calling test still goes on.
    const Outcome added = Cli({"add", tree_.string(), "--name", "Tree", "--depth", "full"});
    ASSERT_EQ(added.status, 0) << added.err;
  }

  // Maps each regular file under home_/INDEX to its bytes, so two snapshots are equal only if
  // nothing in the catalogue changed; the INDEX folder must already exist, which AddTree ensures.
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(home_ / "INDEX"))
      if (entry.is_regular_file()) files[entry.path().string()] = ReadFileBytes(entry.path());
    return files;
  }

  // Declared before the paths because members are initialised in declaration order and each path
  // below is built from dir_.path().
  test::TempDir dir_;
  fs::path home_ = dir_.path() / "home";
  fs::path tree_ = dir_.path() / "tree";
  fs::path scratch_ = dir_.path() / "scratch";
  fs::path elsewhere_ = dir_.path() / "elsewhere";
};

// Covers the top-level help, --version and, for each command, three ways of asking for its help.
TEST_F(CliCommandsTest, HelpOfEveryCommandNamesItsOptionsWithExamples) {
  const Outcome top = Cli({"--help"});
  EXPECT_EQ(top.status, 0);
  EXPECT_EQ(FirstLine(top.out), "usage: varnolis-cli [--home DIR] COMMAND [ARGS...]");
  const Outcome version = Cli({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("varnolis-cli ", 0), 0u) << version.out;

  // Each command mapped to the options its help must list, each found as two spaces, the name,
  // then a space.
  const std::map<std::string, std::vector<std::string>> options = {
      {"add",
       {"--name", "--category", "--description", "--depth", "--types", "--ext", "--min-word",
        "--max-word", "--max-words", "--no-store-info", "--no-compress", "--images", "--exclude",
        "--audio-cd", "--cddb"}},
      {"search", {"-T", "-CS", "-W", "-SS", "-LL", "--disk", "--"}},
      {"list", {"--heading", "--root"}},
      {"update", {"--audio-cd", "--cddb"}},
      {"delete", {}},
      {"rename", {}},
      {"move", {}},
      {"ls", {}},
      {"show", {}}};
  for (const auto& [command, names] : options) {
    // The top-level help must list each command indented by two spaces and followed by a space.
    EXPECT_NE(top.out.find("  " + command + " "), std::string::npos) << command;
    // Help is asked as "COMMAND --help", as "help COMMAND" and as "COMMAND x -h", where -h still
    // wins after a positional argument.
    for (const std::vector<std::string>& form :
         {std::vector<std::string>{command, "--help"}, {"help", command}, {command, "x", "-h"}}) {
      const Outcome help = Cli(form);
      EXPECT_EQ(help.status, 0) << form[0] << " " << form[1];
      // rfind(prefix, 0) == 0 is a starts-with test: the usage line must begin with the command's
      // own usage.
      EXPECT_EQ(FirstLine(help.out).rfind("usage: varnolis-cli [--home DIR] " + command, 0), 0u)
          << help.out;
      // The examples section must start with a line that runs this same command.
      EXPECT_NE(help.out.find("examples:\n  varnolis-cli " + command), std::string::npos)
          << help.out;
      for (const std::string& name : names)
        EXPECT_NE(help.out.find("  " + name + " "), std::string::npos) << command << " " << name;
    }
  }
  // The search help must carry this exact example, combining -W, -SS, -LL and a query.
  EXPECT_NE(Cli({"search", "--help"}).out.find("search -W -SS C -LL 500 invoice and 2023"),
            std::string::npos);

  const Outcome windowless = Windowless({"--help"});
  EXPECT_EQ(windowless.status, 0);
  EXPECT_EQ(FirstLine(windowless.out), "usage: varnolis [--home DIR] [SWITCHES] [--] WORDS...");
  // The windowless help lists its switches as two spaces, the switch, then a comma.
  for (const char* name : {"-O", "-F", "-LL", "-S", "-SS", "-T", "-CS", "-W", "-R"})
    EXPECT_NE(windowless.out.find(std::string("  ") + name + ","), std::string::npos) << name;
}

// The catalogue is made first, so the final snapshot comparison shows that none of the bad runs
// wrote to it.
TEST_F(CliCommandsTest, MistakesExitWithTwoAndOneLineAndChangeNothing) {
  AddTree();
  // A plain file used below as --home, to check that a home which is not a folder is refused.
  WriteFileBytes(dir_.path() / "plain-file", "x");
  const auto before = Snapshot();
  const std::string tree = tree_.string();
  const std::string file_home = (dir_.path() / "plain-file").string();
  // One bad invocation and the start of the single error line it must give.
  struct Case {
    bool cli;  // varnolis-cli, else varnolis
    std::vector<std::string> args;
    const char* first_line;  // the start of the one line on standard error
  } cases[] = {
      {true, {"--bogus", "list"}, "varnolis-cli: unknown option --bogus"},
      {true, {"frobnicate"}, "varnolis-cli: unknown command frobnicate"},
      {true, {"add", tree, "--bogus"}, "varnolis-cli: unknown option --bogus for add"},
      {true, {"update", "Tree", "-x"}, "varnolis-cli: unknown option -x for update"},
      {true, {"delete", "-x"}, "varnolis-cli: unknown option -x for delete"},
      {true, {"rename", "Tree", "-x"}, "varnolis-cli: unknown option -x for rename"},
      {true, {"move", "Tree", "-x"}, "varnolis-cli: unknown option -x for move"},
      {true, {"list", "--bogus"}, "varnolis-cli: unknown option --bogus for list"},
      {true, {"ls", "Tree", "-l"}, "varnolis-cli: unknown option -l for ls"},
      {true, {"show", "Tree", "-x"}, "varnolis-cli: unknown option -x for show"},
      {true, {"search", "-Q", "GPL"}, "varnolis-cli: unknown option -Q for search"},
      {true, {"search", "--help-me"}, "varnolis-cli: unknown option --help-me for search"},
      {true, {"search", "-dash"}, "varnolis-cli: unknown option -dash for search"},
      {true, {"search", "-LL", "x", "alpha"}, "varnolis-cli: -LL takes a whole number"},
      {true, {"search", "-SS", "Q", "alpha"}, "varnolis-cli: -SS takes the letters D, F and C"},
      {true, {"search", "-LL"}, "varnolis-cli: option -LL needs a value"},
      {true, {"add", tree, "--depth", "deep"}, "varnolis-cli: unknown depth deep"},
      {true, {"add", tree, "--ext", ".txt;"}, "varnolis-cli: --ext needs --depth small"},
      {true, {"add", tree, "--depth", "names", "--types", "text"}, "varnolis-cli: --types needs"},
      {true,
       {"add", tree, "--depth", "full", "--ext", ";;;..;"},
       "varnolis-cli: --ext entry \"..\""},
      {true, {"add", tree, "--depth", "full", "--ext", ";;"}, "varnolis-cli: --ext names no"},
      {true,
       {"add", tree, "--min-word", "10", "--max-word", "5"},
       "varnolis-cli: --min-word (10) must be smaller than --max-word (5)"},
      {true, {"--home", "", "list"}, "varnolis-cli: --home needs a folder"},
      {true, {"--home", file_home, "list"}, "varnolis-cli: the program home"},
      {true, {"--home", file_home, "add", tree}, "varnolis-cli: the program home"},
      // Text for the disk's header must keep to its line.
      {true, {"rename", "Tree", "X\r\nRootDir=\\tmp\\o\\"}, "varnolis-cli: the new name must not"},
      {true, {"move", "Tree", "A\tB"}, "varnolis-cli: the category must not"},
      {true, {"add", tree, "--name", "A\nB"}, "varnolis-cli: the disk name must not"},
      {true, {"add", tree, "--category", "A\x01"}, "varnolis-cli: the category must not"},
      {true, {"add", tree, "--description", "A\rB"}, "varnolis-cli: the description must not"},
      {false, {"--bogus"}, "varnolis: unknown switch --bogus"},
      {false, {"-LL", "x", "alpha"}, "varnolis: -LL takes a whole number"},
      {false, {"-SS", "Q", "alpha"}, "varnolis: -SS takes the letters D, F and C"},
      {false, {"-F", "CSV", "alpha"}, "varnolis: -F takes HTML, HTM, TXT or XLS"},
      {false, {"alpha", "-O"}, "varnolis: -O needs a value"},
      {false, {"--home", "", "alpha"}, "varnolis: --home needs a folder"},
      {false, {"--home", file_home, "alpha"}, "varnolis: the program home"},
  };
  // Each case must exit with 2, write nothing to standard output, and write exactly one line to
  // standard error that begins with the expected text.
  for (const Case& c : cases) {
    const Outcome run = c.cli ? Cli(c.args) : Windowless(c.args);
    std::string shown;
    // Joins the arguments with spaces only so a failure message shows which case failed.
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_EQ(run.status, 2) << shown << run.err;
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_EQ(Lines(run.err), 1u) << shown << run.err;
    EXPECT_EQ(run.err.rfind(c.first_line, 0), 0u) << shown << run.err;
  }
  // No case, whether an option mistake or a bad home, changed any file of the catalogue.
  EXPECT_EQ(Snapshot(), before);
  // No windowless case left an HTML export behind in the folder it ran in.
  EXPECT_FALSE(fs::exists(elsewhere_ / "out.HTML"));
}

TEST_F(CliCommandsTest, WordsThatBeginWithADashFollowTheDoubleDash) {
  AddTree();
  // After "--" the word "-dash" is a search word, not an option, and the report echoes it as the
  // query.
  const Outcome cli = Cli({"search", "-SS", "F", "--", "-dash"});
  EXPECT_EQ(cli.status, 0) << cli.err;
  EXPECT_NE(cli.out.find("Search query = -dash\n"), std::string::npos) << cli.out;
  // The windowless TXT export, written as out.TXT in elsewhere_, uses CRLF line ends, hence "
  // -dash\r\n".
  const Outcome windowless = Windowless({"-F", "TXT", "--", "-dash"});
  EXPECT_EQ(windowless.status, 0) << windowless.err;
  EXPECT_NE(ReadFileBytes(elsewhere_ / "out.TXT").find(" -dash\r\n"), std::string::npos);
  // A disk name that begins with a dash, the same way.
  EXPECT_EQ(Cli({"rename", "Tree", "-Tree-"}).status, 2);
  ASSERT_EQ(Cli({"rename", "--", "Tree", "-Tree-"}).status, 0);
  // The renamed disk must be reachable through "--" too; its sub folder lists b.txt with size 11,
  // the length of "beta words\n".
  const Outcome ls = Cli({"ls", "--", "-Tree-", "sub"});
  EXPECT_EQ(ls.status, 0) << ls.err;
  EXPECT_EQ(ls.out.rfind("b.txt\t11\t", 0), 0u) << ls.out;
}

// No disk is added, so home_ is never created; the message for an empty catalogue names the home
// that was looked at.
TEST_F(CliCommandsTest, EmptyOrMisspeltHomeIsNamedAndNotCreated) {
  // An empty catalogue is not an error for list: exit 0, no output, a note on standard error.
  const Outcome list = Cli({"list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out, "");
  EXPECT_EQ(list.err, "varnolis-cli: no disks catalogued in " + home_.string() + "\n");
  const Outcome search = Cli({"search", "alpha"});
  EXPECT_EQ(search.status, 0);
  EXPECT_NE(search.out.find("Items Count:0\n"), std::string::npos) << search.out;
  EXPECT_EQ(search.err, list.err);
  // ls names a disk, so an unknown disk exits 2 and the message adds the empty-home note after a
  // colon.
  const Outcome ls = Cli({"ls", "Tree"});
  EXPECT_EQ(ls.status, 2);
  EXPECT_EQ(ls.err,
            "varnolis-cli: unknown disk Tree: no disks catalogued in " + home_.string() + "\n");
  const Outcome windowless = Windowless({"alpha"});
  EXPECT_EQ(windowless.status, 0);
  EXPECT_EQ(windowless.err, "varnolis: no disks catalogued in " + home_.string() + "\n");
  // None of the four runs may create the home just by reading it.
  EXPECT_FALSE(fs::exists(home_));
}

TEST_F(CliCommandsTest, ShowTakesThePathAsLsPrintsItTheOriginalAndTheCatalogueForm) {
  AddTree();
  const Outcome root = Cli({"ls", "Tree"});
  ASSERT_EQ(root.status, 0) << root.err;
  EXPECT_NE(root.out.find("docs.zip*/\n"), std::string::npos) << root.out;
  EXPECT_NE(Cli({"ls", "Tree", "docs.zip*/docs"}).out.find("readme.txt\t26\t"), std::string::npos);

  // The catalogue form of the root is a backslash plus the tree path without its leading slash;
  // with tree /t/x/tree this gives "\t/x/tree", and the replace below turns "\t/x/tree/sub/b.txt"
  // into "\t\x\tree\sub\b.txt".
  const std::string catalogue_root = "\\" + tree_.relative_path().string();
  std::string catalogue_b = catalogue_root + "/sub/b.txt";
  std::replace(catalogue_b.begin(), catalogue_b.end(), '/', '\\');
  const std::string expected_b = "path\t" + catalogue_b + "\n";
  // Four spellings of one file: relative to the disk root, with a leading slash, the full original
  // path, and the catalogue form; each must print the same path line first.
  for (const std::string& path : {std::string("sub/b.txt"), std::string("/sub/b.txt"),
                                  (tree_ / "sub" / "b.txt").string(), catalogue_b}) {
    const Outcome shown = Cli({"show", "Tree", path});
    EXPECT_EQ(shown.status, 0) << path << ": " << shown.err;
    EXPECT_EQ(shown.out.rfind(expected_b, 0), 0u) << path << ": " << shown.out;
  }
  // A member inside the archive is printed in catalogue form with backslashes, with its size line
  // straight after the path line.
  const Outcome member = Cli({"show", "Tree", "docs.zip*/docs/readme.txt"});
  EXPECT_EQ(member.status, 0) << member.err;
  EXPECT_NE(member.out.find("docs.zip*\\docs\\readme.txt\nsize\t26\n"), std::string::npos)
      << member.out;
  // A bare name is looked up only from the disk root, and b.txt lies in sub.
  EXPECT_EQ(Cli({"show", "Tree", "b.txt"}).status, 2);  // not in the root folder
}

TEST_F(CliCommandsTest, NamesAndTextsWithLineBreaksStayOnOneLine) {
  AddTree();
  // The name as the tree has it is "evil\nname\tx.txt"; outputs are expected to show both the line
  // break and the tab as "?".
  const std::string shown_name = "evil?name?x.txt";
  // Counts the lines of text that contain part; end is clamped to the text size, so a last line
  // without a line break is checked too.
  auto lines_with = [](const std::string& text, const std::string& part) {
    size_t count = 0;
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = std::min(text.find('\n', start), text.size());
      if (text.substr(start, end - start).find(part) != std::string::npos) ++count;
      start = end + 1;
    }
    return count;
  };

  const Outcome search = Cli({"search", "zorro"});
  ASSERT_EQ(search.status, 0) << search.err;
  EXPECT_EQ(lines_with(search.out, shown_name), 1u) << search.out;
  // Finding "x.txt" on just one line, the same line as the whole shown name, proves the name was
  // not split across lines.
  EXPECT_EQ(lines_with(search.out, "x.txt"), 1u) << search.out;

  const Outcome ls = Cli({"ls", "Tree"});
  EXPECT_EQ(lines_with(ls.out, shown_name + "\t"), 1u) << ls.out;
  EXPECT_EQ(lines_with(ls.out, "x.txt"), 1u) << ls.out;

  // show gets the real name with its line break and tab, passed as one argument without a shell.
  const Outcome show = Cli({"show", "Tree", "evil\nname\tx.txt"});
  ASSERT_EQ(show.status, 0) << show.err;
  size_t start = 0;
  // Output must be exactly these six lines in this order: each key is checked where the previous
  // line ended, and start moves past the next line break.
  for (const char* key : {"path\t", "size\t", "date\t", "content\t", "emails\t", "text\t"}) {
    EXPECT_EQ(show.out.compare(start, std::strlen(key), key), 0) << show.out;
    start = show.out.find('\n', start) + 1;
  }
  // After the sixth line nothing may remain, so no field spilled onto an extra line.
  EXPECT_EQ(start, show.out.size()) << show.out;
  EXPECT_NE(show.out.find(shown_name + "\n"), std::string::npos) << show.out;
  // A line break inside the stored text is printed as the two characters backslash and n.
  EXPECT_NE(show.out.find("text\tzorro first\\nzorro"), std::string::npos) << show.out;

  // "-O found" with TXT gives the export file found.TXT in the working folder, elsewhere_.
  const Outcome exported = Windowless({"-F", "TXT", "-O", "found", "zorro"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const std::string text = ReadFileBytes(elsewhere_ / "found.TXT");
  EXPECT_EQ(lines_with(text, shown_name), 1u) << text;
  EXPECT_EQ(lines_with(text, "x.txt"), 1u) << text;
}

TEST_F(CliCommandsTest, ListHasAHeadingOnATerminalOnly) {
  AddTree();
  const std::string heading = "name\tcategory\tmedium type\tfiles\tindexed\tKB\tcreated\t";
  // Into a pipe, list starts with the first disk line and no heading.
  EXPECT_EQ(Cli({"list"}).out.rfind("Tree\t", 0), 0u);
  EXPECT_EQ(Cli({"list", "--heading"}).out.rfind(heading, 0), 0u);
  // script(1) gives the program a terminal as its standard output.
  const std::string command = "'" + kBin + "varnolis-cli' --home '" + home_.string() + "' list";
  const Outcome terminal =
      Spawn("/usr/bin/script", {"-qec", command, "/dev/null"}, elsewhere_, scratch_);
  // A status of -1 is taken to mean script(1) could not be run, and the test is skipped rather
  // than failed.
  if (terminal.status == -1) GTEST_SKIP() << "script(1) is not available";
  EXPECT_EQ(terminal.out.rfind(heading, 0), 0u) << terminal.out;
}

TEST_F(CliCommandsTest, ShowOnADamagedStoredTextSaysSoInOneLine) {
  AddTree();
  // IDX_CON.IDX is the file cut in half below, to damage the disk's stored texts.
  const fs::path contents = home_ / "INDEX" / "Tree" / "IDX_CON.IDX";
  const std::string bytes = ReadFileBytes(contents);
  ASSERT_GT(bytes.size(), 8u);
  WriteFileBytes(contents, bytes.substr(0, bytes.size() / 2));
  const Outcome shown = Cli({"show", "Tree", "note.txt"});
  // A damaged index is a failure of the catalogue, not of the command line, so show exits 1
  // instead of 2, prints nothing, and gives one line naming the disk folder and what to do.
  EXPECT_EQ(shown.status, 1);
  EXPECT_EQ(shown.out, "");
  EXPECT_EQ(shown.err, "varnolis-cli: the index of disk Tree in " +
                           (home_ / "INDEX" / "Tree").string() +
                           "/ is damaged (update or delete the disk)\n");
}

TEST_F(CliCommandsTest, CutListIsNamedOnStandardError) {
  // Fourteen matching files, more than the limit of 10 used below.
  for (int i = 0; i < 14; ++i)
    WriteFileBytes(tree_ / ("many" + std::to_string(i) + ".txt"), "wordplay\n");
  AddTree();
  const Outcome cut = Cli({"search", "-SS", "C", "-LL", "10", "wordplay"});
  EXPECT_EQ(cut.status, 0);
  EXPECT_NE(cut.out.find("Items Count:10\n"), std::string::npos) << cut.out;
  // When -LL cuts the list, standard error gives the shown count and a lower bound for the total.
  EXPECT_EQ(cut.err, "varnolis-cli: showing 10 of at least 14 results; raise it with -LL\n");
  // With a limit above the 14 matches nothing is cut, so standard error stays empty.
  const Outcome all = Cli({"search", "-SS", "C", "-LL", "20", "wordplay"});
  EXPECT_NE(all.out.find("Items Count:14\n"), std::string::npos) << all.out;
  EXPECT_EQ(all.err, "");
  const Outcome windowless = Windowless({"-SS", "C", "-LL", "10", "-F", "XLS", "wordplay"});
  EXPECT_EQ(windowless.status, 0);
  // The windowless program prints the path of the file it wrote, here out.XLS in its working
  // folder, and reports the cut the same way as varnolis-cli.
  EXPECT_EQ(windowless.out, (elsewhere_ / "out.XLS").string() + "\n");
  EXPECT_EQ(windowless.err, "varnolis: showing 10 of at least 14 results; raise it with -LL\n");
}

// What ./run does after its build, in a home of its own, then the README's next command
// from another folder sees the same catalogue.
TEST_F(CliCommandsTest, DemoFlowThenListFromAnotherFolder) {
  // The demo script comes from the source tree and runs under bash; the two variables set below
  // point it at the test's home and at the built varnolis-cli.
  const std::string demo = VARNOLIS_SOURCE_DIR "/tools/demo";
  ::setenv("VARNOLIS_HOME", home_.c_str(), 1);
  ::setenv("VARNOLIS_CLI", (kBin + "varnolis-cli").c_str(), 1);
  // The first run catalogues the tree, lists disks with a heading, runs a sample search and ends
  // with a "More: " hint.
  const Outcome first = Spawn("/bin/bash", {demo, tree_.string()}, elsewhere_, scratch_);
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("name\tcategory\tmedium type\tfiles\tindexed"), std::string::npos)
      << first.out;
  EXPECT_NE(first.out.find("== a sample search of this disk"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("More: "), std::string::npos) << first.out;

  // Another folder of the same last name is another disk.
  const fs::path other = dir_.path() / "other" / "tree";
  fs::create_directories(other);
  WriteFileBytes(other / "delta.txt", "delta\n");
  ASSERT_EQ(Spawn("/bin/bash", {demo, other.string()}, elsewhere_, scratch_).status, 0);

  // Running the demo again on the first tree must update that disk rather than add a new one.
  const Outcome second = Spawn("/bin/bash", {demo, tree_.string()}, elsewhere_, scratch_);
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("updated the disk catalogued from " + tree_.string()),
            std::string::npos)
      << second.out;

  // No --home is passed here: the home comes from VARNOLIS_HOME, and the run starts from dir_, a
  // folder other than the one the demo used.
  const Outcome list = Spawn(kBin + "varnolis-cli", {"list"}, dir_.path(), scratch_);
  ::unsetenv("VARNOLIS_HOME");
  ::unsetenv("VARNOLIS_CLI");
  ASSERT_EQ(list.status, 0) << list.err;
  // Two disks give two lines, and standard output is a pipe, so no heading is printed.
  EXPECT_EQ(Lines(list.out), 2u) << list.out;  // no heading into a pipe
  // The first disk is named after the folder's last name, "tree".
  EXPECT_EQ(list.out.rfind("tree\t", 0), 0u) << list.out;
  // No INDEX folder may appear beside the built programs.
  EXPECT_FALSE(fs::exists(kBin + "INDEX"));
}

}  // namespace
}  // namespace varnolis
