/*
 * Checks IndexFolderLock on a temporary folder: only one holder at a time, whether the other
 * contender is a second object or a forked process, release through Unlock or through destroying
 * the owner after a move, no file left inside the folder, and the error texts for a held or
 * missing folder. ChildCanLock gives the view from another process.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/IndexFolderLock.h"
#include "support/test_support.h"

namespace varnolis::platform {
namespace {

// Runs TryLock on the folder in a child process and returns whether it succeeded there.
bool ChildCanLock(const std::string& folder) {
  // The child runs TryLock in a separate process and reports through its exit code, 0 for success
  // and 1 for failure; _exit skips the atexit handlers and static destructors the child copied
  // from the parent.
  pid_t child = fork();
  if (child == 0) {
    IndexFolderLock lock(folder);
    _exit(lock.TryLock() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child that was killed or crashed did not exit normally, so it counts as a failed lock.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(IndexFolderLock, SecondHolderFailsUntilTheFirstLetsGo) {
  test::TempDir dir;
  const std::string folder = dir.path().string();
  IndexFolderLock first(folder);
  IndexFolderLock second(folder);
  ASSERT_TRUE(first.TryLock());
  // A second TryLock by the holder returns true instead of failing against its own lock.
  EXPECT_TRUE(first.TryLock());  // holding it already
  EXPECT_FALSE(second.TryLock());
  EXPECT_FALSE(second.Locked());
  EXPECT_NE(second.Error().find("in use by another Varnolis process"), std::string::npos)
      << second.Error();
  EXPECT_FALSE(ChildCanLock(folder));

  first.Unlock();
  EXPECT_FALSE(first.Locked());
  EXPECT_TRUE(second.TryLock());
  EXPECT_EQ(second.Error(), "");
  second.Unlock();
  EXPECT_TRUE(ChildCanLock(folder));
}

TEST(IndexFolderLock, LeavesNoFileInTheIndexFolder) {
  test::TempDir dir;
  IndexFolderLock lock(dir.path().string());
  ASSERT_TRUE(lock.TryLock());
  // The folder stays empty while the lock is held.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(IndexFolderLock, DestructorAndMoveKeepOneOwner) {
  test::TempDir dir;
  const std::string folder = dir.path().string();
  {
    IndexFolderLock lock(folder);
    ASSERT_TRUE(lock.TryLock());
    IndexFolderLock moved(std::move(lock));
    EXPECT_TRUE(moved.Locked());
    EXPECT_FALSE(ChildCanLock(folder));
    lock.Unlock();  // the moved-from object holds nothing
    EXPECT_FALSE(ChildCanLock(folder));
  }
  // The lock is released once `moved` is destroyed at the end of the scope.
  EXPECT_TRUE(ChildCanLock(folder));
}

TEST(IndexFolderLock, MissingFolderGivesAClearError) {
  test::TempDir dir;
  IndexFolderLock lock(dir.file("gone"));
  EXPECT_FALSE(lock.TryLock());
  EXPECT_NE(lock.Error().find("Sorry, can't open the index folder"), std::string::npos);
}

}  // namespace
}  // namespace varnolis::platform
