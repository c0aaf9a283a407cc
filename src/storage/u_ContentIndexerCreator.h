// Writer of the content file IDX_CON.IDX and its block table IDX_CON.IDY: the cleaned
// description texts of documents, in blocks of up to 100 texts, each block compressed.
//
// IDX_CON.IDX: a 6-byte header (0x04 "0000" 0x01), then the blocks one after the other. A
// block before compression holds, per text, 0x04, the document number (4 bytes), 0x03,
// 0x02, the cleaned text, 0x01, and ends with one more 0x04.
// IDX_CON.IDY: 8-byte entries (document number, offset): (0, 6) first, one per block (its
// first document, its offset), and one closing entry (268435455, end of IDX_CON.IDX).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnolis {

// The text as the content file stores it: every byte outside the kept set (ASCII letters,
// digits, most punctuation, CR, LF and the code page 1250 letters the format keeps) becomes a
// space, CR becomes LF, and runs of spaces and empty lines shrink in the format's fixed
// number of passes (so very long runs stay partly in the text).
std::string CleanContentText(std::string_view text);

class TContentIndexerCreator {
 public:
  // Names the data file (the companion is derived from it). `width` is not used: document
  // numbers in this file are always 4 bytes.
  void SetFile(const std::string& path, int width);
  // Keeps a text for document `doc` until the next save; an empty text adds nothing.
  void AddContent(int32_t doc, std::string_view text);
  // Appends the kept texts as blocks, replacing the companion's closing entry with the new
  // block entries and a new closing entry; creates both files on the first call that has
  // texts. Does nothing without texts. Throws FileError; the files are then restored to
  // what they held before and the texts are kept for the next save.
  void Save();

  // Texts kept since the last save.
  int32_t PendingCount() const { return static_cast<int32_t>(pending_.size()); }

 private:
  std::string path_;                                      // IDX_CON.IDX
  int width_ = 4;                                         // given by the caller, not used
  std::vector<std::pair<int32_t, std::string>> pending_;  // (document, cleaned text) in order
};

}  // namespace varnolis
