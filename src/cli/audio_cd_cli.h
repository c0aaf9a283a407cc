// Audio CDs for varnolis-cli: the drive and CDDB side of an audio-CD disk
// (indexer/u_AudioCdDisk.h) through the varnolis-cdda program beside varnolis-cli, so that the
// command line itself loads neither libcdio nor libcurl.
#pragma once

#include <string>
#include <vector>

#include "indexer/u_AudioCdDisk.h"

namespace varnolis::cli {

class TCddaProgramAccess : public TAudioCdAccess {
 public:
  // `confirm_cddb`: an entry found in CDDB is taken as confirmed (--cddb); without it nothing
  // is looked up.
  explicit TCddaProgramAccess(bool confirm_cddb);

  std::vector<std::string> Drives() override;
  std::string DiscId(const std::string& source) override;
  TAudioCdDisc ReadDisc(const std::string& source, const std::string& parent) override;
  // Installs the titles of the entry found (first of several) for the run; "" when --cddb
  // was not given, nothing was found, or the lookup failed (said on standard error).
  std::string LookupConfirmed(const std::string& source) override;

 private:
  bool confirm_cddb_;    // --cddb
  std::string program_;  // varnolis-cdda beside this program
};

}  // namespace varnolis::cli
