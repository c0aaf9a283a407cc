// compare DISK [DIR]: the files of a folder that were added, changed or deleted since the disk
// was catalogued. Exits like diff: 0 equal, 1 different, 2 trouble.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/catalogue_cli.h"
#include "cli/cli.h"
#include "compare/u_Compare.h"
#include "platform/CatalogPath.h"
#include "platform/ProgramHome.h"
#include "storage/u_DateTime.h"
#include "storage/u_IndexCodec.h"

namespace varnolis::cli {

namespace {

// Each row becomes one line: kind, path in Linux form, size and date, with "-" when the DOS time
// gives a null date. fwrite writes the bytes ForPerson produced without format interpretation.
void PrintRows(const char* kind, const std::vector<TCompareRow>& rows) {
  for (const TCompareRow& row : rows) {
    const TDateTime time = TDateTime::FromDos(row.DosTime);
    const std::string line =
        std::string(kind) + '\t' + ForPerson(platform::CatalogToLinuxPath(row.Path)) + '\t' +
        std::to_string(row.Size) + '\t' + (time.IsNull() ? std::string("-") : time.Format()) + '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
}

int RunCompare(Context& context, const std::vector<std::string>& args) {
  const ParsedArguments parsed = ParseArguments(
      "compare", args,
      {{"--added", false}, {"--changed", false}, {"--deleted", false}, {"--summary", false}});
  if (parsed.operands.empty() || parsed.operands.size() > 2)
    throw UsageError{
        "usage: varnolis-cli compare [--added] [--changed] [--deleted] [--summary] DISK [DIR]"};
  // kinds starts at 1 and is multiplied by each flag's constant. Still being 1 afterwards means no
  // kind flag was given, and then every kind is asked for.
  int kinds = 1;
  if (parsed.Has("--added")) kinds *= kCompareAdded;
  if (parsed.Has("--changed")) kinds *= kCompareChanged;
  if (parsed.Has("--deleted")) kinds *= kCompareDeleted;
  if (kinds == 1) kinds = kCompareAllKinds;

  OpenedCatalogue catalogue;
  OpenCatalogue(context, catalogue);
  const TIndexInfo& disk = catalogue.disks.At(ResolveDisk(catalogue, parsed.operands[0]));
  std::string folder;
  if (parsed.operands.size() > 1) {
    folder = parsed.operands[1];
  } else {
    // Where the medium is now: the root on the present volume of the same medium.
    folder = PresentDiskFolder(catalogue.disks, disk);
  }
  // A network server or share ("//server[/share]") is found through the mount table.
  const bool remote =
      folder.size() > 2 && (folder[0] == '/' || folder[0] == '\\') && folder[1] == folder[0];
  struct stat st {};
  // A local folder must exist and be a directory. When DIR was left to PresentDiskFolder, the
  // message adds a hint to name it.
  if (!remote && (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
    throw UsageError{"no folder " + (folder.empty() ? std::string("\"\"") : folder) +
                     " to compare with disk " + parsed.operands[0] +
                     (parsed.operands.size() > 1 ? "" : " (name the folder: compare DISK DIR)")};

  TCompareResult result;
  try {
    // The file set of folder is compared against the index records of disk, limited to kinds; the
    // rows and counts land in result.
    CompareDisk(disk, folder, kinds, catalogue.home, result);
  } catch (const FileError& e) {
    throw UsageError{e.what()};
  }
  PrintRows("added", result.Added);
  PrintRows("changed", result.Changed);
  PrintRows("deleted", result.Deleted);
  // The summary goes to standard error so that standard output holds only the rows.
  if (parsed.Has("--summary"))
    std::fprintf(stderr,
                 "compared %lld files of %s with %lld records of the index: %zu added, %zu "
                 "changed, %zu deleted\n",
                 static_cast<long long>(result.DiskFiles), folder.c_str(),
                 static_cast<long long>(result.IndexRecords), result.Added.size(),
                 result.Changed.size(), result.Deleted.size());
  // result.Equal() decides the status: 0 when nothing differs, otherwise 1, even when only some
  // kinds were asked for.
  return result.Equal() ? kExitOk : kExitFailure;
}

}  // namespace

VARNOLIS_CLI_COMMAND(
    {"compare", "[--added] [--changed] [--deleted] [--summary] DISK [DIR]",
     "list the files of DIR added, changed or deleted since DISK was catalogued",
     "  --added    report files on the disk that the index lacks\n"
     "  --changed  report files whose date or size differs from the index\n"
     "  --deleted  report files of the index that the disk lacks\n"
     "  --summary  say on standard error how many files and records were compared\n"
     "Without any of the first three all kinds are reported. DIR defaults to where the disk's\n"
     "root is found now (its medium mounted anywhere); //SERVER compares each of the server's\n"
     "mounted shares with the index folder of its name. One line per file, tab-separated:\n"
     "added|changed|deleted, path, size in bytes, date (the disk's values for added and\n"
     "changed files, the index's for deleted ones). Files of 0 bytes, the disk's excluded\n"
     "paths and archive members are left out; names are compared ignoring case.\n"
     "Exit status as diff: 0 no difference, 1 differences, 2 trouble.\n"
     "\n"
     "examples:\n"
     "  varnolis-cli compare Music\n"
     "  varnolis-cli compare --deleted Backup /media/ann/BACKUP\n",
     &RunCompare});

}  // namespace varnolis::cli
