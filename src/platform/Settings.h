// The settings store: named text values, persistent per user. It is the file of
// QSettings("Zarv", "Varnolis"), which on Linux is the INI file
// $XDG_CONFIG_HOME/Zarv/Varnolis.conf (~/.config/Zarv/Varnolis.conf), read and written here
// without Qt in exactly QSettings' format, so builds that use QSettings share it. The file is
// parsed once and read again only when it changed; a write merges with the file's current
// contents under QSettings' lock file and replaces the file atomically. Values are text: flags
// "1"/"0", numbers in decimal, paths and free texts as they are, all in UTF-8. An absent or
// empty value means "not set". Values are never deleted; a shortened numbered list is ended by
// writing the empty text. Safe to call from any thread.
#pragma once

#include "platform/SettingKeys.h"

#include <string>

namespace varnolis::platform {

// The stored value of `key`, or its documented default (SettingDefault) when it is not set or
// cannot be read. Never fails.
std::string ReadSetting(const std::string& key);
// The stored value of `key`, or `fallback` when it is not set or cannot be read. With an
// empty fallback this is the raw store: "" means "not set". Never fails.
std::string ReadSetting(const std::string& key, const std::string& fallback);
// Stores `value` under `key` and writes the store to disk. False when that fails (the file
// is then unchanged and the value not stored); never throws.
bool WriteSetting(const std::string& key, const std::string& value);

// Groups many writes into one write of the store file. Each write of the store ends in an
// fsync (about 20 ms on a disk), so a routine that saves dozens of values opens a batch: while
// one is open (in any thread), WriteSetting only records the value and checks that the store
// is writable, and the file is written once when the outermost batch ends. Batches nest.
class SettingsBatch {
 public:
  SettingsBatch();
  // Commits when Commit was not called.
  ~SettingsBatch();
  SettingsBatch(const SettingsBatch&) = delete;
  SettingsBatch& operator=(const SettingsBatch&) = delete;
  // Ends this batch; for the outermost one writes the store. False when that write failed or
  // a WriteSetting of the batch was refused (an inner batch returns true). Later calls return
  // the first result.
  bool Commit();

 private:
  bool committed_ = false;  // Commit has run
  bool result_ = true;      // what Commit returned
};

// The stored value as an integer, or `fallback` when it is not set or not a whole decimal
// number (blanks around it allowed).
int ReadSettingInt(const std::string& key, int fallback);
// Stores the integer as decimal text; false when that fails.
bool WriteSettingInt(const std::string& key, int value);

}  // namespace varnolis::platform
