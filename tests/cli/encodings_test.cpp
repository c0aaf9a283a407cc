// Contents in UTF-8, UTF-16 and Windows-1250 catalogued by varnolis-cli and searched with words
// typed in UTF-8, as a user on Linux runs it; and words of a page written on one line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Runs the tool with `args` (already shell-quoted) and returns its standard output.
std::string Cli(const std::string& home, const std::string& args) {
  const std::string command =
      std::string(VARNOLIS_BINARY_DIR "/bin/varnolis-cli --home '") + home + "' " + args + " 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// True when the search output lists the file `name` (its name column).
bool Lists(const std::string& out, const std::string& name) {
  return out.find("\n" + name + "\t") != std::string::npos;
}

TEST(CliEncodingsTest, AccentedWordsAreFoundInEveryEncoding) {
  ASSERT_TRUE(fs::exists(VARNOLIS_BINARY_DIR "/bin/varnolis-cli"))
      << "build the varnolis-cli target first";
  varnolis::test::TempDir tmp;
  setenv("XDG_CONFIG_HOME", (tmp.path() / "config").c_str(), 1);
  setenv("LANG", "C.UTF-8", 1);
  const std::string home = (tmp.path() / "home").string();
  const std::string tree = (tmp.path() / "tree").string();
  fs::create_directories(tree);
  const auto write = [&](const std::string& name, const std::string& bytes) {
    varnolis::test::WriteFileBytes(tree + "/" + name, bytes);
  };
  write("utf8.txt", "zelen\xC3\xA1 m\xC5\x99\xC3\xAD\xC5\xBEka\n");
  write("cp1250.txt", "zelen\xE1 m\xF8\xED\x9Eka\n");
  write("utf16.txt", "\xFF\xFEz\0e\0l\0e\0n\0\xE1\0\n\0"s);
  write("page.html",
        "<html><head><meta charset=\"utf-8\"><title>t</title></head><body><p>tangerine &amp; "
        "pomelo</p><p>write <b>zelen</b>\xC3\xA1</p></body></html>");
  write("plain.txt", "zelen and nothing else\n");
  const std::string added = Cli(home, "add '" + tree + "' --name Colours --depth full");
  ASSERT_NE(added.find("Colours\t5 files"), std::string::npos) << added;

  const std::string found = Cli(home, "search -SS C 'zelená'");
  for (const char* file : {"utf8.txt", "cp1250.txt", "utf16.txt", "page.html"})
    EXPECT_TRUE(Lists(found, file)) << file << "\n" << found;
  EXPECT_FALSE(Lists(found, "plain.txt")) << found;
  EXPECT_TRUE(Lists(Cli(home, "search -SS C 'mřížka'"), "utf8.txt"));

  for (const char* word : {"tangerine", "pomelo", "write"})
    EXPECT_TRUE(Lists(Cli(home, std::string("search -SS C ") + word), "page.html")) << word;
  for (const char* word : {"ttangerine", "pomelowrite"})
    EXPECT_FALSE(Lists(Cli(home, std::string("search -SS C ") + word), "page.html")) << word;
}

}  // namespace
