// show DISK PATH: one catalogued file: its record, its stored text and its e-mail list.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/u_CatalogueBrowse.h"
#include "catalogue/u_DiskList.h"
#include "cli/catalogue_cli.h"
#include "cli/cli.h"
#include "platform/CatalogPath.h"
#include "platform/TextCodec.h"
#include "storage/u_DateTime.h"
#include "storage/u_IndexCodec.h"

namespace varnolis::cli {

namespace {

// The catalogue paths PATH may stand for: the catalogue form itself when it holds a
// backslash; else the path below the disk's root as ls prints it, and, for a path that begins
// with '/', the original path of the file as well.
std::vector<std::string> CandidatePaths(const std::string& root, const std::string& path) {
  if (path.find('\\') != std::string::npos) return {platform::Utf8To1250(path)};
  std::vector<std::string> candidates;
  if (path.front() == '/') candidates.push_back(platform::EncodeCatalogPath(path));
  std::string below = platform::EncodeCatalogPath(path);
  while (!below.empty() && below.front() == '\\') below.erase(0, 1);
  candidates.push_back(IncludeBackslash(root) + below);
  return candidates;
}

int RunShow(Context& context, const std::vector<std::string>& args) {
  const std::vector<std::string> operands = Operands("show", args, 2, 2, "DISK PATH");
  const std::string& path = operands[1];
  if (path.empty()) throw UsageError{"show needs a PATH, not \"\""};
  OpenedCatalogue catalogue;
  OpenCatalogue(context, catalogue);
  const TIndexInfo& disk = catalogue.disks.At(ResolveDisk(catalogue, operands[0]));
  const std::vector<std::string> wanted = CandidatePaths(disk.RootDir, path);
  const std::string folder = FolderOf(disk.IndexFilePath);
  std::string out;
  try {
    CataloguedFile file;
    if (FindCataloguedFile(disk, wanted, file)) {
      const DocumentRecord& r = file.Record;
      const char flag = r.StoredText ? '1' : '0';
      out = "path\t" + ForPerson(r.Path) + "\nsize\t" + std::to_string(r.Size) + "\ndate\t" +
            TDateTime::FromDos(r.DosTime).Format() + "\ncontent\t" + ForPerson({&flag, 1}) + "\n";
      // The image file holds either a thumbnail (JPEG) or a ';'-framed e-mail list.
      const std::string payload = StoredImageOf(disk, file.Document);
      const bool mails = IsEmailList(payload);
      out += "emails\t" + (mails ? ForPerson(payload) : std::string()) + "\n";
      if (!payload.empty() && !mails)
        out += "thumbnail\t" + std::to_string(payload.size()) + " bytes\n";
      // The stored text on one line: line breaks and tabs written as \n and \t.
      out += "text\t" + OnOneLine(StoredTextOf(disk, file.Document)) + "\n";
    }
  } catch (const std::exception&) {
    throw std::runtime_error("the index of disk " + operands[0] + " in " + folder +
                             " is damaged (update or delete the disk)");
  }
  if (out.empty()) throw UsageError{"no file " + path + " on disk " + operands[0]};
  std::fwrite(out.data(), 1, out.size(), stdout);
  return kExitOk;
}

}  // namespace

VARNOLIS_CLI_COMMAND(
    {"show", "DISK PATH", "one catalogued file: record, stored text and e-mail list",
     "No options. PATH is the file as ls prints it (below the disk's root, archive members\n"
     "as pack.zip*/a.txt), its original full path, or the catalogue form with backslashes.\n"
     "Prints path, size, date, content flag (1: contents indexed), e-mails and the stored\n"
     "text on one line (line breaks as \\n, tabs as \\t, a backslash as \\\\).\n"
     "\n"
     "examples:\n"
     "  varnolis-cli show Documents letters/2023/invoice.txt\n"
     "  varnolis-cli show Documents /home/ann/docs/letters/2023/invoice.txt\n"
     "  varnolis-cli show Documents 'pack.zip*/readme.txt'\n",
     &RunShow});

}  // namespace varnolis::cli
