// varnolis-cdda: the audio CD work of varnolis-cli in a process of its own, so that the
// command line starts without libcdio and libcurl (and what libcurl loads) and pays for them
// only when it catalogues a disc. Output on standard output, one item a line; a failure's
// message on standard error.
//   varnolis-cdda drives               the drives that hold an audio disc
//   varnolis-cdda id SOURCE            the disc id of the disc in SOURCE (8 hex digits)
//   varnolis-cdda disc SOURCE PARENT   makes the track folder below PARENT: prints the folder,
//                                      the disc id and the disc's size in KiB
//   varnolis-cdda lookup SOURCE        looks the disc up with the CDDB settings of the store
//                                      (the first entry of several); prints every line sent
//                                      and received, as they were
// SOURCE is a drive (/dev/sr0) or a disc image's cue sheet. Exit status: 0 done, 1 failed,
// 2 wrong arguments, 3 looked up but not found.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "audiocd/u_AudioCdAccess.h"
#include "audiocd/u_Cddb.h"

namespace {

using namespace varnolis;
using namespace varnolis::audiocd;

int Lookup(const std::string& source) {
  const TCdToc toc = ReadCdToc(source);
  std::vector<std::string> lines;
  const auto choose = [](const std::vector<TCddbMatch>& matches) {
    std::fprintf(stderr, "varnolis-cdda: %zu entries match; the first is taken: %s\n",
                 matches.size(), matches.front().Line.c_str());
    return 0;
  };
  const TCddbResult result =
      TCddbClient(CddbSettingsFromStore()).Lookup(toc, choose, [&](const std::string& line) {
        lines.push_back(line);
      });
  if (result.Status == TCddbStatus::kError) {
    std::fprintf(stderr, "varnolis-cdda: CDDB: %s\n", result.Message.c_str());
    return 1;
  }
  if (result.Status != TCddbStatus::kFound || TAudioCdRecord(lines).DiscTitle().empty()) return 3;
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    TLocalAudioCdAccess access;
    if (args.size() == 1 && args[0] == "drives") {
      for (const std::string& drive : access.Drives()) std::printf("%s\n", drive.c_str());
      return 0;
    }
    if (args.size() == 2 && args[0] == "id") {
      std::printf("%s\n", access.DiscId(args[1]).c_str());
      return 0;
    }
    if (args.size() == 3 && args[0] == "disc") {
      const TAudioCdDisc disc = access.ReadDisc(args[1], args[2]);
      std::printf("%s\n%s\n%d\n", disc.TrackFolder.c_str(), disc.DiscId.c_str(), disc.SizeKb);
      return 0;
    }
    if (args.size() == 2 && args[0] == "lookup") return Lookup(args[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: varnolis-cdda drives | id SOURCE | disc SOURCE PARENT | lookup SOURCE\n");
  return 2;
}
