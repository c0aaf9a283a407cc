// Running an indexing job from the command line: the driver works on a worker thread while
// the calling thread shows its progress (one refreshed line on a terminal, plain lines
// otherwise) and turns Ctrl+C into a stop that saves what was found.
#pragma once

#include <functional>
#include <string>

#include "indexer/u_indexerCreator.h"

namespace varnolis::cli {

// Runs `job` (which runs `driver`) on a worker thread, showing progress on standard error
// until it ends. Exceptions of the job are rethrown here. Returns true when the run was
// stopped early (Ctrl+C or the document limit).
bool RunWithProgress(TIndexerCreator& driver, const std::function<void()>& job);

// The program home and its folders for a command that changes the catalogue. Throws
// std::runtime_error when the catalogue is read-only (the command then fails, exit 1).
struct Home {
  std::string home;       // the program home
  std::string catalogue;  // home/INDEX/
  std::string temp;       // this process's TEMP folder
};
Home OpenWritableHome(const std::string& explicit_home);

}  // namespace varnolis::cli
