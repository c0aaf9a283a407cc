#include "storage/u_ContentIndexer.h"

#include <sys/stat.h>

#include "storage/u_CompressFunct.h"
#include "storage/u_IndexCodec.h"

namespace varnolis {

void TContentIndexer::SetFile(const std::string& path, int /*width*/) {
  path_ = path;
  table_.clear();
  struct stat st {};
  if (path_.empty() || ::stat(path_.c_str(), &st) != 0) return;
  const std::string companion = ReadWholeFile(CompanionName(path_));
  table_.reserve(companion.size() / 8);
  for (size_t k = 0; k + 8 <= companion.size(); k += 8)
    table_.emplace_back(static_cast<uint32_t>(BinToInt(companion.data() + k, 4)),
                        static_cast<uint32_t>(BinToInt(companion.data() + k + 4, 4)));
}

std::string TContentIndexer::GetContent(int32_t doc) {
  if (doc < 0) return {};
  // The block runs from the last entry at or below doc to the first entry above it.
  int64_t start = 0;
  int64_t end = -1;
  for (const auto& [first, offset] : table_) {
    if (first > static_cast<uint32_t>(doc)) {
      end = offset;
      break;
    }
    start = offset;
  }
  if (end < 0 || start <= 0) return {};

  std::string block;
  try {
    block = ReadIndexBlock(path_, start + 2, end - start);
  } catch (...) {
    ReadIndexBlock("", 0, 0);
    throw;
  }
  ReadIndexBlock("", 0, 0);  // the content file is not kept open between requests
  const std::string plain = ExpandString(block);

  std::string pattern(1, kRecordStart);
  AppendBin(pattern, static_cast<uint32_t>(doc), 4);
  pattern.push_back(kFieldMark);
  pattern.push_back(kDataMark);
  const size_t p = FindBytes(plain, pattern, 1);
  if (p == 0) return {};
  // The text (which holds no control bytes but LF) ends at the next 01 04. The search
  // starts after the document number, whose own bytes may read 01 04 (document 1025).
  const size_t text = p + pattern.size();  // 1-based
  const size_t q = FindBytes(plain, std::string_view("\x01\x04", 2), text);
  if (q == 0) return {};
  return plain.substr(text - 1, q - text);
}

}  // namespace varnolis
