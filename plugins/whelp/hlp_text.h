// The readable text of a WinHelp file: the help title and copyright from |SYSTEM, then every
// topic's title and paragraph text from |TOPIC, with phrase replacement (|Phrases, or
// |PhrIndex and |PhrImage for Hall compression). Text bytes are passed through as the file
// holds them (Windows-1250 for the help files that matter here); lines end in CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "whelp/hlp_file.h"

namespace varnolis::whelp {

// What |SYSTEM says about the file.
struct THelpSystem {
  uint16_t Minor = 0;              // format version: 15 (3.0), 21 (3.1), 27, 33 (4.0)
  uint16_t Flags = 0;              // compression flags
  std::string Title;               // help title (empty when none)
  std::string Copyright;           // copyright notice (empty when none)
  bool Lz77Topics = false;         // topic blocks are LZ77 compressed
  uint32_t TopicBlockSize = 4096;  // size of one |TOPIC block in the file
};

// Reads |SYSTEM; nullopt when its magic is wrong or it is too short for its header.
std::optional<THelpSystem> ReadSystem(std::string_view system);

// The phrase table of a phrase-compressed help file and the two ways of expanding text with it.
class TPhraseTable {
 public:
  // |Phrases of HC30 (stored) or HC31 and later (LZ77 compressed when lz77 is true).
  // False (and an empty table) when the table is damaged.
  bool LoadPhrases(std::string_view phrases, bool lz77);
  // |PhrIndex and |PhrImage of Hall compression. False (and an empty table) when damaged.
  bool LoadHall(std::string_view index, std::string_view image);

  // Expands phrase-compressed text; the result never exceeds max_out bytes.
  std::string Expand(std::string_view in, size_t max_out) const;

  bool empty() const { return offsets_.size() < 2; }
  size_t size() const { return offsets_.empty() ? 0 : offsets_.size() - 1; }
  // Phrase n; empty for a number outside the table.
  std::string_view Phrase(size_t n) const;

 private:
  std::string text_;               // all phrases, one after the other
  std::vector<uint32_t> offsets_;  // start of phrase i in text_; one more than phrases
  bool hall_ = false;              // Hall compression (else the older phrase coding)
};

// Builds bounded CR LF text: counts words (runs of letters and digits) and stops taking text
// once max_words words are in (max_words <= 0: no word bound), or max_bytes bytes.
class THelpTextWriter {
 public:
  THelpTextWriter(long max_words, size_t max_bytes)
      : max_words_(max_words), max_bytes_(max_bytes) {}

  // Appends text; control bytes become spaces.
  void Append(std::string_view text);
  // Ends the current line (no line is ended twice; at most one empty line in a row).
  void EndLine();
  // Ends the current line and leaves one empty line.
  void BlankLine();

  // True once the word or byte bound was reached: later text is dropped.
  bool full() const { return full_; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;      // the text written so far
  long max_words_;        // word bound; <= 0 for none
  size_t max_bytes_;      // byte bound
  long words_ = 0;        // words started so far
  bool in_word_ = false;  // the last byte taken belongs to a word
  bool full_ = false;     // a bound was reached
  int line_ends_ = 2;     // line ends at the end of text_ (2 at the start: no leading blank)
};

// The text of a whole help file: title, copyright, then each topic's title and text.
// nullopt when the bytes are no help file. Damaged parts give less text, never a failure.
std::optional<std::string> ExportHelpText(std::string_view bytes, long max_words);

}  // namespace varnolis::whelp
