// show DISK PATH: one catalogued file: its record, its stored text and its e-mail list.
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/u_DiskList.h"
#include "cli/catalogue_cli.h"
#include "cli/cli.h"
#include "platform/CatalogPath.h"
#include "platform/ProgramHome.h"
#include "platform/TextCodec.h"
#include "storage/u_ContentIndexer.h"
#include "storage/u_DateTime.h"
#include "storage/u_ImageFinder.h"
#include "storage/u_IndexCodec.h"
#include "storage/u_SimpleIndexer.h"

namespace varnolis::cli {

namespace {

int RunShow(Context& context, const std::vector<std::string>& args) {
  if (args.size() != 2) throw UsageError{"show needs DISK and PATH"};
  OpenedCatalogue catalogue;
  OpenCatalogue(context, catalogue);
  const TIndexInfo& disk = catalogue.disks.At(ResolveDisk(catalogue.disks, args[0]));
  // PATH is the Linux path of the file, or its catalogue form (with backslashes).
  const std::string wanted = args[1].find('\\') != std::string::npos
                                 ? platform::Utf8To1250(args[1])
                                 : platform::EncodeCatalogPath(args[1]);
  const std::string folder = FolderOf(disk.IndexFilePath);
  TSimpleIndexer documents;
  documents.SetFile(folder + "DOC_PLX.IDX", 3);
  documents.Load();
  // Records are numbered without gaps; the header count bounds the search.
  for (int32_t doc = 0; doc < (1 << 24); ++doc) {
    const std::string record = documents.GetRecord(doc);
    if (record.empty()) break;
    const size_t star = record.rfind('*');
    if (star == std::string::npos || record.size() < star + 14) continue;
    if (record.compare(0, star, wanted) != 0) continue;
    const uint32_t dos = static_cast<uint32_t>(Code6ToInt(record.substr(star + 1, 6)));
    const uint32_t size = static_cast<uint32_t>(Code6ToInt(record.substr(star + 7, 6)));
    const char flag = record[star + 13];
    std::printf("path\t%s\nsize\t%u\ndate\t%s\ncontent\t%c\n",
                platform::Cp1250ToUtf8(record.substr(0, star)).c_str(), size,
                TDateTime::FromDos(dos).Format().c_str(), flag);
    TContentIndexer contents;
    contents.SetFile(folder + "IDX_CON.IDX", 4);
    const std::string text = contents.GetContent(doc);
    TImageFinder images;
    images.SetFile(folder + "IDX_IMG.IDX", 4);
    const std::string payload = images.GetImage(doc);
    // The image file holds either a thumbnail (JPEG) or a ';'-framed e-mail list.
    const bool mails = !payload.empty() && payload.front() == ';';
    std::printf("emails\t%s\n", mails ? platform::Cp1250ToUtf8(payload).c_str() : "");
    if (!payload.empty() && !mails) std::printf("thumbnail\t%zu bytes\n", payload.size());
    std::printf("text\n%s\n", platform::Cp1250ToUtf8(text).c_str());
    return kExitOk;
  }
  throw UsageError{"no file " + args[1] + " on disk " + args[0]};
}

}  // namespace

VARNOLIS_CLI_COMMAND({"show", "DISK PATH",
                      "one catalogued file: record, stored text and e-mail list", &RunShow});

}  // namespace varnolis::cli
