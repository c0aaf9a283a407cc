/*
 * Opens the catalogue of the program home, turns a DISK argument into a position in the disk list,
 * and prepares Windows-1250 index text for the terminal. OpenCatalogue fills the fields in order:
 * the home first, then the catalogue folder and read-only state derived from it, then the extra
 * folders, and last the disk list, loaded from all of them.
 */
#include "cli/catalogue_cli.h"

#include <cstdio>

#include "platform/ProgramHome.h"
#include "platform/Settings.h"
#include "platform/TextCodec.h"
#include "search/u_SearchRun.h"

namespace varnolis::cli {

namespace {

// The additional index folders of the settings (disabled ones end in '-' and are left to
// DiskList::Load to skip), without the catalogue folder itself.
std::vector<std::string> ExtraFolders(const std::string& catalogue_folder) {
  std::vector<std::string> folders = StoredExtraCatalogueFolders();
  // Removes every entry equal to the catalogue folder, compared as plain text.
  std::erase(folders, catalogue_folder);
  return folders;
}

}  // namespace

void OpenCatalogue(const Context& context, OpenedCatalogue& out) {
  out.home = platform::LocateProgramHome(context.home);
  out.catalogue_folder = platform::CatalogueFolderPath(out.home);
  out.read_only = platform::IsReadOnlyHome(out.home);
  out.extra = ExtraFolders(out.catalogue_folder);
  const VolumeSource volumes = PlatformVolumeSource();
  out.disks.Load(out.catalogue_folder, out.extra, &volumes);
}

void NoteEmptyCatalogue(const OpenedCatalogue& catalogue) {
  if (catalogue.disks.Size() == 0)
    std::fprintf(stderr, "varnolis-cli: no disks catalogued in %s\n", catalogue.home.c_str());
}

// A unique IndexName wins over folder names, and a unique folder name over an IndexName several
// disks share. Ambiguity is reported only when neither is unique. Names are compared in
// Windows-1250, folder names in UTF-8 as given.
size_t ResolveDisk(const OpenedCatalogue& catalogue, const std::string& argument) {
  const DiskList& disks = catalogue.disks;
  if (disks.Size() == 0)
    throw UsageError{"unknown disk " + argument + ": no disks catalogued in " + catalogue.home};
  const std::vector<size_t> by_name = disks.FindDisksByName(platform::Utf8To1250(argument));
  if (by_name.size() == 1) return by_name.front();
  const std::vector<size_t> by_folder = disks.FindDisksByFolderName(argument);
  if (by_folder.size() == 1) return by_folder.front();
  if (by_name.size() > 1)
    throw UsageError{"several disks are named " + argument +
                     "; name one by its index folder (see list)"};
  if (by_folder.size() > 1)
    throw UsageError{"several catalogue folders hold an index folder " + argument};
  throw UsageError{"unknown disk " + argument};
}

std::string ForPerson(std::string_view cp1250) {
  std::string text = platform::Cp1250ToUtf8(cp1250);
  // Every byte of a multi-byte UTF-8 character is 0x80 or above, so only ASCII control characters
  // are replaced.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

std::string OnOneLine(std::string_view cp1250) {
  std::string text;
  for (char c : platform::Cp1250ToUtf8(cp1250)) {
    // Because a backslash is doubled, "a\tb" and a literal "a\\tb" stay distinct: the tab becomes
    // the two characters \t, while the backslash becomes \\. A carriage return becomes '?'.
    if (c == '\n')
      text += "\\n";
    else if (c == '\t')
      text += "\\t";
    else if (c == '\\')
      text += "\\\\";
    else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      text += '?';
    else
      text += c;
  }
  return text;
}

std::vector<std::string> Operands(const char* command, const std::vector<std::string>& args,
                                  size_t min, size_t max, const char* usage) {
  // With no accepted options, any word of two or more characters that begins with '-' before "--"
  // throws.
  std::vector<std::string> operands = ParseArguments(command, args, {}).operands;
  if (operands.size() < min || operands.size() > max)
    throw UsageError{std::string("usage: varnolis-cli ") + command + " " + usage};
  return operands;
}

}  // namespace varnolis::cli
