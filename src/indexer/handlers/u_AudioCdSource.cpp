/*
 * Keeps the one process-wide audio CD source behind a mutex. A reader gets its own shared_ptr
 * copy, so a source replaced in the middle of a run stays alive until every holder lets go of it.
 */
#include "indexer/handlers/u_AudioCdSource.h"

#include <mutex>
#include <utility>

namespace varnolis {

namespace {

std::mutex source_mutex;                               // guards current_source
std::shared_ptr<const TAudioCdSource> current_source;  // the installed source, or nullptr

}  // namespace

void SetAudioCdSource(std::shared_ptr<const TAudioCdSource> source) {
  std::lock_guard<std::mutex> lock(source_mutex);
  current_source = std::move(source);
}

std::shared_ptr<const TAudioCdSource> CurrentAudioCdSource() {
  std::lock_guard<std::mutex> lock(source_mutex);
  return current_source;
}

}  // namespace varnolis
