// show DISK PATH: one catalogued file: its record, its stored text and its e-mail list.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/u_DiskList.h"
#include "cli/catalogue_cli.h"
#include "cli/cli.h"
#include "platform/CatalogPath.h"
#include "platform/TextCodec.h"
#include "storage/u_ContentIndexer.h"
#include "storage/u_DateTime.h"
#include "storage/u_DocumentRecord.h"
#include "storage/u_ImageFinder.h"
#include "storage/u_IndexCodec.h"
#include "storage/u_SimpleIndexer.h"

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
    TSimpleIndexer documents;
    documents.SetFile(folder + "DOC_PLX.IDX", 3);
    documents.Load();
    // Records are numbered without gaps; the header count bounds the search.
    for (int32_t doc = 0; doc < (1 << 24); ++doc) {
      const std::string record = documents.GetRecord(doc);
      if (record.empty()) break;
      // The tail is read after the record's last '*'; bytes after a whole tail are ignored.
      const size_t star = record.rfind('*');
      DocumentRecordView fields;
      if (star == std::string::npos || record.size() < star + kDocumentRecordTail ||
          !fields.Parse(std::string_view(record).substr(0, star + kDocumentRecordTail)))
        continue;
      bool match = false;
      for (const std::string& w : wanted) match = match || fields.Path() == w;
      if (!match) continue;
      const char flag = fields.Flag();
      out = "path\t" + ForPerson(fields.Path()) + "\nsize\t" + std::to_string(fields.Size()) +
            "\ndate\t" + TDateTime::FromDos(fields.DosTime()).Format() + "\ncontent\t" +
            ForPerson({&flag, 1}) + "\n";
      TImageFinder images;
      images.SetFile(folder + "IDX_IMG.IDX", 4);
      const std::string payload = images.GetImage(doc);
      // The image file holds either a thumbnail (JPEG) or a ';'-framed e-mail list.
      const bool mails = !payload.empty() && payload.front() == ';';
      out += "emails\t" + (mails ? ForPerson(payload) : std::string()) + "\n";
      if (!payload.empty() && !mails)
        out += "thumbnail\t" + std::to_string(payload.size()) + " bytes\n";
      TContentIndexer contents;
      contents.SetFile(folder + "IDX_CON.IDX", 4);
      // The stored text on one line: line breaks and tabs written as \n and \t.
      out += "text\t" + OnOneLine(contents.GetContent(doc)) + "\n";
      break;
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
