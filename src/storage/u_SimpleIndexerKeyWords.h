// TSimpleIndexerKeyWords reads the word list of one disk (KW_PLX.IDX with its section table
// KW_PLX.IDY, written by TWordListCreator): exact and prefix lookups, substring lookups and
// the keyword picker's word list. A lookup reads only the section of the word's first byte
// (ignoring case: the section of its small letter and the capital's after it) and keeps it
// while later lookups need the same sections.
//
// Every offset of the files is untrusted: a damaged table or file gives no matches.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/u_IndexCodec.h"

namespace varnolis {

class TSimpleIndexerKeyWords {
 public:
  // Sets the path of KW_PLX.IDX and the byte width of word numbers (clamped to 2..4);
  // forgets the section table and the loaded section.
  void SetFile(const std::string& path, int width);
  // After SetFile: Load takes the data file and its companion from `held` (bytes that
  // outlive this reader's use) instead of the files at the path.
  void HoldBytes(const TIndexBytes& held);
  // Reads the section table from KW_PLX.IDY; the table stays empty when KW_PLX.IDX does not
  // exist. Forgets the loaded section and closes the block reader's cached file, so a
  // replaced index is read afresh. Throws FileError when either file is damaged (not a
  // regular file) or cannot be read.
  void Load();
  // The number of the next index word at or after 1-based `position` in the loaded section
  // that equals `word` (or, with `prefix`, begins with it); -1 when there is none. A '?' in
  // the word matches any byte; without `case_sensitive` ASCII letters match either case.
  // `position` is set to where the word was found (0 when not): pass |position| + 1 to get
  // the next match. Throws FileError when KW_PLX.IDX cannot be read.
  int32_t FindWord(int64_t& position, std::string_view word, bool case_sensitive, bool prefix);
  // The number of the next index word that contains `text`, scanning the sections upwards
  // from the byte `section_byte` (the search starts with position 1 and byte 48, '0');
  // `position` and `section_byte` are set to where it was found: continue with
  // |position| + 1 and the same byte. -1 when no further word contains the text.
  int32_t FindContaining(int64_t& position, std::string_view text, int& section_byte,
                         bool case_sensitive);
  // Appends to `list` up to `maximum` index words that begin with `prefix` ignoring ASCII
  // case, skipping words the list already holds (compared ignoring letter case).
  void ListWords(std::string_view prefix, int maximum, std::vector<std::string>& list);

  // Lines of the loaded section table (for tests and diagnostics).
  size_t SectionLineCount() const { return lines_.size(); }

 private:
  static std::array<int, 256> NoLines() {
    std::array<int, 256> none;
    none.fill(-1);
    return none;
  }

  struct Line {
    unsigned char byte;  // first byte of the line: the section's byte, ' ' for the closing line
    bool has_byte;       // false for an empty line
    int64_t offset;      // offset in KW_PLX.IDX, -1 when the line holds no valid number
  };

  // Index of the first line of section byte `c` (never the closing line), -1 when none.
  int FirstLine(unsigned char c) const { return first_line_[c]; }
  // Makes the `span` sections from table line `line` on the loaded bytes: from two bytes
  // before the line's offset (so every record follows 0x01 0x04) up to the offset `span`
  // lines further. False, with nothing loaded, when the table has no such lines. With
  // `read_all`, a read takes every section of the file at once (for scans over all of them).
  bool UseSections(int line, int span, bool read_all = false);
  // Reads the bytes of all sections, from the lowest offset of the table to the highest.
  void ReadAllSections();
  // Forgets the bytes read and the loaded sections.
  void ForgetBytes();
  // The sections of a word's first byte: its own, or ignoring case those of its small letter
  // and the next line. False, with nothing loaded, when the byte has no section.
  bool UseSectionsOf(unsigned char first, bool case_sensitive);

  std::string path_;                             // KW_PLX.IDX
  TIndexFile file_;                              // KW_PLX.IDX held open from Load on
  TIndexBytes held_;                             // the files\' bytes, when HoldBytes gave them
  int width_ = 3;                                // byte width of word numbers in records
  std::vector<Line> lines_;                      // the section table, in file order
  std::array<int, 256> first_line_ = NoLines();  // per byte: its first line in lines_, or -1
  std::string bytes_;        // bytes read from KW_PLX.IDX: some sections, or all of them
  int64_t bytes_begin_ = 0;  // file offset of bytes_[0]
  int64_t bytes_end_ = -1;   // file offset the read of bytes_ was to end at, -1 for none
  std::string_view loaded_;  // the loaded sections (two bytes early), within bytes_
  int loaded_line_ = -1;     // first table line of the loaded bytes, -1 for none
  int loaded_span_ = 0;      // number of sections the loaded bytes cover
};

}  // namespace varnolis
