// The walk of a root on its own: the folders and files it hands out, and its look-ahead.
#include "indexer/u_DiskWalk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;

// Everything a walk handed out: the folders (below the root, "" for the root) in the order
// taken, and each folder's files as name -> name_only.
struct Walked {
  std::vector<std::string> folders;
  std::map<std::string, std::map<std::string, bool>> files;
};

void WriteFile(const fs::path& file) {
  fs::create_directories(file.parent_path());
  test::WriteFileBytes(file, "text");
}

Walked WalkAll(const std::string& root, bool recurse) {
  std::atomic<bool> stop{false};
  struct stat st {};
  EXPECT_EQ(::stat(root.c_str(), &st), 0);
  TDiskWalk walk(root, st.st_dev, recurse, stop);
  Walked out;
  while (walk.NextFolder()) {
    const TWalkFolder& folder = walk.Folder();
    const std::string below = folder.real_dir.substr(root.size() + 1);
    out.folders.push_back(below);
    for (const TWalkFile& file : folder.files) out.files[below][file.name] = file.name_only;
  }
  EXPECT_FALSE(walk.Error());
  return out;
}

TEST(DiskWalk, FoldersDepthFirstFilesOnlyAndNoLinkedFolders) {
  test::TempDir tmp;
  const std::string root = tmp.file("root");
  const std::string outside = tmp.file("outside.txt");
  test::WriteFileBytes(outside, "elsewhere");
  for (const char* file : {"one.txt", "sub/two.txt", "sub/deep/three.txt", "sub/deep/four.txt"})
    WriteFile(fs::path(root) / file);
  fs::create_directories(root + "/empty");
  fs::create_directory_symlink(root + "/sub", root + "/sublink");  // never walked
  fs::create_symlink(root + "/sub/two.txt", root + "/inside.lnk");
  fs::create_symlink(outside, root + "/outside.lnk");
  fs::create_symlink(root + "/missing", root + "/dangling.lnk");
  ASSERT_EQ(::mkfifo((root + "/pipe").c_str(), 0600), 0);

  const Walked all = WalkAll(root, true);
  // Folders without files are not handed out; a folder comes before its sub-folders.
  EXPECT_EQ(all.folders, (std::vector<std::string>{"", "sub/", "sub/deep/"}));
  EXPECT_EQ(all.files.at(""), (std::map<std::string, bool>{
                                  {"one.txt", false},
                                  {"inside.lnk", false},  // a link to a file below the root
                                  {"outside.lnk", true},  // by its name only
                              }));
  EXPECT_EQ(all.files.at("sub/deep/"),
            (std::map<std::string, bool>{{"three.txt", false}, {"four.txt", false}}));

  const Walked flat = WalkAll(root, false);
  EXPECT_EQ(flat.folders, std::vector<std::string>{""});
}

TEST(DiskWalk, LookAheadShowsTheFilesTheWalkHandsOutNext) {
  test::TempDir tmp;
  const std::string root = tmp.file("root");
  for (int folder = 0; folder < 4; ++folder)
    for (int file = 0; file < 3; ++file)
      WriteFile(fs::path(root) / ("d" + std::to_string(folder)) /
                ("f" + std::to_string(folder) + std::to_string(file)));
  std::atomic<bool> stop{false};
  struct stat st {};
  ASSERT_EQ(::stat(root.c_str(), &st), 0);
  TDiskWalk walk(root, st.st_dev, true, stop);
  ASSERT_TRUE(walk.NextFolder());
  walk.SetCurrentFile(1);  // the second file of the first folder is being added

  // The following folders join the look-ahead once their files are known.
  constexpr size_t kCount = 7;
  std::vector<std::string> ahead;
  for (int attempt = 0; attempt < 1000 && ahead.size() < kCount; ++attempt) {
    ahead.clear();
    walk.ForEachUpcomingFile(kCount, [&](const TWalkFolder&, const TWalkFile& file) {
      ahead.push_back(file.name);
      return true;
    });
    if (ahead.size() < kCount) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A visitor that has had enough ends the look-ahead.
  int visits = 0;
  walk.ForEachUpcomingFile(kCount,
                           [&](const TWalkFolder&, const TWalkFile&) { return ++visits < 2; });
  EXPECT_EQ(visits, 2);

  std::vector<std::string> order;
  for (size_t i = 2; i < walk.Folder().files.size(); ++i)
    order.push_back(walk.Folder().files[i].name);
  while (walk.NextFolder())
    for (const TWalkFile& file : walk.Folder().files) order.push_back(file.name);
  ASSERT_EQ(order.size(), 10u);
  order.resize(kCount);
  EXPECT_EQ(ahead, order);
}

}  // namespace
}  // namespace varnolis
