// Starting programs detached.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "platform/Shell.h"
#include "support/test_support.h"

namespace varnolis::platform {
namespace {

TEST(Shell, StartsAProgramInASessionOfItsOwn) {
  test::TempDir dir;
  const std::string done = dir.file("done");
  // The child writes its /proc stat line (session id in field 6) and then renames it into
  // place, so the file is read only once it is whole.
  ASSERT_TRUE(StartDetached(
      "sh", {"-c", "cat /proc/$$/stat > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"", "sh", done}));
  for (int i = 0; i < 500 && !std::filesystem::exists(done); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(done));
  const std::string stat = test::ReadFileBytes(done);
  // Fields after the command name in parentheses: state, ppid, pgrp, session.
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string state;
  long ppid = 0, pgrp = 0, session = 0;
  fields >> state >> ppid >> pgrp >> session;
  EXPECT_NE(session, static_cast<long>(getsid(0)));
  EXPECT_EQ(session, pgrp);  // it leads its session
}

TEST(Shell, AProgramThatIsNotThereIsNotStarted) {
  EXPECT_FALSE(StartDetached("varnolis-no-such-program", {}));
}

}  // namespace
}  // namespace varnolis::platform
