// export-index DISK|CATEGORY --size small|medium|large -o FILE: the index of a disk, or of
// every disk of a category, as a ZIP package; import FILE: every disk of a package into new
// folders of the catalogue.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/catalogue_cli.h"
#include "cli/cli.h"
#include "cli/run_progress.h"
#include "packages/u_IndexPackage.h"
#include "platform/TextCodec.h"

namespace varnolis::cli {

namespace {

// Any value other than the three names is refused as bad input.
TPackageSize SizeOption(const std::string& value) {
  if (value == "small") return TPackageSize::Small;
  if (value == "medium") return TPackageSize::Medium;
  if (value == "large") return TPackageSize::Large;
  throw UsageError{"--size takes small, medium or large, not " + value};
}

int RunExportIndex(Context& context, const std::vector<std::string>& args) {
  const ParsedArguments parsed =
      ParseArguments("export-index", args, {{"--size", true}, {"-o", true}});
  // Exactly one operand, and both --size and -o, are required.
  if (parsed.operands.size() != 1 || !parsed.Has("--size") || !parsed.Has("-o"))
    throw UsageError{
        "usage: varnolis-cli export-index DISK|CATEGORY --size small|medium|large -o FILE"};
  TPackageSize size = TPackageSize::Small;
  std::string output;
  // A repeated option overwrites the earlier value. Each --size value is checked as it comes, so a
  // bad one fails even when a good one follows.
  for (const auto& [name, value] : parsed.options) {
    if (name == "--size") size = SizeOption(value);
    if (name == "-o") output = value;
  }
  // An explicitly empty -o value is refused.
  if (output.empty()) throw UsageError{"-o needs a file name"};

  OpenedCatalogue catalogue;
  OpenCatalogue(context, catalogue);
  const std::string& what = parsed.operands[0];
  std::vector<TIndexInfo> disks;
  // A disk's name first; otherwise every disk of the category of that name.
  const std::string name = platform::Utf8To1250(what);
  // A match by disk name or folder name picks one disk through ResolveDisk. Otherwise every disk
  // whose Category equals the name exactly is taken.
  if (!catalogue.disks.FindDisksByName(name).empty() ||
      !catalogue.disks.FindDisksByFolderName(what).empty()) {
    disks.push_back(catalogue.disks.At(ResolveDisk(catalogue, what)));
  } else {
    for (size_t i = 0; i < catalogue.disks.Size(); ++i)
      if (catalogue.disks.At(i).Category == name) disks.push_back(catalogue.disks.At(i));
  }
  if (disks.empty()) throw UsageError{"no disk or category named " + what};
  try {
    ExportDiskIndexes(disks, size, output);
  } catch (const PackageError& e) {
    std::fprintf(stderr, "varnolis-cli: %s\n", e.what());
    return kExitFailure;
  }
  for (const TIndexInfo& disk : disks)
    std::printf("%s\t%s\n", ForPerson(disk.IndexName).c_str(), disk.IndexFolder().c_str());
  return kExitOk;
}

int RunImport(Context& context, const std::vector<std::string>& args) {
  const std::vector<std::string> operands = Operands("import", args, 1, 1, "FILE");
  // ImportPackage writes into home.catalogue, so the home must be writable.
  const Home home = OpenWritableHome(context.home);
  std::vector<std::string> folders;
  try {
    folders = ImportPackage(operands[0], home.catalogue);
  } catch (const PackageError& e) {
    // A package error is bad input (exit 2), as the help text states.
    throw UsageError{e.what()};
  }
  // The catalogue is opened after the import so that the new disks are in it.
  OpenedCatalogue catalogue;
  OpenCatalogue(context, catalogue);
  for (const std::string& folder : folders) {
    // An imported folder that the catalogue does not hold is printed with "?" as its name.
    const int disk = catalogue.disks.FindDiskByFolder(folder);
    const std::string name =
        disk < 0 ? std::string("?") : ForPerson(catalogue.disks.At(disk).IndexName);
    std::printf("%s\t%s\n", name.c_str(), folder.c_str());
  }
  return kExitOk;
}

}  // namespace

// Both commands of this file register during static initialisation; each help text is what
// "COMMAND --help" prints.
VARNOLIS_CLI_COMMAND({"export-index", "DISK|CATEGORY --size small|medium|large -o FILE",
                      "write the index of a disk or of a category's disks as a ZIP package",
                      "  --size small   what a search needs: header, word list, document list,\n"
                      "                 postings\n"
                      "  --size medium  small + the stored texts of files\n"
                      "  --size large   medium + the thumbnails\n"
                      "  -o FILE        the package to write (replaced when it exists)\n"
                      "DISK is tried first; a name no disk has takes every disk of that\n"
                      "category. Prints each exported disk and its index folder.\n"
                      "\n"
                      "examples:\n"
                      "  varnolis-cli export-index Music --size small -o music.zip\n"
                      "  varnolis-cli export-index Family --size large -o family.zip\n",
                      &RunExportIndex});

VARNOLIS_CLI_COMMAND({"import", "FILE",
                      "add every disk of an index package to the catalogue, in new folders",
                      "No options. Each disk goes into a new folder named as in the package,\n"
                      "with _ appended while that name is taken; the catalogue's disks are\n"
                      "never overwritten. A package that is no ZIP archive, holds no disk or\n"
                      "holds a member with an absolute or .. path is refused (exit 2) and\n"
                      "nothing is imported. Prints each imported disk and its new folder.\n"
                      "\n"
                      "examples:\n"
                      "  varnolis-cli import music.zip\n",
                      &RunImport});

}  // namespace varnolis::cli
