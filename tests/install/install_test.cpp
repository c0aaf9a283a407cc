// The installed program: `cmake --install` into a scratch root puts every file in its place,
// the menu entry and AppStream description are valid, and the installed varnolis-cli runs from
// there (help, version, a catalogue-and-search round trip into the XDG data folder). Then the
// .deb that CPack makes lists those files and names the libraries it needs.
//
// Needs the programs built (`cmake --build build`), as `cmake --install` does.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include "audiocd/fake_cddb_server.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;

// Runs a shell command line; returns its exit status and standard output (standard error
// goes to the test's log).
int RunShell(const std::string& command, std::string* output = nullptr) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string out;
  std::array<char, 4096> buffer{};
  for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
    out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

// The files an installation must hold, below its prefix.
const char* const kInstalledFiles[] = {
    "bin/varnolis",
    "bin/varnolis-cli",
    "bin/varnolis-convert",
    "bin/varnolis-cdda",
    "lib/varnolis/DLL/pdf2text.so",
    "lib/varnolis/DLL/dorothy.so",
    "lib/varnolis/DLL/whelp.so",
    "lib/varnolis/DLL/dvdv.so",
    "share/varnolis/English.lng",
    "share/varnolis/Czech.lng",
    "share/applications/org.varnolis.Varnolis.desktop",
    "share/metainfo/org.varnolis.Varnolis.metainfo.xml",
    "share/icons/hicolor/scalable/apps/org.varnolis.Varnolis.svg",
    "share/icons/hicolor/48x48/apps/org.varnolis.Varnolis.png",
    "share/icons/hicolor/256x256/apps/org.varnolis.Varnolis.png",
    "share/man/man1/varnolis-cli.1",
};

class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new test::TempDir;
    const std::string command = "DESTDIR=" + Quoted(root_->path()) + " cmake --install " +
                                Quoted(VARNOLIS_BINARY_DIR) + " --prefix /usr >/dev/null";
    ASSERT_EQ(RunShell(command), 0) << command;
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }
  static fs::path Prefix() { return root_->path() / "usr"; }
  static test::TempDir* root_;
};
test::TempDir* Installed::root_ = nullptr;

TEST_F(Installed, EveryFileInItsPlace) {
  for (const char* file : kInstalledFiles)
    EXPECT_TRUE(fs::is_regular_file(Prefix() / file)) << file;
  EXPECT_TRUE(fs::exists(Prefix() / "share/varnolis/manual.html") ==
              fs::exists(fs::path(VARNOLIS_SOURCE_DIR) / "docs/manual.html"));
}

TEST_F(Installed, MenuEntryAndAppStreamDescriptionAreValid) {
  std::string output;
  EXPECT_EQ(
      RunShell("appstreamcli validate --no-net " +
                   Quoted(Prefix() / "share/metainfo/org.varnolis.Varnolis.metainfo.xml") + " 2>&1",
               &output),
      0)
      << output;
  const std::string desktop =
      test::ReadFileBytes(Prefix() / "share/applications/org.varnolis.Varnolis.desktop");
  EXPECT_NE(desktop.find("\nExec=varnolis "), std::string::npos);
  EXPECT_NE(desktop.find("\nIcon=org.varnolis.Varnolis\n"), std::string::npos);
  if (RunShell("command -v desktop-file-validate >/dev/null") == 0) {
    EXPECT_EQ(RunShell("desktop-file-validate " +
                       Quoted(Prefix() / "share/applications/org.varnolis.Varnolis.desktop")),
              0);
  }
}

TEST_F(Installed, CommandLineRunsFromTheInstallation) {
  const std::string cli = Quoted(Prefix() / "bin/varnolis-cli");
  std::string output;
  EXPECT_EQ(RunShell(cli + " --version", &output), 0);
  EXPECT_EQ(output, "varnolis-cli 0.1\n");
  EXPECT_EQ(RunShell(cli + " --help", &output), 0);
  EXPECT_NE(output.find("search"), std::string::npos);

  // A catalogue-and-search round trip: the home of an installed program is the XDG data
  // folder, since /usr/bin holds no catalogue.
  test::TempDir scratch;
  const fs::path disk = scratch.path() / "disk";
  fs::create_directories(disk / "letters");
  test::WriteFileBytes(disk / "letters/invoice.txt", "quarterly invoice for the lighthouse\n");
  // A PDF proves that the installed runner finds the converter libraries in lib/varnolis/DLL.
  fs::copy_file(fs::path(VARNOLIS_TEST_DATA) / "converters/sample.pdf", disk / "survey.pdf");
  const std::string environment = "env -u VARNOLIS_HOME HOME=" + Quoted(scratch.path()) +
                                  " XDG_DATA_HOME=" + Quoted(scratch.path() / "data") +
                                  " XDG_CONFIG_HOME=" + Quoted(scratch.path() / "config") + " ";
  ASSERT_EQ(RunShell(environment + cli + " add " + Quoted(disk) +
                     " --name Letters --depth full >/dev/null 2>&1"),
            0);
  EXPECT_TRUE(fs::is_directory(scratch.path() / "data/varnolis/INDEX"));
  ASSERT_EQ(RunShell(environment + cli + " search lighthouse", &output), 0);
  EXPECT_NE(output.find("invoice.txt"), std::string::npos) << output;
  EXPECT_NE(output.find("Letters"), std::string::npos) << output;
  ASSERT_EQ(RunShell(environment + cli + " search -SS C cathedral", &output), 0);
  EXPECT_NE(output.find("survey.pdf"), std::string::npos) << output;
  // An audio CD (a cue sheet for the drive): the installed program finds its helper
  // varnolis-cdda beside it.
  const std::string cue = test::WriteCueImage(scratch.path().string(), {0, 100, 200}, 400);
  ASSERT_EQ(RunShell(environment + cli + " add --audio-cd " + Quoted(cue) + " 2>&1", &output), 0)
      << output;
  EXPECT_NE(output.find("Audio CD\t3 files"), std::string::npos) << output;
}

TEST(DebianPackage, HoldsTheInstallationAndNamesItsLibraries) {
  test::TempDir scratch;
  const std::string command = "cpack -G DEB --config " +
                              Quoted(fs::path(VARNOLIS_BINARY_DIR) / "CPackConfig.cmake") + " -B " +
                              Quoted(scratch.path()) + " >/dev/null";
  ASSERT_EQ(RunShell(command), 0) << command;
  fs::path deb;
  for (const auto& entry : fs::directory_iterator(scratch.path()))
    if (entry.path().extension() == ".deb") deb = entry.path();
  ASSERT_FALSE(deb.empty());

  std::string listing;
  ASSERT_EQ(RunShell("dpkg-deb -c " + Quoted(deb), &listing), 0);
  for (const char* file : kInstalledFiles)
    EXPECT_NE(listing.find(std::string("./usr/") + file + "\n"), std::string::npos) << file;

  std::string depends;
  ASSERT_EQ(RunShell("dpkg-deb -f " + Quoted(deb) + " Depends", &depends), 0);
  for (const char* package : {"libc6", "libqt6widgets6", "libcurl4", "libcdio19"})
    EXPECT_NE(depends.find(package), std::string::npos) << package << " in " << depends;
}

}  // namespace
}  // namespace varnolis
