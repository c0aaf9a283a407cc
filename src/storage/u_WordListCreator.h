// TWordListCreator writes the word list of one disk: KW_PLX.IDX holds every distinct word with
// its word number, grouped in sections by first byte (in the fixed order kWordSections), and
// KW_PLX.IDY is a text table with the offset of each section. Each Save rewrites both files
// with all words of the run.
//
// Words live in one byte arena, found again through an open-addressing hash table. Each
// section keeps the numbers of its saved words in collation order; words added since the last
// save are sorted at the next save and merged in, so a save costs a sort of the new words plus
// a linear pass (sorted insertion per word was far too slow for a million words, see
// bench/wordlist_bench.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnolis {

// The section bytes of the word list, in file order: ASCII punctuation and digits, then every
// letter of Windows-1250 with each small letter right before its capital. A word whose first
// byte is not here (space, control bytes, backtick, ...) gets a number but is not written.
inline constexpr std::string_view kWordSections =
    "\x21\x22\x23\x24\x25\x26\x27\x28\x29\x2A\x2B\x2C\x2D\x2E\x2F\x30\x31\x32\x33\x34\x35\x36"
    "\x37\x38\x39\x3A\x3B\x3C\x3D\x3E\x3F\x40\x5B\x5C\x5D\x5E\x5F\x7B\x7C\x7D\x7E\x61\x41\xE1"
    "\xC1\xE2\xC2\xE3\xC3\xB9\xA5\xE4\xC4\x62\x42\x63\x43\xE6\xC6\xE7\xC7\xE8\xC8\x64\x44\xEF"
    "\xCF\xF0\xD0\x65\x45\xEB\xCB\xE9\xC9\xEC\xCC\xEA\xCA\x66\x46\x67\x47\x68\x48\x69\x49\xED"
    "\xCD\xEE\xCE\x6A\x4A\x6B\x4B\x6C\x4C\xE5\xC5\xBE\xBC\xB3\xA3\x6D\x4D\x6E\x4E\xF1\xD1\xF2"
    "\xD2\x6F\x4F\xF6\xD6\xF3\xD3\xF5\xD5\xF4\xD4\x70\x50\x71\x51\x72\x52\xE0\xC0\xF8\xD8\x73"
    "\x53\x9C\x8C\xBA\xAA\xDF\x9A\x8A\x74\x54\x9D\x8D\xFE\xDE\x99\x75\x55\xFC\xDC\xFA\xDA\xF9"
    "\xD9\xFB\xDB\x76\x56\x77\x57\x78\x58\x79\x59\xFD\xDD\x7A\x5A\xBF\xAF\x9F\x8F\x9E\x8E";

class TWordListCreator {
 public:
  // Sets the path of KW_PLX.IDX and the byte width of word numbers (clamped to 2..4; the
  // indexing driver uses 3).
  void SetFile(const std::string& path, int width);
  // The number of `word`: its old number when it was added before, otherwise the next number.
  // Words differing only in letter case are different words.
  // REQUIRES: non-empty (an empty word gets -1 and is not stored).
  int32_t AddWord(std::string_view word);
  // Rewrites KW_PLX.IDX and KW_PLX.IDY with all words held; the words stay held for the next
  // save. Throws FileError when a file cannot be created or written.
  void Save();
  // Distinct words held.
  int32_t Count() const { return static_cast<int32_t>(starts_.size() - 1); }

 private:
  std::string_view Word(int32_t number) const {
    return std::string_view(arena_).substr(
        starts_[static_cast<size_t>(number)],
        starts_[static_cast<size_t>(number) + 1] - starts_[static_cast<size_t>(number)]);
  }
  // Doubles the hash table and places every word again.
  void Rehash();

  std::string path_;               // KW_PLX.IDX
  int width_ = 3;                  // byte width of word numbers in records
  std::string arena_;              // the bytes of all words, in word-number order
  std::vector<size_t> starts_{0};  // word n is arena_[starts_[n], starts_[n + 1])
  // Open-addressing table: the word's hash in the high half and its number + 1 in the low
  // half, 0 for empty; a probe reads the hash beside the number, so a miss touches one line.
  std::vector<uint64_t> slots_;
  std::array<std::vector<int32_t>, 256> saved_;  // per first byte: saved words, collated
  std::array<std::vector<int32_t>, 256> fresh_;  // per first byte: words added since the save
};

}  // namespace varnolis
