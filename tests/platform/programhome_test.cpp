#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "platform/ProgramHome.h"
#include "support/test_support.h"

namespace varnolis::platform {
namespace {

namespace fs = std::filesystem;

bool HoldsCatalogue(const std::string&) {
  return true;
}
bool HoldsNoCatalogue(const std::string&) {
  return false;
}

// Each row leaves out the sources above the one it expects to win.
TEST(ProgramHome, ResolutionOrder) {
  struct Case {
    const char* explicit_home;
    const char* varnolis_home;
    bool exe_holds_index;
    const char* xdg_data_home;
    const char* user_home;
    const char* expected;
  } cases[] = {
      {"/opt/explicit/", "/opt/env", true, "/home/ann/data", "/home/ann", "/opt/explicit"},
      {"", "/opt/env", true, "/home/ann/data", "/home/ann", "/opt/env"},
      // A portable copy: the program's folder brought its catalogue along.
      {"", "", true, "/home/ann/data", "/home/ann", "/opt/bin"},
      // A build folder or an installed program without INDEX/ is no home of its own.
      {"", "", false, "/home/ann/data", "/home/ann", "/home/ann/data/varnolis"},
      {"", "", false, "relative/data", "/home/ann", "/home/ann/.local/share/varnolis"},
      {"", "", false, "", "/home/ann", "/home/ann/.local/share/varnolis"},
  };
  for (const Case& c : cases) {
    detail::HomeSources sources;
    sources.explicit_home = c.explicit_home;
    sources.varnolis_home = c.varnolis_home;
    sources.executable_dir = "/opt/bin";
    sources.xdg_data_home = c.xdg_data_home;
    sources.user_home = c.user_home;
    EXPECT_EQ(
        detail::ChooseProgramHome(sources, c.exe_holds_index ? HoldsCatalogue : HoldsNoCatalogue),
        c.expected)
        << c.expected;
  }
  detail::HomeSources none;
  none.executable_dir = "/opt/bin";
  EXPECT_THROW(detail::ChooseProgramHome(none, HoldsNoCatalogue), std::runtime_error);
}

TEST(ProgramHome, RelativeHomesBecomeAbsolute) {
  detail::HomeSources sources;
  sources.explicit_home = "some/./home/";
  EXPECT_EQ(detail::ChooseProgramHome(sources, HoldsNoCatalogue),
            (fs::current_path() / "some/home").string());
}

TEST(ProgramHome, ResolveCreatesTheFolderAndPrefersTheExplicitOne) {
  test::TempDir dir;
  const std::string from_env = dir.file("env/home");
  ASSERT_EQ(setenv("VARNOLIS_HOME", from_env.c_str(), 1), 0);
  EXPECT_EQ(ResolveProgramHome(""), from_env);
  EXPECT_TRUE(fs::is_directory(from_env));
  const std::string explicit_home = dir.file("explicit");
  EXPECT_EQ(ResolveProgramHome(explicit_home + "/"), explicit_home);
  EXPECT_TRUE(fs::is_directory(explicit_home));
  unsetenv("VARNOLIS_HOME");

  test::WriteFileBytes(dir.file("plain-file"), "x");
  EXPECT_THROW(ResolveProgramHome(dir.file("plain-file") + "/home"), std::runtime_error);
  // A file given as the home is the user's mistake, not a failure of the work.
  EXPECT_THROW(LocateProgramHome(dir.file("plain-file")), BadHomeError);
  EXPECT_THROW(ResolveProgramHome(dir.file("plain-file")), BadHomeError);
}

TEST(ProgramHome, LocatingCreatesNothing) {
  test::TempDir dir;
  const std::string missing = dir.file("misspelt");
  EXPECT_EQ(LocateProgramHome(missing), missing);
  EXPECT_EQ(CatalogueFolderPath(missing), missing + "/INDEX/");
  EXPECT_FALSE(fs::exists(missing));
}

TEST(ProgramHome, ProgramFolders) {
  test::TempDir dir;
  const std::string home = dir.path().string();
  EXPECT_EQ(CatalogueFolder(home), home + "/INDEX/");
  EXPECT_TRUE(fs::is_directory(home + "/INDEX"));
  EXPECT_EQ(SaveFolder(home), home + "/SAVE/");
  EXPECT_FALSE(IsReadOnlyHome(home));
  EXPECT_TRUE(IsReadOnlyHome(dir.file("missing")));
}

TEST(ProgramHome, TempFolderIsPrivateToOneProcess) {
  test::TempDir dir;
  const std::string home = dir.path().string();
  const std::string temp = TempFolder(home);
  EXPECT_EQ(temp, home + "/TEMP/");
  EXPECT_TRUE(fs::is_directory(temp));
  EXPECT_EQ(TempFolder(home), temp);  // the same answer for the life of the process

  // Another process holds TEMP of a second home (its own open file description and lock):
  // this process gets TEMP/<pid>/.
  test::TempDir other;
  const std::string other_home = other.path().string();
  fs::create_directories(other_home + "/TEMP");
  int fd = open((other_home + "/TEMP").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  const std::string mine = TempFolder(other_home);
  EXPECT_EQ(mine, other_home + "/TEMP/" + std::to_string(getpid()) + "/");
  EXPECT_TRUE(fs::is_directory(mine));
  close(fd);

  // A child process sees TEMP of the first home taken by this one.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int child_fd = open(temp.c_str(), O_RDONLY | O_DIRECTORY);
    _exit(child_fd >= 0 && flock(child_fd, LOCK_EX | LOCK_NB) != 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "TEMP was not locked";
}

// INDEX, TEMP and TEMP/<pid> are written and emptied by the program: a link (or a file) in
// their place is refused with a message that says so, and the folder it points at is kept.
TEST(ProgramHome, LinksInPlaceOfTheProgramFoldersAreRefused) {
  test::TempDir dir;
  const std::string victim = dir.file("victim");
  fs::create_directories(victim);
  test::WriteFileBytes(victim + "/precious.txt", "x");
  auto refused = [](const std::function<void()>& call, const char* why) {
    try {
      call();
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
    }
  };

  const std::string home1 = dir.file("home1");
  fs::create_directories(home1);
  fs::create_directory_symlink(victim, home1 + "/INDEX");
  refused([&] { CatalogueFolder(home1); }, "symbolic link");

  const std::string home2 = dir.file("home2");
  fs::create_directories(home2);
  fs::create_directory_symlink(victim, home2 + "/TEMP");
  refused([&] { TempFolder(home2); }, "symbolic link");

  // A second process gets TEMP/<pid>: a link there is refused too.
  const std::string home3 = dir.file("home3");
  fs::create_directories(home3 + "/TEMP");
  const int fd = open((home3 + "/TEMP").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  fs::create_directory_symlink(victim, home3 + "/TEMP/" + std::to_string(getpid()));
  refused([&] { TempFolder(home3); }, "symbolic link");
  close(fd);

  const std::string home4 = dir.file("home4");
  fs::create_directories(home4);
  test::WriteFileBytes(home4 + "/INDEX", "");
  refused([&] { CatalogueFolder(home4); }, "not a folder");

  EXPECT_TRUE(fs::exists(victim + "/precious.txt"));
  EXPECT_EQ(std::distance(fs::directory_iterator(victim), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace varnolis::platform
