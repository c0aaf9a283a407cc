// varnolis-cli list: one line per catalogued disk.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "cli/catalogue_cli.h"
#include "platform/CatalogPath.h"

namespace varnolis::cli {
namespace {

// A root in catalogue form without its trailing separators ("\" stays).
std::string WithoutTrailingBackslash(std::string root) {
  while (root.size() > 1 && root.back() == '\\') root.pop_back();
  return root;
}

// Tab-separated: name, category, medium type, files, indexed files, total KB, created, index
// folder. A heading line comes first on a terminal (or with --heading), never in a pipe.
int RunList(Context& context, const std::vector<std::string>& args) {
  const ParsedArguments parsed =
      ParseArguments("list", args, {{"--heading", false}, {"--root", true}});
  // Any operand is refused; only the two options are accepted.
  if (!parsed.operands.empty())
    throw UsageError{"list takes no DISK or other words, not " + parsed.operands.front()};
  std::string root;  // catalogue form of --root, without trailing separators
  // Each --root replaces the one before, so the last one wins.
  for (const auto& [option, value] : parsed.options) {
    if (option != "--root") continue;
    if (value.empty()) throw UsageError{"--root needs a folder"};
    std::error_code ec;
    std::string absolute = std::filesystem::absolute(value, ec).lexically_normal().string();
    while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
    // The path is put into catalogue form so it can be compared with disk.RootDir. Both sides lose
    // trailing backslashes, so "X\" and "X" match.
    root = WithoutTrailingBackslash(platform::EncodeCatalogPath(absolute));
  }
  OpenedCatalogue catalogue;
  OpenCatalogue(context, catalogue);
  NoteEmptyCatalogue(catalogue);
  // The heading is printed when asked for or when standard output is a terminal, so a pipe gets
  // data lines only.
  if (parsed.Has("--heading") || isatty(STDOUT_FILENO)) {
    std::printf("name\tcategory\tmedium type\tfiles\tindexed\tKB\tcreated\tindex folder\n");
  }
  for (size_t i = 0; i < catalogue.disks.Size(); ++i) {
    const TIndexInfo& disk = catalogue.disks.At(i);
    // The comparison is an exact, case-sensitive string match; without --root, root is empty and
    // every disk is listed.
    if (!root.empty() && WithoutTrailingBackslash(disk.RootDir) != root) continue;
    // Counts and size are printed as stored, and a null creation date leaves its field empty while
    // keeping all eight columns.
    const std::string line =
        ForPerson(disk.IndexName) + '\t' + ForPerson(disk.Category) + '\t' +
        ForPerson(disk.MediumType) + '\t' + std::to_string(disk.TotalFilesCount) + '\t' +
        std::to_string(disk.FilesCount) + '\t' + std::to_string(disk.TotalFileSize) + '\t' +
        (disk.CreateDate.IsNull() ? std::string() : disk.CreateDate.Format()) + '\t' +
        ForPerson(FolderOf(disk.IndexFilePath)) + '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return kExitOk;
}

}  // namespace
}  // namespace varnolis::cli

VARNOLIS_CLI_COMMAND(
    {"list", "[--heading] [--root FOLDER]",
     "one line per disk: name, category, medium type, files, indexed files, total KB, "
     "created, index folder (tab-separated)",
     "options:\n"
     "  --heading       print the heading line also when the output is not a terminal\n"
     "  --root FOLDER   only the disks catalogued from exactly this folder (full path)\n"
     "\n"
     "\"files\" counts every file found on the disk, archive members included; \"indexed\"\n"
     "counts the files whose contents were read into the index (the others are found by\n"
     "name only). The heading line is printed on a terminal, not into a pipe.\n"
     "\n"
     "examples:\n"
     "  varnolis-cli list\n"
     "  varnolis-cli list --root /usr/share/doc | cut -f1\n",
     &varnolis::cli::RunList});
