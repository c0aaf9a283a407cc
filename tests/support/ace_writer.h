// Writers of ACE archives for the tests and the benchmarks, which have no ACE archiver to
// call: little-endian numbers, the main header, file blocks (stored or LZ77), and a bit writer
// with the code tables of the ACE 1.0 LZ77 format. Code tables are sent with the widths given,
// so a test chooses each code.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <map>
#include <string>

#include "storage/u_DateTime.h"

namespace varnolis::test {

inline void Put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8 & 0xFF));
}
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
// A block: CRC (not checked by the reader), size, then the body.
inline std::string AceBlock(const std::string& body) {
  std::string s;
  Put16(s, 0);
  Put16(s, static_cast<uint32_t>(body.size()));
  return s + body;
}
inline std::string AceMain() {
  std::string b;
  b.push_back(0);  // main header
  Put16(b, 0);
  b += "**ACE**";
  b += std::string("\x0a\x0a\x02\x00", 4);  // versions, host, volume
  Put32(b, 0);                              // creation time
  b += std::string(8, '\0');                // reserved
  b.push_back(0);                           // no advertisement
  return AceBlock(b);
}
// A file block followed by its data; `method` 0 stores the data as they are.
inline std::string AceFile(const std::string& name, const std::string& data, uint8_t method = 0,
                           uint32_t attributes = 0x20, uint32_t unpacked = UINT32_MAX) {
  std::string b;
  b.push_back(1);
  Put16(b, 0x0001);
  Put32(b, static_cast<uint32_t>(data.size()));
  Put32(b, unpacked == UINT32_MAX ? static_cast<uint32_t>(data.size()) : unpacked);
  Put32(b, TDateTime{2001, 2, 3, 4, 5, 6}.ToDos());
  Put32(b, attributes);
  // ACE's CRC of the data: the standard CRC-32 without its final inversion.
  Put32(b, ~static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                        static_cast<uInt>(data.size()))));
  b.push_back(static_cast<char>(method));
  b.push_back(0);
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, static_cast<uint32_t>(name.size()));
  b += name;
  return AceBlock(b) + data;
}

// Bits from the highest down, gathered into 32-bit little-endian words.
struct TAceBitWriter {
  std::string out;
  uint32_t acc = 0;
  int n = 0;
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      acc = acc << 1 | (value >> i & 1);
      if (++n == 32) {
        Put32(out, acc);
        acc = 0;
        n = 0;
      }
    }
  }
  std::string Finish() {
    if (n > 0) Put32(out, acc << (32 - n));
    n = 0;
    acc = 0;
    return out;
  }
};

// Sends a code table: symbol -> width (widths below 6).
inline void PutAceTable(TAceBitWriter& w, const std::map<int, int>& widths) {
  const int count = widths.empty() ? 1 : widths.rbegin()->first + 1;
  w.Put(static_cast<uint32_t>(count - 1), 9);
  w.Put(0, 4);  // nothing added to the widths
  w.Put(6, 4);  // widths are sent modulo 6; code 6 (a run of repeats) is never used
  for (uint32_t j = 0; j <= 6; ++j) w.Put(j + 1, 3);  // width j + 1 for difference j
  int previous = 0;
  for (int symbol = 0; symbol < count; ++symbol) {
    const auto it = widths.find(symbol);
    const int width = it == widths.end() ? 0 : it->second;
    const int difference = (width - previous + 6) % 6;
    previous = width;
    w.Put((1u << (difference + 1)) - 2, difference + 1);
  }
}

// An ACE file block with LZ77 data: `packed` for `data` (its size and CRC), dictionary
// 2^(10 + params) bytes; `flags` beside the data size (0x8000: solid).
inline std::string AceLz77File(const std::string& name, const std::string& data,
                               const std::string& packed, uint16_t flags = 0, uint16_t params = 5) {
  std::string b;
  b.push_back(1);
  Put16(b, 0x0001 | flags);
  Put32(b, static_cast<uint32_t>(packed.size()));
  Put32(b, static_cast<uint32_t>(data.size()));
  Put32(b, TDateTime{2001, 2, 3, 4, 5, 6}.ToDos());
  Put32(b, 0x20);
  Put32(b, ~static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                        static_cast<uInt>(data.size()))));
  b.push_back(1);  // LZ77
  b.push_back(3);  // quality
  Put16(b, params);
  Put16(b, 0);
  Put16(b, static_cast<uint32_t>(name.size()));
  b += name;
  return AceBlock(b) + packed;
}

}  // namespace varnolis::test
