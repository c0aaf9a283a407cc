// Writes a document list (DOC_PLX.IDX and its companion) byte by byte as the format describes
// it, so that the catalogue tests do not depend on the writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/u_IndexCodec.h"
#include "support/test_support.h"

namespace varnolis::test {

// A record text: path, '*', time code, size code, content flag.
inline std::string RecordText(const std::string& path, uint32_t dos_time = 0x30210000,
                              uint32_t size = 100, char flag = '0') {
  return path + "*" + IntToCode6(static_cast<int32_t>(dos_time)) +
         IntToCode6(static_cast<int32_t>(size)) + flag;
}

// The bytes of DOC_PLX.IDX holding `texts` as documents 0, 1, ...
inline std::string DocListBytes(const std::vector<std::string>& texts) {
  std::string count = std::to_string(texts.size());
  PadLeft(count, ' ', 12);
  std::string out = "\x04" + count + "\x01";
  for (size_t i = 0; i < texts.size(); ++i) {
    out += '\x04';
    out += texts[i];
    out += '\x03';
    AppendBin(out, static_cast<uint32_t>(i), 3);
    out += '\x01';
  }
  return out;
}

// Writes DOC_PLX.IDX (and a companion with an entry every 100 documents) at `path`.
inline void WriteDocList(const std::string& path, const std::vector<std::string>& texts) {
  const std::string data = DocListBytes(texts);
  std::string companion;
  size_t offset = 14;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i % 100 == 0) {
      AppendBin(companion, static_cast<uint32_t>(i), 4);
      AppendBin(companion, static_cast<uint32_t>(offset), 4);
    }
    offset += texts[i].size() + 6;
  }
  AppendBin(companion, static_cast<uint32_t>(texts.size()), 4);
  AppendBin(companion, static_cast<uint32_t>(data.size()), 4);
  WriteFileBytes(path, data);
  WriteFileBytes(CompanionName(path), companion);
}

}  // namespace varnolis::test
