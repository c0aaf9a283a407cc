// dvdv.so: the DVD information converter loaded by the indexer. getDVDVideoInfo writes a
// readable description of the titles and streams of a DVD-Video disc to a text file.
#include <cstdio>
#include <string>

#include "dvdv/dvd_info.h"

// Returns 0 when the IFO was read and the text written, 1 when the source is no readable IFO,
// 2 when the output cannot be written.
extern "C" __attribute__((visibility("default"))) int getDVDVideoInfo(const char* src,
                                                                      const char* out) {
  if (src == nullptr || out == nullptr) return 1;
  try {
    const auto info = varnolis::dvdv::ReadDvdInfo(src);
    if (!info) return 1;
    const std::string text = varnolis::dvdv::FormatDvdInfo(*info);
    FILE* file = std::fopen(out, "wb");
    if (file == nullptr) return 2;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written ? 0 : 2;
  } catch (...) {
    return 3;
  }
}
