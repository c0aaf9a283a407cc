// Hand-made files of the types no tool on the build machines writes: tracker modules
// (ProTracker .mod, Scream Tracker .s3m, FastTracker .xm), TwinVQ and Windows Media audio.
// Shared by the handler tests and the end-to-end test of varnolis-cli.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnolis::test {

// `text` cut or padded with zero bytes to `size` bytes.
inline std::string Padded(std::string_view text, size_t size) {
  std::string out(text);
  out.resize(size, '\0');
  return out;
}

// The smallest ProTracker module: title, 31 empty samples, one order, "M.K.", one pattern.
inline std::string MakeMod(std::string_view title) {
  std::string mod = Padded(title, 20);
  mod.append(31 * 30, '\0');
  mod.push_back('\x01');  // song length
  mod.push_back('\x7F');  // restart byte
  mod.append(128, '\0');  // orders
  mod += "M.K.";
  mod.append(64 * 4 * 4, '\0');  // one pattern of 64 rows, 4 channels
  return mod;
}

// A Scream Tracker 3 module: title, 0x1A, type 16, no orders, instruments or patterns.
inline std::string MakeS3m(std::string_view title) {
  std::string s3m = Padded(title, 28);
  s3m += "\x1A\x10";
  s3m.append(14, '\0');
  s3m += "SCRM";
  s3m.append(96 - s3m.size(), '\0');
  return s3m;
}

// The header of a FastTracker 2 module.
inline std::string MakeXm(std::string_view title) {
  std::string xm = "Extended Module: " + Padded(title, 20) + "\x1A" +
                   Padded("FastTracker v2.00", 20) + std::string("\x04\x01", 2);
  xm.append(276, '\0');
  return xm;
}

inline std::string BigEndian32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// A TwinVQ chunk: id, big-endian size, data.
inline std::string Chunk(std::string_view id, std::string_view data) {
  return std::string(id) + BigEndian32(static_cast<uint32_t>(data.size())) + std::string(data);
}

// A TwinVQ file: header, COMM chunk, text chunks (name "Blue Hour", author "Ivana Kralova",
// comment "First demo", copyright "Kralova 1999") and `audio_bytes` bytes of sound.
inline std::string MakeVqf(uint32_t channel_mode, uint32_t kbit, uint32_t rate_code,
                           size_t audio_bytes) {
  const std::string chunks = Chunk("COMM", BigEndian32(channel_mode) + BigEndian32(kbit) +
                                               BigEndian32(rate_code) + BigEndian32(0)) +
                             Chunk("NAME", "Blue Hour") + Chunk("AUTH", "Ivana Kralova") +
                             Chunk("COMT", std::string("First demo\0\0", 12)) +
                             Chunk("(c) ", "Kralova 1999") + Chunk("FILE", "blue.vqf");
  return "TWIN97012000" + BigEndian32(static_cast<uint32_t>(chunks.size())) + chunks + "DATA" +
         BigEndian32(static_cast<uint32_t>(audio_bytes)) + std::string(audio_bytes, '\x5A');
}

// UTF-16LE of a text, with its terminating zero code unit.
inline std::string Utf16(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  out.append(2, '\0');
  return out;
}

// A Windows Media file whose text fields (title, author, copyright, description) start right
// at offset 64.
inline std::string MakeWma(const std::vector<std::u16string>& fields) {
  std::string bytes = "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C";
  bytes.resize(64, '\x07');
  for (const std::u16string& f : fields) bytes += Utf16(f);
  bytes += std::string(40, '\0');  // zero code units: no further fields
  return bytes;
}

}  // namespace varnolis::test
