// add ROOT [options]: catalogues a folder as a new disk with the options of the disk index
// options dialog and its defaults.
#include <dirent.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/run_progress.h"
#include "indexer/u_IndexOptions.h"
#include "indexer/u_indexerCreator.h"
#include "platform/Drives.h"
#include "platform/TextCodec.h"

namespace varnolis::cli {

namespace {

const std::string& Value(const std::vector<std::string>& args, size_t& i) {
  if (i + 1 >= args.size()) throw UsageError{"option " + args[i] + " needs a value"};
  return args[++i];
}

// Whether a disk name has anything a folder name can keep: a letter or a digit.
bool HasLetterOrDigit(const std::string& name) {
  for (unsigned char c : name)
    if (std::isalnum(c) || c >= 0x80) return true;
  return false;
}

// The default disk name: the volume label, followed by the folder below the volume when the
// root is not the volume itself; without a label, the root itself.
std::string DefaultName(const std::string& root) {
  const platform::TVolumeInfo volume = platform::VolumeInfo(platform::VolumeOf(root));
  if (volume.VolumeLabel.empty()) return root;
  const std::string below = platform::PathBelowVolume(root);
  return below.empty() || below == "/" ? volume.VolumeLabel : volume.VolumeLabel + " " + below;
}

int RunAdd(Context& context, const std::vector<std::string>& args) {
  TIndexOptions options;
  bool store_info_off = false;
  std::string name, category, ext_list;
  bool name_given = false, category_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--name") {
      name = Value(args, i);
      name_given = true;
    } else if (a == "--category") {
      category = Value(args, i);
      category_given = true;
    } else if (a == "--description") {
      options.Description = Value(args, i);
    } else if (a == "--depth") {
      const std::string& v = Value(args, i);
      static const char* const kDepths[] = {"names", "simple", "small", "medium", "full"};
      int found = -1;
      for (int d = 0; d < 5; ++d)
        if (v == kDepths[d]) found = d;
      if (found < 0) throw UsageError{"unknown depth " + v + " (names|simple|small|medium|full)"};
      ApplyDepth(options, static_cast<TIndexDepth>(found));
    } else if (a == "--types") {
      const std::string& v = Value(args, i);
      if (v == "all")
        options.FileTypes = TFileTypeChoice::kAll;
      else if (v == "text")
        options.FileTypes = TFileTypeChoice::kText;
      else if (v == "selected")
        options.FileTypes = TFileTypeChoice::kSelected;
      else
        throw UsageError{"unknown file types " + v + " (all|text|selected)"};
    } else if (a == "--ext") {
      ext_list = Value(args, i);
      options.FileTypes = TFileTypeChoice::kSelected;
    } else if (a == "--min-word") {
      options.MinWord = Value(args, i);
    } else if (a == "--max-word") {
      options.MaxWord = Value(args, i);
    } else if (a == "--max-words") {
      options.MaxWords = Value(args, i);
    } else if (a == "--no-store-info") {
      store_info_off = true;
    } else if (a == "--no-compress") {
      options.CompressIndexes = false;
    } else if (a == "--images") {
      options.AddImages = true;
    } else if (a == "--exclude") {
      std::string path = Value(args, i);
      std::error_code ec;
      const bool folder = std::filesystem::is_directory(path, ec);
      if (folder && (path.empty() || path.back() != '/')) path.push_back('/');
      options.Exclusions.push_back(path);
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      throw UsageError{"unknown option " + a};
    } else if (options.Root.empty()) {
      options.Root = a;
    } else {
      throw UsageError{"more than one ROOT given: " + a};
    }
  }
  if (options.Root.empty()) throw UsageError{"add needs a ROOT folder"};
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::absolute(options.Root, ec);
  if (ec || !std::filesystem::is_directory(root, ec))
    throw UsageError{"root " + options.Root + " does not exist or is no folder"};
  if (DIR* probe = opendir(root.c_str())) {
    closedir(probe);
  } else {
    throw UsageError{"root " + options.Root + " cannot be read"};
  }
  options.Root = root.lexically_normal().string();
  if (options.Root.size() > 1 && options.Root.back() == '/') options.Root.pop_back();
  if (store_info_off) options.StoreFileInfo = false;
  if (!ext_list.empty()) CheckExtensions(options.FileTypeList, ext_list);

  options.IndexName = name_given ? name : DefaultName(options.Root);
  if (name_given && !HasLetterOrDigit(name))
    throw UsageError{"disk name \"" + name + "\" has no letter or digit"};
  options.Category = category_given ? category : platform::MediumType(options.Root);

  // The dialog corrects values out of range; a script is told instead.
  struct Range {
    const std::string* value;
    const char* option;
    long long low, high;
  };
  for (const Range& r : {Range{&options.MaxWords, "--max-words", 1, 10000000},
                         Range{&options.MinWord, "--min-word", 3, 10},
                         Range{&options.MaxWord, "--max-word", 5, 30}}) {
    const std::string& v = *r.value;
    const bool digits =
        !v.empty() && v.size() <= 9 && v.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoll(v) < r.low || std::stoll(v) > r.high)
      throw UsageError{std::string(r.option) + " must be a number from " + std::to_string(r.low) +
                       " to " + std::to_string(r.high) + ", not \"" + v + "\""};
  }
  std::string message, extensions;
  if (!ValidateOptions(options, message, extensions)) throw UsageError{message};

  const Home home = OpenWritableHome(context.home);
  for (const TIndexInfo& disk : CheckDuplicates(home.catalogue, options.Root))
    std::fprintf(stderr, "varnolis-cli: a disk with the same parameters is catalogued: %s\n",
                 platform::Cp1250ToUtf8(DuplicateLine(disk)).c_str());

  TIndexerCreator driver;
  std::string folder;
  const bool stopped = RunWithProgress(driver, [&] {
    StartIndexing(driver, options, extensions, home.home, home.temp, home.catalogue, &folder);
  });
  const TIndexerProgress p = driver.Progress();
  if (!driver.StopReason().empty())
    std::fprintf(stderr, "varnolis-cli: %s\n", driver.StopReason().c_str());
  else if (stopped)
    std::fprintf(stderr, "varnolis-cli: stopped; the index keeps the files found so far\n");
  std::printf("%s\t%d files\t%d indexed\t%s\n", options.IndexName.c_str(), p.TotalFiles,
              p.FilesCount, folder.c_str());
  return kExitOk;
}

}  // namespace

VARNOLIS_CLI_COMMAND({"add",
                      "ROOT [--name N] [--category C] [--description D] "
                      "[--depth names|simple|small|medium|full] [--types all|text|selected] "
                      "[--ext \".a;.b;\"] [--min-word N] [--max-word N] [--max-words N] "
                      "[--no-store-info] [--no-compress] [--images] [--exclude PATH]...",
                      "catalogue a folder as a new disk; Ctrl+C stops and saves", &RunAdd});

}  // namespace varnolis::cli
