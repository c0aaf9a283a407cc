// varnolis-cli add / list / show / update run as a separate process against a temporary home.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out;
};

// Runs the tool with `args` (already shell-quoted) and returns its exit status and stdout.
Result Cli(const std::string& home, const std::string& args) {
  const std::string command = std::string(VARNOLIS_BINARY_DIR "/bin/varnolis-cli --home '") + home +
                              "' " + args + " 2>/dev/null";
  Result r;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  const int status = pclose(pipe);
  // A child killed by a signal has no exit code, so it is reported as -1, the same value left when
  // popen fails.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(CliAddTest, AddListShowUpdateAndBadInput) {
  varnolis::test::TempDir tmp;
  // The child inherits this environment through popen, so the tool's settings land in the
  // temporary directory and not in the user's.
  setenv("XDG_CONFIG_HOME", (tmp.path() / "config").c_str(), 1);
  const std::string home = (tmp.path() / "home").string();
  const std::string tree = (tmp.path() / "tree").string();
  fs::create_directories(tree + "/sub");
  varnolis::test::WriteFileBytes(tree + "/note.txt", "first words, write to ann@example.org\n");
  varnolis::test::WriteFileBytes(tree + "/sub/pic.dat", "xx");

  // Bad input changes nothing in the catalogue.
  const std::string bad[] = {
      "add '" + tree + "/missing'",
      "add '" + tree + "' --name '!!!'",
      "add '" + tree + "' --min-word 99",
      "add '" + tree + "' --max-words x",
      "add '" + tree + "' --depth deep",
      "add",
      "show nodisk /x",
  };
  // Each bad argument set, including a show of an unknown disk, must exit with status 2.
  for (const std::string& args : bad) EXPECT_EQ(Cli(home, args).status, 2) << args;
  // The INDEX folder may have been created, but it must hold no disk after all the failed runs.
  EXPECT_FALSE(fs::exists(home + "/INDEX") && !fs::is_empty(home + "/INDEX"));

  Result added = Cli(home, "add '" + tree + "' --name Photos --category Tests --depth small");
  ASSERT_EQ(added.status, 0);
  // The tree has two files, note.txt and sub/pic.dat, and the summary line must report exactly one
  // of them as indexed.
  EXPECT_NE(added.out.find("Photos\t2 files\t1 indexed"), std::string::npos) << added.out;

  const Result list = Cli(home, "list");
  EXPECT_EQ(list.status, 0);
  // rfind with position 0 can match only at the start, so this checks that the list output begins
  // with the disk's name and category.
  EXPECT_EQ(list.out.rfind("Photos\tTests\t", 0), 0u) << list.out;

  const Result shown = Cli(home, "show Photos '" + tree + "/note.txt'");
  ASSERT_EQ(shown.status, 0);
  EXPECT_NE(shown.out.find("content\t1"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("emails\t;ann@example.org;"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("first words"), std::string::npos) << shown.out;
  // Asking to show a path that was never catalogued fails with the same status as bad input.
  EXPECT_EQ(Cli(home, "show Photos '" + tree + "/nothere.txt'").status, 2);

  // Update re-indexes into a new folder and removes the old one.
  varnolis::test::WriteFileBytes(tree + "/added.txt", "later");
  const Result updated = Cli(home, "update Photos");
  ASSERT_EQ(updated.status, 0);
  EXPECT_NE(updated.out.find("Photos\t3 files"), std::string::npos) << updated.out;
  // The new index goes to Photos_1, and the original Photos folder must be gone.
  EXPECT_FALSE(fs::exists(home + "/INDEX/Photos"));
  EXPECT_TRUE(fs::exists(home + "/INDEX/Photos_1/INDEX.IDX"));
}

}  // namespace
