/*
 * Builds and splits the text of a document record. Decode copies the fields out of a
 * DocumentRecordView, which splits the text from its end.
 */
#include "storage/u_DocumentRecord.h"

#include "storage/u_IndexCodec.h"

namespace varnolis {

void DocumentRecord::EncodeTo(std::string& out, std::string_view path, uint32_t dos_time,
                              uint64_t size, bool stored_text) {
  // Sizes above 32 bits are clamped, not wrapped: a 5 GiB file records UINT32_MAX rather than 1
  // GiB.
  const uint32_t size32 = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
  out.reserve(out.size() + path.size() + kDocumentRecordTail);
  out.append(path).push_back('*');
  out.append(IntToCode6(static_cast<int32_t>(dos_time)));
  out.append(IntToCode6(static_cast<int32_t>(size32)));
  out.push_back(stored_text ? '1' : '0');
}

std::string DocumentRecord::Encode() const {
  std::string out;
  EncodeTo(out);
  return out;
}

bool DocumentRecord::Decode(std::string_view text, DocumentRecord& out) {
  DocumentRecordView view;
  // On failure `out` is left untouched, because every assignment follows a successful Parse.
  if (!view.Parse(text)) return false;
  out.Path.assign(view.Path());
  out.DosTime = view.DosTime();
  out.Size = view.Size();
  out.StoredText = view.StoredText();
  return true;
}

bool DocumentRecordView::Parse(std::string_view text) {
  if (text.size() < kDocumentRecordTail) return false;
  // Splitting from the end keeps an archive member's path whole in the path part, with its '*' in
  // it.
  path_ = text.substr(0, text.size() - kDocumentRecordTail);
  tail_ = text.substr(text.size() - kDocumentRecordTail);
  return true;
}

uint32_t DocumentRecordView::DosTime() const {
  // Byte 0 of the tail is the '*', bytes 1 to 6 the time code, 7 to 12 the size code and 13 the
  // flag.
  return static_cast<uint32_t>(Code6ToInt(tail_.substr(1, 6)));
}

uint32_t DocumentRecordView::Size() const {
  return static_cast<uint32_t>(Code6ToInt(tail_.substr(7, 6)));
}

}  // namespace varnolis
