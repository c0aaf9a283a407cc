// Our own readers of the audio file data that TagLib does not give in the form the audio
// handlers need: the ID3v1 tag (raw Windows-1250 bytes, with the untagged-file rules of the
// MPEG handler), the TwinVQ (.vqf) header and its text chunks, the text fields that the
// Windows Media handler digs out of the start of a .wma file, and the compression level of a
// Monkey's Audio header. Every parser works on bytes already read and checks every length
// and offset against them; the file readers read at most a small, fixed window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varnolis {

// The fields of an ID3v1 tag, each cut at its first zero byte and trimmed.
struct TId3v1Tag {
  bool Found = false;   // the last 128 bytes began with "TAG"
  std::string Title;    // 30 bytes at offset 3
  std::string Artist;   // 30 bytes at offset 33
  std::string Album;    // 30 bytes at offset 63
  std::string Year;     // 4 bytes at offset 93
  std::string Comment;  // 30 bytes at offset 97 (28 in ID3v1.1, whose track byte is dropped)
  int Genre = 255;      // genre number; 255 when none
};

// Parses the last 128 bytes of a file; anything else (shorter, no "TAG") gives Found false.
TId3v1Tag ParseId3v1(std::string_view last128);
// The ID3v1 tag of a regular file; Found false when the file has none or cannot be read.
TId3v1Tag ReadId3v1(const std::string& path);
// The name of an ID3v1 genre number (Windows-1250), empty for 255 and unknown numbers.
std::string Id3v1GenreName(int genre);

// What the TwinVQ header tells.
struct TTwinVqInfo {
  bool Valid = false;     // "TWIN", a version of digits and a sound COMM chunk
  int Channels = 0;       // 1 or 2
  int BitRate = 0;        // kbit/s
  int SampleRate = 0;     // Hz (the header's 11, 22 and 44 mean 11025, 22050 and 44100)
  double Duration = 0;    // seconds: the audio bytes after the header at the bit rate
  std::string Title;      // "NAME" chunk
  std::string Author;     // "AUTH" chunk
  std::string Comment;    // "COMT" chunk
  std::string Copyright;  // "(c) " chunk
};

// Most bytes of a .vqf file that are read for its header.
inline constexpr size_t kTwinVqHeaderWindow = 65536;

// Parses the start of a .vqf file (`head`, up to kTwinVqHeaderWindow bytes) of `file_size`
// bytes in all.
TTwinVqInfo ParseTwinVq(std::string_view head, uint64_t file_size);
// The header of a regular .vqf file; Valid false when it cannot be read.
TTwinVqInfo ReadTwinVq(const std::string& path);

// The text fields found in a Windows Media file (Windows-1250, trimmed).
struct TWmaText {
  std::string Title;
  std::string Author;
  std::string Copyright;
  std::string Description;
};

// Offset and size of the window of a .wma file in which its texts are looked for.
inline constexpr uint64_t kWmaTextOffset = 64;
inline constexpr size_t kWmaTextWindow = 2001;

// Finds the text fields in the window read from offset kWmaTextOffset (bytes beyond
// `window` count as zero): the UTF-16 text starts where bytes alternate between zero and
// non-zero for more than five bytes; fields are separated by a zero code unit.
TWmaText ParseWmaText(std::string_view window);
// The text fields of a regular file; all empty when it cannot be read.
TWmaText ReadWmaText(const std::string& path);

// The compression level of a Monkey's Audio header that starts with "MAC " (1000 fast ...
// 5000 insane; the header of version 3.98 and later lies behind its descriptor); 0 when the
// bytes hold no such header.
int ParseApeCompressionLevel(std::string_view header);
// The same for a regular file whose header follows an optional ID3v2 tag.
int ReadApeCompressionLevel(const std::string& path);

// File helpers shared by the audio handlers.
// The size of a regular file, or -1 when it is missing or not a regular file.
int64_t RegularFileSize(const std::string& path);
// Up to `count` bytes of a regular file from `offset`; shorter when the file ends first,
// empty on any failure.
std::string ReadFileRange(const std::string& path, uint64_t offset, size_t count);

}  // namespace varnolis
