// The record text of one document in the document list (DOC_PLX.IDX): the catalogue path,
// '*', the file's DOS date-time stamp and its size, each in the six-character code, and the
// stored-text flag '1' or '0'. An archive member's path is the archive's path, "*\" and the
// member's path inside it. This is the only code that builds or takes apart that text; the
// framing around it (04 ... 03 number 01) belongs to the document list writer and readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnolis {

// The bytes after the path: '*', the time code, the size code and the flag.
inline constexpr size_t kDocumentRecordTail = 14;
// Joins an archive's path and the path of one of its members.
inline constexpr std::string_view kArchiveMemberMark = "*\\";

// A document record as values.
struct DocumentRecord {
  std::string Path;         // catalogue path (Windows-1250 bytes)
  uint32_t DosTime = 0;     // modification time: date in the high 16 bits, time in the low
  uint64_t Size = 0;        // size in bytes; the record keeps 32 bits (see EncodeTo)
  bool StoredText = false;  // the file's extension passes the stored-text test

  // Appends the record text to `out`. A size of 4 GiB or more is stored as the largest
  // 32-bit value. The path is written as given: bytes the list's framing uses are the
  // writer's business.
  static void EncodeTo(std::string& out, std::string_view path, uint32_t dos_time, uint64_t size,
                       bool stored_text);
  void EncodeTo(std::string& out) const { EncodeTo(out, Path, DosTime, Size, StoredText); }
  std::string Encode() const;

  // Fills `out` from a record text; false (and `out` untouched) when the text is too short to
  // hold the tail. See DocumentRecordView::Parse for what a damaged text decodes to.
  static bool Decode(std::string_view text, DocumentRecord& out);
};

// A record text taken apart in place, for readers that go through many records: nothing is
// copied, and the codes are decoded only when asked for. Valid while the text it was parsed
// from lives.
class DocumentRecordView {
 public:
  // Takes apart `text`; false when it is shorter than the tail. The tail is taken as the last
  // 14 bytes whatever they hold, as the readers always have: the byte before the codes is not
  // checked to be '*', characters outside the code's alphabet are skipped (Code6ToInt), and
  // the flag is the last byte as it is.
  bool Parse(std::string_view text);

  // The fields. REQUIRES: the last Parse returned true.
  // Everything before the tail.
  std::string_view Path() const { return path_; }
  uint32_t DosTime() const;
  uint32_t Size() const;
  // The flag byte as stored ('1' or '0' in a sound record).
  char Flag() const { return tail_[kDocumentRecordTail - 1]; }
  bool StoredText() const { return Flag() == '1'; }

 private:
  std::string_view path_;  // the record text before the tail
  std::string_view tail_;  // the last kDocumentRecordTail bytes of the record text
};

// The archive part of a catalogue path: everything before its first '*' (the path itself
// when it names no archive member).
inline std::string_view ArchivePathOf(std::string_view path) {
  return path.substr(0, path.find('*'));
}
// Whether a catalogue path names a member of an archive.
inline bool IsArchiveMember(std::string_view path) {
  return path.find('*') != std::string_view::npos;
}

}  // namespace varnolis
