/*
 * Reads an INI-style profile file into a list of lines, each marked as a section header, a key
 * line or other text, and edits that list in place so that untouched lines keep their text. Parse
 * picks the encoding and splits the lines. Value, Keys, Set and Remove all find their section
 * through SectionRange, which takes the first header with a matching name and runs to the next
 * header. Bytes turns the lines back into the file's encoding with CR LF ends, and Save writes
 * them through a temporary file.
 */
#include "lang/u_ProfileFile.h"

#include "platform/TextCodec.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace varnolis::lang {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Case folding covers ASCII only: bytes outside A–Z, including every byte of a multi-byte UTF-8
// character, must match exactly, so "É" and "é" are different keys.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool SameKey(std::string_view a, std::string_view b, bool exact_case) {
  return exact_case ? a == b : SameIgnoringCase(a, b);
}

// The first `max_chars` characters of a UTF-8 text.
std::string_view CutToCharacters(std::string_view utf8, size_t max_chars) {
  // Only lead bytes are counted, so a cut never splits a character: with max_chars 2, "šča" (two
  // 2-byte characters, then "a") returns its first 4 bytes.
  size_t chars = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (chars == max_chars) return utf8.substr(0, i);
    ++chars;
  }
  return utf8;
}

}  // namespace

TProfileFile TProfileFile::Parse(std::string_view bytes) {
  TProfileFile file;
  std::string text;
  // Only a file that starts with the byte order mark keeps it on Save; the mark is not part of the
  // lines.
  if (bytes.starts_with(kUtf8Bom)) {
    file.encoding_ = TProfileEncoding::kUtf8Bom;
    text = bytes.substr(kUtf8Bom.size());
  } else if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    // UTF-16 text is read through the code page and written back as UTF-8.
    platform::TTextEncoding found = platform::TTextEncoding::kCodePage;
    text = platform::Cp1250ToUtf8(platform::DecodeContents(std::string(bytes), &found));
    file.encoding_ = TProfileEncoding::kUtf8;
  } else {
    const platform::TUtf8Check check = platform::CheckUtf8(bytes);
    // Pure ASCII stays kCp1250 (the default), as does text that is not wholly valid UTF-8; so an
    // ASCII file gets Windows-1250 bytes once a Czech value is set in it.
    if (check.well_formed && check.non_ascii && check.complete == bytes.size()) {
      file.encoding_ = TProfileEncoding::kUtf8;
      text = bytes;
    } else {
      text = platform::Cp1250ToUtf8(bytes);
    }
  }

  // Splitting stops at the end of the text, so a final line end adds no empty line; a CR before
  // the LF is dropped here, and Bytes writes CR LF again.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view raw(text.data() + start, end - start);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    TLine line;
    line.text = raw;
    const std::string_view body = Trimmed(raw);
    // A header without "]" takes the rest of the line as its name.
    if (body.starts_with('[')) {
      const size_t close = body.find(']');
      line.is_section = true;
      line.section =
          Trimmed(body.substr(1, close == std::string_view::npos ? body.size() - 1 : close - 1));
    } else if (const size_t eq = body.find('=');
               eq != std::string_view::npos && !body.starts_with(';')) {
      // A line starting with ";" is a comment even when it holds "=", and "=value" with nothing
      // before the "=" stays plain text.
      line.key = Trimmed(body.substr(0, eq));
      line.is_key = !line.key.empty();
    }
    file.lines_.push_back(std::move(line));
    start = end + 1;
  }
  return file;
}

TProfileFile TProfileFile::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // A missing file gives an empty profile; only an existing file that cannot be opened or read
    // throws.
    if (::access(path.c_str(), F_OK) != 0) return TProfileFile();
    throw std::runtime_error("Unable to read " + path);
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw std::runtime_error("Unable to read " + path);
  return Parse(bytes.str());
}

std::optional<std::pair<size_t, size_t>> TProfileFile::SectionRange(
    std::string_view section) const {
  // Only the first header of a name counts; keys under a later header of the same name are never
  // found or changed.
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (!lines_[i].is_section || !SameIgnoringCase(lines_[i].section, section)) continue;
    size_t end = i + 1;
    while (end < lines_.size() && !lines_[end].is_section) ++end;
    return std::make_pair(i + 1, end);
  }
  return std::nullopt;
}

std::optional<std::string> TProfileFile::Value(std::string_view section, std::string_view key,
                                               bool exact_case) const {
  const auto range = SectionRange(section);
  if (!range) return std::nullopt;
  // With duplicate keys the first line wins; the value is everything after the first "=", so
  // "a=b=c" gives "b=c".
  for (size_t i = range->first; i < range->second; ++i) {
    const TLine& line = lines_[i];
    if (!line.is_key || !SameKey(line.key, key, exact_case)) continue;
    const std::string_view body = Trimmed(line.text);
    const std::string_view value = Trimmed(body.substr(body.find('=') + 1));
    return std::string(CutToCharacters(value, kMaxValueLength));
  }
  return std::nullopt;
}

std::vector<std::string> TProfileFile::Keys(std::string_view section, bool exact_case) const {
  std::vector<std::string> keys;
  const auto range = SectionRange(section);
  if (!range) return keys;
  for (size_t i = range->first; i < range->second; ++i) {
    const TLine& line = lines_[i];
    if (!line.is_key) continue;
    bool seen = false;
    // The first spelling of a key is kept: with exact_case false, "File Name" and a later "File
    // name" give one entry.
    for (const std::string& key : keys) seen = seen || SameKey(key, line.key, exact_case);
    if (!seen) keys.push_back(line.key);
  }
  return keys;
}

void TProfileFile::Set(std::string_view section, std::string_view key, std::string_view value,
                       bool exact_case) {
  TLine line;
  line.key = Trimmed(key);
  line.is_key = true;
  // The line is rebuilt from the trimmed key and the value as given, so a replaced key loses its
  // old spacing.
  line.text = line.key + "=" + std::string(value);
  auto range = SectionRange(section);
  if (!range) {
    // A new section at the end of the file, after a blank line when the file has text.
    if (!lines_.empty() && !Trimmed(lines_.back().text).empty()) lines_.push_back(TLine());
    TLine head;
    head.is_section = true;
    head.section = section;
    head.text = "[" + std::string(section) + "]";
    lines_.push_back(std::move(head));
    lines_.push_back(std::move(line));
    return;
  }
  for (size_t i = range->first; i < range->second; ++i) {
    if (lines_[i].is_key && SameKey(lines_[i].key, line.key, exact_case)) {
      lines_[i] = std::move(line);
      return;
    }
  }
  // After the section's last non-blank line, so that the blank line before the next section
  // stays where it is.
  size_t at = range->second;
  while (at > range->first && Trimmed(lines_[at - 1].text).empty()) --at;
  // Example: a body of "a=1", "b=2", "" before the next header puts the new key between "b=2" and
  // the blank line.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void TProfileFile::Remove(std::string_view section, std::string_view key, bool exact_case) {
  const auto range = SectionRange(section);
  if (!range) return;
  const std::string_view wanted = Trimmed(key);
  size_t end = range->second;
  // The end of the range shrinks with each erase, so the scan never runs into the next section.
  for (size_t i = range->first; i < end;) {
    if (lines_[i].is_key && SameKey(lines_[i].key, wanted, exact_case)) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      --end;
    } else {
      ++i;
    }
  }
}

std::string TProfileFile::Bytes() const {
  std::string text;
  for (const TLine& line : lines_) {
    text += line.text;
    text += "\r\n";
  }
  switch (encoding_) {
    case TProfileEncoding::kCp1250:
      return platform::Utf8To1250(text);
    case TProfileEncoding::kUtf8:
      return text;
    case TProfileEncoding::kUtf8Bom:
      return std::string(kUtf8Bom) + text;
  }
  return text;
}

void TProfileFile::Save(const std::string& path) const {
  const std::string bytes = Bytes();
  // A failed write leaves the file at `path` as it was, since only a complete temporary file is
  // renamed over it; the temporary file is removed on failure.
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool written = fd >= 0;
  for (size_t done = 0; written && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A write interrupted by a signal is retried; a zero or negative count ends the loop as a
    // failure.
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  if (fd >= 0 && ::close(fd) != 0) written = false;
  if (written && ::rename(temporary.c_str(), path.c_str()) == 0) return;
  if (fd >= 0) ::unlink(temporary.c_str());
  throw std::runtime_error("Unable to write to " + path);
}

}  // namespace varnolis::lang
