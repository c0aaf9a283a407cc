// TSimpleIndexerCreator writes the document list of one disk: DOC_PLX.IDX holds one record per
// catalogued file (0x04, record text, 0x03, document number, 0x01) after a 14-byte header with
// the document count; DOC_PLX.IDY is a table of 8-byte (document number, offset) entries, one
// for every 100th document of a save plus a closing entry per save.
//
// Records are encoded as they are added, into one buffer that each Save appends with a single
// write, so a save costs one pass over the new records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnolis {

// The 14-byte header of DOC_PLX.IDX for `count` records.
std::string DocumentListHeader(int64_t count);

class TSimpleIndexerCreator {
 public:
  // Sets the path of DOC_PLX.IDX and the byte width of document numbers in records (clamped
  // to 2..4; the indexing driver uses 3). Call once, before the first AddDocument.
  void SetFile(const std::string& path, int width);
  // Queues one record and returns its document number (Total() + PendingCount() before the
  // call). The bytes 0x01, 0x03 and 0x04, which would break the record framing, are stored
  // as '?'.
  int32_t AddDocument(std::string_view record_text);
  // Appends the pending records to both files (creating them when nothing was written yet),
  // rewrites the header count and adds a closing companion entry. Throws FileError; both
  // files are then cut back to what they held and the records stay pending for a later save.
  void Save();
  // Documents written by earlier saves of this writer.
  int32_t Total() const { return total_; }
  // Documents added since the last save.
  int32_t PendingCount() const { return pending_count_; }

 private:
  std::string path_;                  // DOC_PLX.IDX
  int width_ = 3;                     // byte width of document numbers in records
  int32_t total_ = 0;                 // documents written by earlier saves
  std::string pending_;               // encoded records added since the last save
  int32_t pending_count_ = 0;         // records in pending_
  std::vector<size_t> block_starts_;  // offset in pending_ of every 100th pending record
};

}  // namespace varnolis
