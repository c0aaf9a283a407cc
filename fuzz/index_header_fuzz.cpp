// Reads an index header (INDEX.IDX) made of fuzz input, writes what was read to a second
// header and reads that back. A header is either damaged (a FileError) or read whole, and
// whatever was read is written one line per key, with no control characters in its values,
// and reads back as written: no value can add or move a line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_files.h"
#include "storage/u_IndexCodec.h"
#include "storage/u_IndexInfo.h"

namespace {

bool HasControlBytes(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using varnolis::TIndexInfo;
  const std::string folder = varnolis::fuzz::PrivateFolder();
  const std::string path = folder + "/INDEX.IDX";
  const std::string copy = folder + "/COPY.IDX";
  varnolis::fuzz::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size));

  TIndexInfo info;
  try {
    varnolis::LoadIndexInfo(path, info);
  } catch (const varnolis::FileError&) {
    // Damaged (a key read twice): the excluded paths of the same file are damaged too.
    try {
      varnolis::LoadRestrictions(path);
    } catch (const varnolis::FileError&) {
      return 0;
    }
    __builtin_trap();
  }
  // A sound header has sound excluded paths.
  const std::vector<std::string> restrictions = varnolis::LoadRestrictions(path);

  std::remove(copy.c_str());
  varnolis::SaveIndexInfo(copy, info);
  varnolis::SaveRestrictions(copy, restrictions);
  TIndexInfo back;
  varnolis::LoadIndexInfo(copy, back);  // what the writer wrote is never damaged
  const std::vector<std::string> back_restrictions = varnolis::LoadRestrictions(copy);

  const std::string written = varnolis::ReadWholeFile(copy);
  if (static_cast<size_t>(std::count(written.begin(), written.end(), '\n')) !=
      26 + restrictions.size())
    __builtin_trap();
  using Text = std::string TIndexInfo::*;
  for (Text field : {&TIndexInfo::IndexName, &TIndexInfo::RootDir, &TIndexInfo::Version,
                     &TIndexInfo::MediumLabel, &TIndexInfo::MediumType, &TIndexInfo::MediumSN,
                     &TIndexInfo::Extensions, &TIndexInfo::Extensions2, &TIndexInfo::Extensions3,
                     &TIndexInfo::Category, &TIndexInfo::Description}) {
    if (HasControlBytes(back.*field) || back.*field != varnolis::HeaderText(info.*field))
      __builtin_trap();
  }
  if (back.FilesCount != info.FilesCount || back.TotalFilesCount != info.TotalFilesCount ||
      back.MinWordLen != info.MinWordLen || back.MaxWordLen != info.MaxWordLen ||
      !(back.CreateDate == info.CreateDate))
    __builtin_trap();
  if (back_restrictions.size() != restrictions.size()) __builtin_trap();
  for (size_t i = 0; i < restrictions.size(); ++i)
    if (back_restrictions[i] != varnolis::HeaderText(restrictions[i])) __builtin_trap();
  return 0;
}
