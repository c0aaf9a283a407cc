// Reads a word list made of fuzz input. Input: one byte choosing the number width, two bytes
// (little-endian) giving the length of the section table KW_PLX.IDY, the table, and the rest
// as KW_PLX.IDX. Every lookup must end, and a continued lookup must run out of matches within
// the size of the file (positions only move forwards).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_files.h"
#include "storage/u_IndexCodec.h"
#include "storage/u_SimpleIndexerKeyWords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.size() < 3) return 0;
  const int width = 2 + static_cast<unsigned char>(input[0]) % 3;
  const size_t table_size = static_cast<unsigned char>(input[1]) |
                            static_cast<size_t>(static_cast<unsigned char>(input[2])) << 8;
  input.remove_prefix(3);
  const std::string_view table = input.substr(0, table_size);
  input.remove_prefix(table.size());

  const std::string path = varnolis::fuzz::PrivateFolder() + "/KW_PLX.IDX";
  varnolis::fuzz::WriteFile(path, input);
  varnolis::fuzz::WriteFile(varnolis::CompanionName(path), table);
  // Matches are distinct positions in the bytes read for one or two sections.
  const size_t limit = input.size() + 16;

  varnolis::TSimpleIndexerKeyWords reader;
  reader.SetFile(path, width);
  reader.Load();
  for (const char* word : {"a", "A", "al", "0", "?", "a?c", "\xE1", "\x04"}) {
    for (const bool case_sensitive : {true, false}) {
      for (const bool prefix : {true, false}) {
        int64_t position = 1;
        for (size_t matches = 0; reader.FindWord(position, word, case_sensitive, prefix) >= 0;
             ++matches) {
          if (matches > limit) __builtin_trap();
          position = std::llabs(position) + 1;
        }
      }
      // Each of the 256 section bytes may (in a damaged table) cover the whole file.
      int64_t position = 1;
      int section = 48;
      for (size_t matches = 0; reader.FindContaining(position, word, section, case_sensitive) >= 0;
           ++matches) {
        if (matches > 257 * limit) __builtin_trap();
        position = std::llabs(position) + 1;
      }
    }
    std::vector<std::string> list;
    reader.ListWords(word, 10, list);
    if (list.size() > 10) __builtin_trap();
  }
  return 0;
}
