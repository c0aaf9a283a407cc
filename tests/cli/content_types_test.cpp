// Every content type end to end: one folder with a file of each type the handlers know is
// catalogued by varnolis-cli as a user runs it (with the converter libraries from bin/DLL),
// then searched through varnolis-cli and read back with the index readers: content words,
// name words, stored descriptions and thumbnails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "indexer/file_builders.h"
#include "platform/CatalogPath.h"
#include "storage/u_ContentIndexer.h"
#include "storage/u_ImageFinder.h"
#include "support/test_support.h"

extern char** environ;

namespace varnolis {
namespace {

namespace fs = std::filesystem;
using test::Fixture;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

struct CliResult {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs bin/varnolis-cli with `args` (no shell) and the environment of this process with the
// values of `env` replacing or adding variables; `scratch` holds its standard error.
CliResult RunCli(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const fs::path& scratch) {
  const std::string program = VARNOLIS_BINARY_DIR "/bin/varnolis-cli";
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (!env.contains(entry.substr(0, entry.find('=')))) env_text.push_back(entry);
  }
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  CliResult result;
  int out_pipe[2];
  if (pipe(out_pipe) != 0) return result;
  const std::string err_file = (scratch / "cli-stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out_pipe[1]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  if (spawned == 0) {
    char buffer[65536];
    for (ssize_t n; (n = read(out_pipe[0], buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      result.out.append(buffer, static_cast<size_t>(n));
    }
  }
  close(out_pipe[0]);
  if (spawned != 0) return result;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.err = ReadFileBytes(err_file);
  return result;
}

// Width and height of a JPEG, {0, 0} when TurboJPEG cannot decode all of it.
std::pair<int, int> DecodedSize(const std::string& jpeg) {
  tjhandle h = tjInitDecompress();
  const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  std::pair<int, int> size{0, 0};
  if (tjDecompressHeader3(h, bytes, jpeg.size(), &width, &height, &subsamp, &colorspace) == 0 &&
      width > 0 && height > 0) {
    std::vector<unsigned char> rgb(size_t(width) * height * 3);
    if (tjDecompress2(h, bytes, jpeg.size(), rgb.data(), width, 0, height, TJPF_RGB, 0) == 0)
      size = {width, height};
  }
  tjDestroy(h);
  return size;
}

// A catalogued tree and the readers of its index folder.
class Catalogue {
 public:
  Catalogue(const std::string& tree, const std::string& folder) : tree_(tree), folder_(folder) {
    contents_.SetFile(folder + "IDX_CON.IDX", 4);
    images_.SetFile(folder + "IDX_IMG.IDX", 4);
  }
  // Document number of a file below the tree ('/'-separated), -1 when it has no record.
  int32_t Document(const std::string& name) {
    return test::DocumentOf(folder_, platform::EncodeCatalogPath(tree_ + "/" + name));
  }
  std::string Description(int32_t doc) { return contents_.GetContent(doc); }
  std::string Image(int32_t doc) { return images_.GetImage(doc); }

 private:
  std::string tree_;          // the catalogued folder
  std::string folder_;        // its index folder
  TContentIndexer contents_;  // IDX_CON
  TImageFinder images_;       // IDX_IMG
};

// The index folder named by the last field of add's summary line.
std::string AddedFolder(const std::string& out) {
  std::string line = out.substr(0, out.find('\n'));
  return line.substr(line.rfind('\t') + 1);
}

// True when the search output lists the file `name` (its name column).
bool Lists(const std::string& out, const std::string& name) {
  return out.find("\n" + name + "\t") != std::string::npos;
}

class ContentTypesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test target does not build the program it runs.
    ASSERT_TRUE(fs::exists(VARNOLIS_BINARY_DIR "/bin/varnolis-cli"))
        << "build the varnolis-cli target first";
    home_ = (tmp_.path() / "home").string();
    env_ = {{"XDG_CONFIG_HOME", (tmp_.path() / "config").string()},
            {"LC_ALL", ""},
            {"LC_MESSAGES", ""},
            {"LANG", "C.UTF-8"}};
  }
  CliResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", home_});
    return RunCli(args, env_, tmp_.path());
  }

  TempDir tmp_;
  std::string home_;                        // the program home of the runs
  std::map<std::string, std::string> env_;  // environment given to varnolis-cli
};

// A type the user added to the indexed-type list in the window is indexed by the command line
// too: both start their runs from the stored list.
TEST_F(ContentTypesTest, StoredTypeListReachesTheCommandLine) {
  const fs::path store = tmp_.path() / "config/Zarv/Varnolis.conf";
  fs::create_directories(store.parent_path());
  WriteFileBytes(store.string(),
                 "[General]\nFILE_TYPES_COUNT=1\nFILE_TYPE_0=.XYZ (Survey notes)\n"
                 "FILE_TYPE_0_USE=1\n");
  const std::string tree = (tmp_.path() / "disk").string();
  fs::create_directories(tree);
  WriteFileBytes(tree + "/notes.xyz", "the kestrel nests above the harbour\n");
  const CliResult added = Cli({"add", tree, "--name", "Notes", "--depth", "full"});
  ASSERT_EQ(added.status, 0) << added.out << added.err;
  const CliResult found = Cli({"search", "-SS", "C", "kestrel"});
  EXPECT_TRUE(Lists(found.out, "notes.xyz")) << found.out << found.err;
}

TEST_F(ContentTypesTest, EveryTypeIsFoundDescribedAndPictured) {
  const std::string tree = (tmp_.path() / "disk").string();
  fs::create_directories(tree + "/VIDEO_TS");
  const auto copy = [&](const std::string& fixture, const std::string& name) {
    fs::copy_file(Fixture(fixture), fs::path(tree) / name);
  };
  for (const char* name : {"sample.pdf", "word.doc", "sheet.xls", "slides.ppt", "sample.hlp"})
    copy(std::string("converters/") + name, name);
  for (const char* name : {"VIDEO_TS.IFO", "VTS_01_0.IFO"})
    copy(std::string("converters/dvd/VIDEO_TS/") + name, std::string("VIDEO_TS/") + name);
  for (const char* name : {"sample.rtf", "version32.exe", "version64.exe"})
    copy(std::string("handlers/") + name, name);
  for (const auto& entry : fs::directory_iterator(Fixture("audio")))
    if (entry.path().extension() != ".sh")
      fs::copy_file(entry.path(), fs::path(tree) / entry.path().filename());
  for (const auto& entry : fs::directory_iterator(Fixture("images")))
    fs::copy_file(entry.path(), fs::path(tree) / entry.path().filename());
  WriteFileBytes(tree + "/page.html",
                 "<html><head><title>Harbour</title></head><body>\r\n"
                 "<p>The lighthouse&nbsp;keeper &amp; fish&amp;chips &lt;b&gt;bold&lt;/b&gt;"
                 " <a href=\"hiddenlink.html\">harbourmaster</a></p>\r\n</body></html>\r\n");
  WriteFileBytes(tree + "/debris.mod", test::MakeMod("Space Debris"));
  WriteFileBytes(tree + "/reality.s3m", test::MakeS3m("Second Reality"));
  WriteFileBytes(tree + "/blue.vqf", test::MakeVqf(1, 10, 22, 2500));
  WriteFileBytes(tree + "/rain.wma",
                 test::MakeWma({u"Evening Rain", u"Jiri Trnka", u"Copy", u"Live recording"}));

  // Windows Media files are no built-in type: the user names the types, pictures join them.
  const CliResult added =
      Cli({"add", tree, "--name", "Everything", "--depth", "full", "--images", "--ext",
           ".pdf;.doc;.xls;.ppt;.hlp;.ifo;.rtf;.exe;.html;.mod;.s3m;.mp3;.wav;"
           ".ape;.ogg;.mpc;.vqf;.wma;"});
  ASSERT_EQ(added.status, 0) << added.out << added.err;
  const std::string folder = AddedFolder(added.out);
  ASSERT_TRUE(fs::exists(folder + "INDEX.IDX")) << added.out;
  Catalogue catalogue(tree, folder);

  struct Row {
    const char* file;         // below the tree
    const char* content;      // a content word that must find it, nullptr: none
    const char* name_word;    // a word of its name
    const char* description;  // a part of its description, nullptr: no description
    bool thumbnail;           // whether IDX_IMG holds a picture of it
  };
  const Row rows[] = {
      {"sample.pdf", "cathedral", "sample", "Title: Tintagel Survey\n", false},
      {"word.doc", "Wordmarker", "word", "Wordmarker", false},
      {"sheet.xls", "Excelmarker", "sheet", "Excelmarker", false},
      {"slides.ppt", "Pptmarker", "slides", "Pptmarker", false},
      {"sample.hlp", "helpfileword", "sample", "Varnolis Sample Help", false},
      {"VIDEO_TS/VIDEO_TS.IFO", "German", "VIDEO", "DVD Video", false},
      {"VIDEO_TS/VTS_01_0.IFO", "German", "VTS", "title set 1", false},
      {"sample.rtf", "Ostrava", "sample", "Ostrava", false},
      {"version32.exe", "pefixture", "version32", "Version: 1.2.3\n", false},
      {"version64.exe", "pefixture", "version64", "Version: 1.2.3\n", false},
      {"page.html", "lighthouse", "page", "lighthouse", false},
      {"debris.mod", "Debris", "debris", "Space Debris", false},
      {"reality.s3m", "Reality", "reality", "Second Reality", false},
      {"song.mp3", "Novakova", "song", "Author: Jana Novakova\n", false},
      {"untagged.mp3", "untagged", "untagged", "[notag]", false},
      {"tone.wav", nullptr, "tone", "Sample Rate: 8000 hz\n", false},
      {"sample.ape", "Horakova", "sample", " hz\n", false},
      {"tune.ogg", "Dvorak", "tune", " kbit", false},
      {"track.mpc", "Zeman", "track", " kbit\n", false},
      {"blue.vqf", "Kralova", "blue", " kbit\n", false},
      {"rain.wma", "Trnka", "rain", "Jiri Trnka\nEvening Rain\n", false},
      {"picture.bmp", nullptr, "picture", nullptr, true},
      {"picture.gif", nullptr, "picture", nullptr, true},
      {"picture.jpg", nullptr, "picture", nullptr, true},
      {"picture.png", nullptr, "picture", nullptr, true},
      {"picture.ppm", nullptr, "picture", nullptr, true},
      {"picture.tga", nullptr, "picture", nullptr, true},
      {"picture.tiff", nullptr, "picture", nullptr, true},
  };
  std::map<std::string, CliResult> searches;  // by sources and word
  const auto search = [&](const std::string& sources, const std::string& word) {
    const std::string key = sources + " " + word;
    if (!searches.contains(key)) searches[key] = Cli({"search", "-SS", sources, word});
    return searches[key];
  };
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(tree)) files += entry.is_regular_file();
  EXPECT_EQ(files, std::size(rows));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string name = fs::path(row.file).filename().string();
    if (row.content != nullptr) {
      const CliResult found = search("C", row.content);
      EXPECT_EQ(found.status, 0) << found.err;
      EXPECT_TRUE(Lists(found.out, name)) << row.content << "\n" << found.out;
    }
    const CliResult by_name = search("F", row.name_word);
    EXPECT_EQ(by_name.status, 0) << by_name.err;
    EXPECT_TRUE(Lists(by_name.out, name)) << row.name_word << "\n" << by_name.out;

    const int32_t doc = catalogue.Document(row.file);
    ASSERT_GE(doc, 0);
    const std::string description = catalogue.Description(doc);
    if (row.description == nullptr)
      EXPECT_EQ(description, "");
    else
      EXPECT_NE(description.find(row.description), std::string::npos) << description;

    const std::string image = catalogue.Image(doc);
    const bool jpeg = image.size() > 2 && image.compare(0, 2, "\xFF\xD8") == 0;
    EXPECT_EQ(jpeg, row.thumbnail);
    if (row.thumbnail) {
      const auto [width, height] = DecodedSize(image);
      EXPECT_GT(width, 0);
      EXPECT_GT(height, 0);
      EXPECT_LE(width, 100);  // the default box
      EXPECT_LE(height, 100);
    }
  }
  // Entities are replaced before the tags go, so escaped tags vanish; tag insides give nothing.
  for (const char* word : {"keeper", "chips", "harbourmaster"})
    EXPECT_TRUE(Lists(search("C", word).out, "page.html")) << word;
  for (const char* word : {"nbsp", "amp", "hiddenlink"})
    EXPECT_FALSE(Lists(search("C", word).out, "page.html")) << word;
  // The converters left nothing behind in TEMP.
  for (const auto& entry : fs::recursive_directory_iterator(home_ + "/TEMP"))
    EXPECT_TRUE(!entry.is_regular_file() || entry.path().extension() == ".lock") << entry.path();
}

// The column `column` (0: the name) of the result line of the file `name`, "" when not listed.
std::string ResultColumn(const std::string& out, const std::string& name, size_t column) {
  const size_t at = out.find("\n" + name + "\t");
  if (at == std::string::npos) return {};
  std::string line = out.substr(at + 1, out.find('\n', at + 1) - at - 1);
  for (size_t i = 0; i < column && line.find('\t') != std::string::npos; ++i)
    line.erase(0, line.find('\t') + 1);
  return line.substr(0, line.find('\t'));
}

// The first content search a user of Linux tries: GPL over a documentation tree finds the
// copyright files without extension and the man pages inside gzip files, not the programs.
TEST_F(ContentTypesTest, LinuxTextFilesAndManPagesAreFoundByContent) {
  const std::string tree = (tmp_.path() / "doc").string();
  fs::create_directories(tree + "/pkg");
  WriteFileBytes(tree + "/pkg/copyright", "Files: *\nLicense: GPL-2+\n");
  const std::string man = ".TH LS 1\n.SH COPYRIGHT\nGNU GPL version 3 or later.\n" +
                          std::string(4000, ' ') + "\n.SH SEE ALSO\n";
  WriteFileBytes(tree + "/pkg/ls.1.gz", test::GzipBytes(man));
  WriteFileBytes(tree + "/pkg/helper", std::string("\x7F"
                                                   "ELF\x02\x01\x01\0 GPL \0",
                                                   14));
  const CliResult added = Cli({"add", tree, "--name", "doc", "--depth", "full"});
  ASSERT_EQ(added.status, 0) << added.out << added.err;
  const CliResult found = Cli({"search", "-SS", "C", "GPL"});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_TRUE(Lists(found.out, "copyright")) << found.out;
  EXPECT_TRUE(Lists(found.out, "ls.1")) << found.out;
  EXPECT_FALSE(Lists(found.out, "helper")) << found.out;
  EXPECT_TRUE(Lists(Cli({"search", "-SS", "F", "helper"}).out, "helper"));

  // Where man pages are not read, the page keeps the size the gzip trailer states.
  const CliResult names = Cli({"add", tree, "--name", "names", "--depth", "simple"});
  ASSERT_EQ(names.status, 0) << names.out << names.err;
  const CliResult by_name = Cli({"search", "--disk", "names", "-SS", "F", "ls"});
  EXPECT_EQ(ResultColumn(by_name.out, "ls.1", 2), std::to_string(man.size())) << by_name.out;
}

// The office converter gets the code page of the user's language: with a Czech locale the
// Czech letters of the document reach the index; otherwise it writes Windows-1252, which has
// no "ě", so "úpěl" is cut into pieces and not found.
TEST_F(ContentTypesTest, OfficeCodePageFollowsTheLocale) {
  struct Case {
    const char* lang;
    const char* disk;
    bool found;
  };
  for (const Case& c : {Case{"cs_CZ.UTF-8", "czech", true}, Case{"C.UTF-8", "plain", false}}) {
    SCOPED_TRACE(c.lang);
    env_["LANG"] = c.lang;
    const std::string tree = (tmp_.path() / c.disk).string();
    fs::create_directories(tree);
    fs::copy_file(Fixture("converters/word.doc"), tree + "/word.doc");
    const CliResult added = Cli({"add", tree, "--name", c.disk, "--depth", "full"});
    ASSERT_EQ(added.status, 0) << added.out << added.err;
    const CliResult found = Cli({"search", "--disk", c.disk, "-SS", "C", "úpěl"});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(Lists(found.out, "word.doc"), c.found) << found.out;
    EXPECT_TRUE(Lists(Cli({"search", "--disk", c.disk, "-SS", "C", "Wordmarker"}).out, "word.doc"));
  }
}

}  // namespace
}  // namespace varnolis
