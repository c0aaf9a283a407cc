// The catalogue commands of varnolis-cli, run as a separate program over a catalogue in a
// temporary program home.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "catalogue/doc_list_bytes.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::RecordText;
using test::WriteFileBytes;

struct CliRun {
  // Stays -1 when the program did not exit normally, for example when it was killed by a signal.
  int status = -1;
  std::string out;
  std::string err;
};

class CatalogueCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings store must not be the developer's own.
    ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
    // "Žluťoučký kůň" in Windows-1250.
    MakeDisk("zluty", "\x8Elu\x9Dou\xE8k\xFD k\xF9\xF2", "Fixed Disk", "Horses");
    MakeDisk("cd1", "Music", "CDROM Disk", "");
    // The record with 0 in the second field shows "-" for its date in ls, and the records under
    // "X.ZIP*" are files inside the archive.
    WriteDocList(catalogue_ / "zluty" / "DOC_PLX.IDX",
                 {RecordText("\\data\\A.TXT", 0x30210000, 100),
                  RecordText("\\data\\DOCS\\B.TXT", 0x30210000, 5000),
                  RecordText("\\data\\DOCS\\SUB\\C.TXT"), RecordText("\\data\\X.ZIP", 0, 7),
                  RecordText("\\data\\X.ZIP*\\M.TXT")});
  }

  void MakeDisk(const std::string& folder, const std::string& name, const std::string& type,
                const std::string& category) {
    fs::create_directories(catalogue_ / folder);
    // The header's counts surface in the list output as TotalFilesCount, FilesCount and
    // TotalFileSize, in that order: 5, 2, 12.
    WriteFileBytes(catalogue_ / folder / "INDEX.IDX",
                   "IndexName=" + name + "\r\nRootDir=\\data\\\r\nMediumType=" + type +
                       "\r\nFilesCount=2\r\nTotalFilesCount=5\r\nTotalFileSize=12\r\n"
                       "CreateDate=31.12.2003 23:59:58\r\nCategory=" +
                       category + "\r\n");
  }

  void WriteDocList(const fs::path& path, const std::vector<std::string>& texts) {
    test::WriteDocList(path.string(), texts);
  }

  // The command line runs through the shell, so callers quote any argument that holds spaces or
  // special characters.
  CliRun Cli(const std::string& arguments) {
    const std::string binary = VARNOLIS_BINARY_DIR "/bin/varnolis-cli";
    const fs::path out = home_.path() / "out.txt";
    const fs::path err = home_.path() / "err.txt";
    const std::string command = "'" + binary + "' --home '" + home_.path().string() + "' " +
                                arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
    CliRun run;
    const int raw = std::system(command.c_str());
    // Exit status 2 is what the tests expect for bad arguments.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadFileBytes(out);
    run.err = ReadFileBytes(err);
    return run;
  }

  // Every file of the catalogue with its bytes.
  std::map<std::string, std::string> Snapshot() {
    // Used to prove that failing commands leave every byte of the catalogue unchanged.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(catalogue_))
      if (entry.is_regular_file()) files[entry.path().string()] = ReadFileBytes(entry.path());
    return files;
  }

  test::TempDir home_;
  // Relies on home_ being declared, and so constructed, before this member.
  fs::path catalogue_ = home_.path() / "INDEX";
};

TEST_F(CatalogueCliTest, ListShowsOneUtf8LinePerDisk) {
  const CliRun run = Cli("list");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string folder = catalogue_.string() + "/";
  // Names are printed as UTF-8. An empty category shows the medium type in its place, as for
  // "Music".
  EXPECT_EQ(
      run.out,
      "Music\tCDROM Disk\tCDROM Disk\t5\t2\t12\t31.12.2003 23:59:58\t" + folder +
          "cd1/\n"
          "\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88\tHorses\tFixed Disk\t5\t2\t12"
          "\t31.12.2003 23:59:58\t" +
          folder + "zluty/\n");
}

TEST_F(CatalogueCliTest, LsListsFoldersThenFilesWithSizeAndDate) {
  const std::string disk = "'\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88'";
  CliRun run = Cli("ls " + disk);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "DOCS/\nX.ZIP*/\nA.TXT\t100\t01.01.2004 00:00:00\nX.ZIP\t7\t-\n");
  run = Cli("ls zluty /DOCS/");  // the index folder name works too
  // The path is taken relative to the disk's root folder.
  EXPECT_EQ(run.out, "SUB/\nB.TXT\t5000\t01.01.2004 00:00:00\n");
  run = Cli("ls zluty 'X.ZIP*'");
  EXPECT_EQ(run.out, "M.TXT\t100\t01.01.2004 00:00:00\n");
  run = Cli("ls zluty docs");  // paths are case-sensitive
  EXPECT_EQ(run.status, 2);
}

TEST_F(CatalogueCliTest, BadArgumentsChangeNothingAndExitWithTwo) {
  // Two disks named "Music" make "delete Music" ambiguous.
  MakeDisk("cd2", "Music", "CDROM Disk", "");  // a second disk of the same name
  const auto before = Snapshot();
  const char* commands[] = {
      "ls nosuch",        "delete nosuch",   "rename nosuch New", "move nosuch Cat",
      "delete Music",     "rename zluty ''", "move zluty ''",     "delete",
      "rename zluty a b", "list extra",
  };
  for (const char* command : commands) {
    const CliRun run = Cli(command);
    EXPECT_EQ(run.status, 2) << command;
    EXPECT_TRUE(run.out.empty()) << command;
    // Each failure writes exactly one line to stderr and nothing to stdout.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << command << ": " << run.err;
  }
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(CatalogueCliTest, RenameMoveAndDeleteChangeTheCatalogue) {
  // The new name is 41 characters long, beginning with one non-ASCII character.
  ASSERT_EQ(Cli("rename cd1 '\xC4\x8C" + std::string(40, 'x') + "'").status, 0);
  ASSERT_EQ(Cli("move zluty Films").status, 0);
  const std::string header = ReadFileBytes(catalogue_ / "cd1" / "INDEX.IDX");
  // The stored name is cut to 32 bytes: one byte for the first character, then 31 'x'.
  EXPECT_NE(header.find("IndexName=\xC8" + std::string(31, 'x') + "\r\n"), std::string::npos);
  EXPECT_NE(ReadFileBytes(catalogue_ / "zluty" / "INDEX.IDX").find("Category=Films\r\n"),
            std::string::npos);

  // Deleting removes the disk's whole folder.
  ASSERT_EQ(Cli("delete zluty").status, 0);
  EXPECT_FALSE(fs::exists(catalogue_ / "zluty"));
  const CliRun run = Cli("list");
  EXPECT_EQ(run.out.find("Films"), std::string::npos);
  // Only the renamed cd1 is left, on one line.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
}

}  // namespace
}  // namespace varnolis
