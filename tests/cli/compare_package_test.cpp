// varnolis-cli compare, export-index and import as a user meets them: a real tree catalogued
// by add, changed and compared; a catalogue moved to another home as a package.
#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;
using test::CliOutcome;
using test::ReadFileBytes;
using test::WriteFileBytes;

// Collects the lines as a set, so their order and duplicates do not matter; getline adds no empty
// entry for a final line break, so "a\nb\n" gives {"a", "b"}.
std::set<std::string> LinesOf(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

// The first two fields of every line (kind and path).
std::set<std::string> KindAndPath(const std::string& text) {
  std::set<std::string> lines;
  for (const std::string& line : LinesOf(text)) {
    // The second tab ends the path; with fewer than two tabs find gives npos and the whole line is
    // kept, so "added\t/t/new.txt\t4\t..." becomes "added\t/t/new.txt".
    const size_t second = line.find('\t', line.find('\t') + 1);
    lines.insert(line.substr(0, second));
  }
  return lines;
}

// A search's text export without its "Exported:" line (the time of the run).
std::string WithoutExportTime(const std::string& text) {
  // The cut starts at the line break before "Exported:" and resumes at the line break that ends
  // that line, so the line is removed once and the breaks around it stay in place.
  const size_t at = text.find("\nExported:");
  if (at == std::string::npos) return text;
  return text.substr(0, at) + text.substr(text.find('\n', at + 1));
}

// A tree of five files at the top, two in sub and one in sub/deeper; the compare test changes some
// of them and the package tests catalogue parts of it as separate disks.
class CliCompareAndPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
    ::unsetenv("VARNOLIS_HOME");
    fs::create_directories(tree_ / "sub" / "deeper");
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
      WriteFileBytes(tree_ / name, std::string("text of ") + name + "\n");
    WriteFileBytes(tree_ / "sub" / "keep.txt", "kept words\n");
    WriteFileBytes(tree_ / "sub" / "gone.txt", "going\n");
    WriteFileBytes(tree_ / "sub" / "deeper" / "last.txt", "last one\n");
    fs::create_directories(scratch_);
  }

  // An empty home means the test's own home_; every run starts in dir_.
  CliOutcome Cli(std::vector<std::string> args, const fs::path& home = {}) {
    args.insert(args.begin(), {"--home", (home.empty() ? home_ : home).string()});
    return test::RunCli(args, dir_.path(), scratch_);
  }

  // A category is passed only when given, so add sees no --category otherwise.
  void Add(const std::string& name, const std::string& depth, const fs::path& root,
           const std::string& category = "") {
    std::vector<std::string> args = {"add", root.string(), "--name", name, "--depth", depth};
    if (!category.empty()) args.insert(args.end(), {"--category", category});
    const CliOutcome added = Cli(args);
    ASSERT_EQ(added.status, 0) << added.err;
  }

  // Declared first because the paths below are initialised from it in declaration order.
  test::TempDir dir_;
  fs::path home_ = dir_.path() / "home";
  fs::path tree_ = dir_.path() / "tree";
  fs::path scratch_ = dir_.path() / "scratch";
};

TEST_F(CliCompareAndPackageTest, CompareReportsChangesAndExitsLikeDiff) {
  // With one argument compare checks the disk against the folder it was catalogued from; an
  // unchanged tree gives exit 0 and no output, at both names and full depth.
  for (const std::string depth : {"names", "full"}) {
    SCOPED_TRACE(depth);
    const std::string name = "Tree-" + depth;
    Add(name, depth, tree_);
    const CliOutcome same = Cli({"compare", name});  // DIR: where the disk is found now
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, "");
  }
  // Files listed in another order than when the tree was catalogued: recreated in reverse
  // order with the same bytes and times.
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(tree_))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::reverse(files.begin(), files.end());
  for (const fs::path& file : files) {
    const std::string bytes = ReadFileBytes(file);
    const auto time = fs::last_write_time(file);
    fs::remove(file);
    WriteFileBytes(file, bytes);
    fs::last_write_time(file, time);
  }
  EXPECT_EQ(Cli({"compare", "Tree-names", tree_.string()}).status, 0);

  WriteFileBytes(tree_ / "new.txt", "new\n");
  WriteFileBytes(tree_ / "b.txt", "longer text of b.txt\n");
  // An older modification time with the same size must count as a change on its own.
  const utimbuf old_time{946684800, 946684800};  // 1 January 2000
  ::utime((tree_ / "c.txt").c_str(), &old_time);
  fs::remove(tree_ / "sub" / "gone.txt");
  fs::remove_all(tree_ / "sub" / "deeper");
  // A new empty file is not reported as added.
  WriteFileBytes(tree_ / "empty.txt", "");  // 0 bytes: never a difference
  const std::string root = tree_.string();
  // Both depths must report the same five kinds and paths: one added, b.txt changed in size, c.txt
  // changed in time, and the two deleted files, including the one whose folder was removed.
  for (const std::string name : {"Tree-names", "Tree-full"}) {
    const CliOutcome differs = Cli({"compare", name, root});
    EXPECT_EQ(differs.status, 1) << differs.err;
    EXPECT_EQ(
        KindAndPath(differs.out),
        (std::set<std::string>{"added\t" + root + "/new.txt", "changed\t" + root + "/b.txt",
                               "changed\t" + root + "/c.txt", "deleted\t" + root + "/sub/gone.txt",
                               "deleted\t" + root + "/sub/deeper/last.txt"}));
  }
  // --deleted keeps only the two deleted lines; the third field of gone.txt is 6, the length of
  // "going\n".
  const CliOutcome deleted_only = Cli({"compare", "--deleted", "Tree-names", root});
  EXPECT_EQ(deleted_only.status, 1);
  EXPECT_EQ(LinesOf(deleted_only.out).size(), 2u);
  EXPECT_NE(deleted_only.out.find("deleted\t" + root + "/sub/gone.txt\t6\t"), std::string::npos)
      << deleted_only.out;

  // Bad input: one line, exit 2.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"compare"},
           {"compare", "NoSuchDisk", root},
           {"compare", "Tree-names", (dir_.path() / "absent").string()},
           {"compare", "Tree-names", (tree_ / "a.txt").string()},
           {"compare", "--bogus", "Tree-names"},
           {"compare", "Tree-names", root, "extra"}}) {
    const CliOutcome bad = Cli(args);
    EXPECT_EQ(bad.status, 2) << args.back();
    // Each mistake gives exactly one line on standard error.
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
  }
}

TEST_F(CliCompareAndPackageTest, PackageMovesDisksToAnotherHomeWithTheSameAnswers) {
  // Tree and Sub share the category Family, and Other is in Archive, so exporting Family must take
  // just the first two.
  Add("Tree", "full", tree_, "Family");
  Add("Sub", "full", tree_ / "sub", "Family");
  Add("Other", "names", tree_ / "sub" / "deeper", "Archive");
  const std::string package = (dir_.path() / "family.zip").string();
  // Exporting by category writes one package holding both Family disks; its output has one line
  // for each.
  const CliOutcome exported = Cli({"export-index", "Family", "--size", "large", "-o", package});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(LinesOf(exported.out).size(), 2u);

  const fs::path other = dir_.path() / "other-home";
  // The package is imported into a home that does not exist yet.
  const CliOutcome imported = Cli({"import", package}, other);
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(LinesOf(imported.out).size(), 2u);

  // Every answer equals the original's, but for the index folder of list.
  auto without_folder = [](const std::string& list) {
    std::set<std::string> lines;
    for (const std::string& line : LinesOf(list)) lines.insert(line.substr(0, line.rfind('\t')));
    return lines;
  };
  std::set<std::string> family = without_folder(Cli({"list"}).out);
  // Other was never exported, so it is taken out of the first home's list before comparing.
  std::erase_if(family, [](const std::string& line) { return line.rfind("Other\t", 0) == 0; });
  EXPECT_EQ(without_folder(Cli({"list"}, other).out), family);
  // Listings and searches limited to the two exported disks must give the same status and output
  // in both homes once the export time line is removed.
  for (const std::vector<std::string>& query : std::vector<std::vector<std::string>>{
           {"ls", "Tree"},
           {"ls", "Tree", "sub"},
           {"ls", "Sub"},
           {"search", "--disk", "Tree", "--disk", "Sub", "kept"},
           {"search", "--disk", "Tree", "--disk", "Sub", "text"},
           {"search", "--disk", "Tree", "--disk", "Sub", "-SS", "F", "txt"}}) {
    const CliOutcome here = Cli(query);
    const CliOutcome there = Cli(query, other);
    EXPECT_EQ(there.status, here.status) << query.back();
    EXPECT_EQ(WithoutExportTime(there.out), WithoutExportTime(here.out)) << query.back();
    // An empty answer in both homes would also match, so the original must have printed something.
    EXPECT_FALSE(here.out.empty()) << query.back();
  }

  // A single disk, twice: the second import gets a folder with "_".
  const std::string single = (dir_.path() / "tree.zip").string();
  // Tree again, alone, into the home that already holds it from the Family package.
  ASSERT_EQ(Cli({"export-index", "Tree", "--size", "small", "-o", single}).status, 0);
  const CliOutcome again = Cli({"import", single}, other);
  ASSERT_EQ(again.status, 0) << again.err;
  // The folder printed for the second import ends in "_/", so the first import's folder is left in
  // place.
  EXPECT_EQ(again.out.substr(again.out.size() - 3), "_/\n") << again.out;
  EXPECT_EQ(Cli({"search", "--disk", "Tree", "--disk", "Sub", "kept"}, other).out.empty(), false);
}

TEST_F(CliCompareAndPackageTest, BadPackagesAndArgumentsExitWithTwoAndChangeNothing) {
  Add("Tree", "names", tree_);
  const fs::path other = dir_.path() / "other-home";
  // A file named .zip that holds no zip data.
  WriteFileBytes(dir_.path() / "not.zip", "this is no zip file");
  const std::string absent = (dir_.path() / "absent.zip").string();
  const std::string out = (dir_.path() / "out.zip").string();
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"import", (dir_.path() / "not.zip").string()},
           {"import", absent},
           {"import"},
           {"export-index", "Tree", "-o", out},
           {"export-index", "Tree", "--size", "huge", "-o", out},
           {"export-index", "Nothing", "--size", "small", "-o", out},
           {"export-index", "Tree", "--size", "small"}}) {
    // Imports go to the other home, so its INDEX shows whether a failed import wrote anything.
    const CliOutcome bad = Cli(args, args[0] == "import" ? other : home_);
    EXPECT_EQ(bad.status, 2) << args[0] << " " << args.back() << bad.err;
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
  }
  EXPECT_FALSE(fs::exists(out));
  // Failed imports may leave INDEX absent or empty, but may put nothing in it.
  EXPECT_TRUE(!fs::exists(other / "INDEX") || fs::is_empty(other / "INDEX"));

  // Help names every option with examples.
  for (const auto& [command, options] : std::map<std::string, std::vector<std::string>>{
           {"compare", {"--added", "--changed", "--deleted", "--summary"}},
           {"export-index", {"--size", "-o"}},
           {"import", {}}}) {
    const CliOutcome help = Cli({command, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("examples:"), std::string::npos) << command;
    for (const std::string& option : options)
      EXPECT_NE(help.out.find(option), std::string::npos) << command << " " << option;
  }
}

}  // namespace
}  // namespace varnolis
