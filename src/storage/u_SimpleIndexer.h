// TSimpleIndexer reads the document list of one disk (DOC_PLX.IDX, written by
// TSimpleIndexerCreator): it returns the record text of a document number, reading only the
// block of about 100 records that holds it (while lookups move forward through the file, a
// read also takes the blocks after it, so a long result list costs few reads), and finds a
// readme-like member stored inside an archive document.
//
// Every number and offset of the files is untrusted: damaged files give empty results.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/u_IndexCodec.h"

namespace varnolis {

class TSimpleIndexer {
 public:
  // Sets the path of DOC_PLX.IDX and the byte width of document numbers (clamped to 2..4);
  // forgets the block table and any loaded block.
  void SetFile(const std::string& path, int width);
  // After SetFile: Load takes the data file and its companion from `held` (bytes that
  // outlive this reader's use) instead of the files at the path.
  void HoldBytes(const TIndexBytes& held);
  // Reads the block table from DOC_PLX.IDY; the table stays empty when either file is
  // missing or the companion is shorter than one entry. Forgets any loaded block and closes
  // the block reader's cached file, so a replaced index is read afresh. Throws FileError when
  // either file is damaged (not a regular file) or cannot be read.
  void Load();
  // The record text of document `doc` (path, "*", date and size codes, flag), or "" when the
  // document is not in the file. Throws FileError when DOC_PLX.IDX cannot be read.
  std::string GetRecord(int32_t doc);
  // The number of an archive member of document `doc` that holds a description text
  // (readme.txt, <archive name>.txt, file_id.diz, ...; its flag is "1"), searched among the
  // records of the next 300 documents; -1 when there is none or anything fails.
  int32_t FindDescriptionFile(int32_t doc);

  // Entries of the block table (for tests and diagnostics).
  size_t BlockCount() const { return table_.size(); }

 private:
  struct Entry {
    int32_t doc;      // first document number of the block
    uint32_t offset;  // offset of that document's record in DOC_PLX.IDX
  };

  // Makes the block holding `doc` the loaded one. False when no block holds it (the loaded
  // block then stays as it was).
  bool LoadBlockOf(int32_t doc);
  // Forgets the loaded block and the bytes read.
  void ForgetBlocks();
  // Makes table block `k` the loaded one, from the bytes already read when they hold it,
  // otherwise by reading it (and, while lookups move forward, the blocks after it).
  void UseBlock(size_t k);
  // 1-based position of the 0x03 byte of `doc`'s record in the loaded block, or 0. Scans
  // the block only as far as needed and remembers the record ends it passed.
  size_t FindRecordEnd(int32_t doc);

  std::string path_;          // DOC_PLX.IDX
  TIndexFile file_;           // DOC_PLX.IDX held open from Load on
  TIndexBytes held_;          // the files\' bytes, when HoldBytes gave them
  int width_ = 3;             // byte width of document numbers in records
  std::vector<Entry> table_;  // block table from DOC_PLX.IDY, in file order
  bool table_sorted_ = true;  // both fields of table_ never decrease (binary search allowed)
  std::string span_;          // bytes of blocks span_first_..span_last_ read in one go
  int64_t span_first_ = -1;   // table_ index of the first block in span_, -1 when none
  int64_t span_last_ = -1;    // table_ index of the last block in span_
  int64_t span_begin_ = 0;    // file offset of span_[0]
  int64_t read_ahead_ = 1;    // blocks per read; doubles while lookups move forward
  std::string_view block_;    // the loaded block (two bytes before its first record on)
  // (document number, 0-based index of the 0x03) of the record ends of block_ before
  // scanned_, in block order.
  std::vector<std::pair<uint32_t, uint32_t>> ends_;
  bool ends_ordered_ = true;  // the numbers in ends_ never go down
  size_t scanned_ = 0;        // block_ bytes before this were searched for record ends
  int64_t block_index_ = -1;  // table_ index of the loaded block, -1 when none
};

}  // namespace varnolis
