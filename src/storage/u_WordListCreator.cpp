#include "storage/u_WordListCreator.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

#include "storage/u_CodePage.h"
#include "storage/u_IndexCodec.h"

namespace varnolis {

namespace {

// True for the bytes that have a section in the word list.
constexpr std::array<bool, 256> MakeSectionBytes() {
  std::array<bool, 256> is{};
  for (const char c : kWordSections) is[static_cast<unsigned char>(c)] = true;
  return is;
}
constexpr std::array<bool, 256> kHasSection = MakeSectionBytes();

uint32_t HashWord(std::string_view word) {
  return static_cast<uint32_t>(std::hash<std::string_view>{}(word));
}

// Creates (or truncates) `path` and writes `bytes` to it; throws FileError.
// Writes `bytes` as the file at `path` through "<path>_TEMP", renamed over it when complete,
// so that a reader (or a run killed meanwhile) never sees a half-written word list.
void WriteWholeFile(const std::string& path, std::string_view bytes) {
  const std::string temp = path + "_TEMP";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw FileError("Cannot create file \"" + path + "\": " + std::strerror(errno));
  const bool written = WriteAllAt(fd, bytes, 0);
  const int err = errno;
  if (::close(fd) != 0 || !written || ::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = written ? errno : err;
    ::unlink(temp.c_str());
    throw FileError("Cannot write file \"" + path + "\": " + std::strerror(error));
  }
}

}  // namespace

void TWordListCreator::SetFile(const std::string& path, int width) {
  path_ = path;
  width_ = std::clamp(width, 2, 4);
}

int32_t TWordListCreator::AddWord(std::string_view word) {
  if (word.empty()) return -1;
  if (starts_.size() * 2 > slots_.size()) Rehash();  // at most half full with one more word
  const uint32_t hash = HashWord(word);
  const size_t mask = slots_.size() - 1;
  size_t slot = hash & mask;
  for (;;) {
    const uint64_t entry = slots_[slot];
    if (entry == 0) break;
    if (static_cast<uint32_t>(entry >> 32) == hash) {
      const auto number = static_cast<int32_t>(static_cast<uint32_t>(entry) - 1);
      if (Word(number) == word) return number;
    }
    slot = (slot + 1) & mask;
  }
  const auto number = Count();
  slots_[slot] = static_cast<uint64_t>(hash) << 32 | static_cast<uint32_t>(number + 1);
  arena_.append(word);
  starts_.push_back(arena_.size());
  const auto first = static_cast<unsigned char>(word[0]);
  if (kHasSection[first]) fresh_[first].push_back(number);  // other words are never written
  return number;
}

void TWordListCreator::Rehash() {
  // Every entry carries its word's hash, so the old table is all the new one needs.
  std::vector<uint64_t> old(std::max<size_t>(1024, slots_.size() * 2), 0);
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const uint64_t entry : old) {
    if (entry == 0) continue;
    size_t slot = static_cast<uint32_t>(entry >> 32) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = entry;
  }
}

void TWordListCreator::Save() {
  // Sort the words of each section added since the last save and merge them into the
  // section's saved words.
  const auto before = [this](int32_t a, int32_t b) {
    const std::string_view x = Word(a);
    const std::string_view y = Word(b);
    const int c = CollateCompare(x, y);
    return c != 0 ? c < 0 : x < y;
  };
  size_t bytes = 32;
  for (const char section : kWordSections) {
    const auto b = static_cast<unsigned char>(section);
    std::vector<int32_t>& fresh = fresh_[b];
    std::vector<int32_t>& saved = saved_[b];
    if (!fresh.empty()) {
      // Each word is sorted with its primary weights of the first eight bytes as two
      // numbers: words that differ there (most of them) are ordered without touching their
      // bytes; only ties are compared in full.
      struct Keyed {
        uint64_t high;          // primary weights of bytes 0-3, 16 bits each, 0 past the end
        uint64_t low;           // the same for bytes 4-7
        std::string_view word;  // the word's bytes
        int32_t number;         // its number
      };
      std::vector<Keyed> keyed;
      keyed.reserve(fresh.size());
      for (const int32_t n : fresh) {
        const std::string_view w = Word(n);
        uint64_t key[2] = {0, 0};
        for (size_t i = 0; i < 8; ++i) {
          const uint64_t weight =
              i < w.size() ? CollatePrimaryWeight(static_cast<unsigned char>(w[i])) : 0;
          key[i / 4] |= weight << (48 - 16 * (i % 4));
        }
        keyed.push_back({key[0], key[1], w, n});
      }
      std::sort(keyed.begin(), keyed.end(), [](const Keyed& x, const Keyed& y) {
        if (x.high != y.high) return x.high < y.high;
        if (x.low != y.low) return x.low < y.low;
        const int c = CollateCompare(x.word, y.word);
        return c != 0 ? c < 0 : x.word < y.word;
      });
      for (size_t i = 0; i < keyed.size(); ++i) fresh[i] = keyed[i].number;
      if (saved.empty()) {
        saved.swap(fresh);
      } else {
        std::vector<int32_t> merged(saved.size() + fresh.size());
        std::merge(saved.begin(), saved.end(), fresh.begin(), fresh.end(), merged.begin(), before);
        saved.swap(merged);
      }
      std::vector<int32_t>().swap(fresh);
    }
    for (const int32_t n : saved)
      bytes += starts_[static_cast<size_t>(n) + 1] - starts_[static_cast<size_t>(n)] + 3 +
               static_cast<size_t>(width_);
  }

  std::string data;
  data.reserve(bytes);
  std::string table;
  table.reserve(kWordSections.size() * 16 + 16);
  data.push_back(kRecordStart);
  data += std::to_string(Count());
  data.push_back(kRecordEnd);
  for (const char section : kWordSections) {
    table.push_back(section);
    table.push_back(';');
    table += std::to_string(data.size());
    table += "\r\n";
    for (const int32_t n : saved_[static_cast<unsigned char>(section)]) {
      data.push_back(kRecordStart);
      data += Word(n);
      data.push_back(kFieldMark);
      AppendBin(data, static_cast<uint32_t>(n), width_);
      data.push_back(kRecordEnd);
    }
  }
  table += " ;";
  table += std::to_string(data.size());
  table += "\r\n";

  WriteWholeFile(path_, data);
  WriteWholeFile(CompanionName(path_), table);
}

}  // namespace varnolis
