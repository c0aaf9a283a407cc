// varnolis-cli ls: the folders and files of one directory of a catalogued disk.
#include <cstdio>

#include "catalogue/u_CatalogueBrowse.h"
#include "cli/catalogue_cli.h"
#include "platform/CatalogPath.h"
#include "platform/TextCodec.h"
#include "storage/u_DateTime.h"
#include "storage/u_IndexCodec.h"

namespace varnolis::cli {
namespace {

// The directory path of PATH below the disk's root: separators in catalogue form, no leading
// separator, one trailing backslash.
std::string DirectoryPath(const std::string& root, const std::string& path_utf8) {
  // The UTF-8 PATH is turned into CP1250 and catalogue separators. Leading and trailing
  // backslashes are stripped, so "/2019/summer/" and "2019/summer" give the same result.
  std::string below = platform::LinuxToCatalogPath(platform::Utf8To1250(path_utf8));
  while (!below.empty() && below.front() == '\\') below.erase(0, 1);
  while (!below.empty() && below.back() == '\\') below.pop_back();
  // An empty PATH gives the root as stored. Otherwise the result is the root with a backslash, the
  // path, and one trailing backslash: root "R" and "2019/summer" give "R\2019\summer\".
  return below.empty() ? root : IncludeBackslash(root) + below + '\\';
}

void Print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// Sub-folders first, each with a trailing '/'; then files: name, size in bytes and date,
// tab-separated.
int RunLs(Context& context, const std::vector<std::string>& args) {
  const std::vector<std::string> operands = Operands("ls", args, 1, 2, "DISK [PATH]");
  OpenedCatalogue catalogue;
  OpenCatalogue(context, catalogue);
  const TIndexInfo& disk = catalogue.disks.At(ResolveDisk(catalogue, operands[0]));
  const std::string directory = DirectoryPath(disk.RootDir, operands.size() > 1 ? operands[1] : "");
  // The result can only be empty when the disk's root itself is empty.
  if (directory.empty()) throw UsageError{"disk " + operands[0] + " has no root folder"};

  const FolderContents listing = ListFolder(disk, directory);
  // An empty listing counts as an error only for a given PATH, since a missing folder and an empty
  // one look alike. An empty root prints nothing and exits 0.
  if (operands.size() > 1 && listing.Folders.empty() && listing.Files.empty())
    throw UsageError{"no folder " + operands[1] + " on disk " + operands[0]};

  for (const FolderEntry& folder : listing.Folders) Print(ForPerson(folder.Name) + "/\n");
  for (const FileEntry& file : listing.Files) {
    // Paths shorter than the directory are skipped so that substr never starts past the end. The
    // rest are printed with the directory prefix cut off.
    if (file.Path.size() < directory.size()) continue;
    const std::string_view name = std::string_view(file.Path).substr(directory.size());
    const TDateTime time = TDateTime::FromDos(file.DosTime);
    Print(ForPerson(name) + '\t' + std::to_string(file.Size) + '\t' +
          (time.IsNull() ? std::string("-") : time.Format()) + '\n');
  }
  return kExitOk;
}

}  // namespace
}  // namespace varnolis::cli

VARNOLIS_CLI_COMMAND({"ls", "DISK [PATH]",
                      "sub-folders of PATH (below the disk's root) with a trailing /, then its "
                      "files with size in bytes and date",
                      "No options. PATH is a folder below the disk's root as ls prints it\n"
                      "(case-sensitive); an archive is a folder named with a trailing *.\n"
                      "Control characters in names print as ?.\n"
                      "\n"
                      "examples:\n"
                      "  varnolis-cli ls PHOTOS\n"
                      "  varnolis-cli ls PHOTOS 2019/summer\n"
                      "  varnolis-cli ls PHOTOS 'pack.zip*'\n",
                      &varnolis::cli::RunLs});
