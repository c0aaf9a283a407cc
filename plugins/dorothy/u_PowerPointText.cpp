#include "u_PowerPointText.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "u_LittleEndian.h"
#include "u_OfficeText.h"
#include "u_Ole2File.h"

namespace varnolis::dorothy {
namespace {

constexpr uint16_t kMainMaster = 0x03F8;
constexpr uint16_t kHandout = 0x0FC9;
constexpr uint16_t kTextChars = 0x0FA0;
constexpr uint16_t kTextBytes = 0x0FA8;
constexpr uint16_t kCString = 0x0FBA;
constexpr uint16_t kProgTags = 0x1388;
constexpr uint16_t kProgStringTag = 0x1389;
constexpr uint16_t kProgBinaryTag = 0x138A;
constexpr size_t kHeaderSize = 8;
constexpr size_t kMaxDepth = 256;  // containers nested deeper are skipped whole

// Containers whose text is not the presentation's own: master layouts with their prompt
// texts ("Click to edit ..."), handouts, and the programs' private tags.
bool SkipsText(uint16_t type) {
  return type == kMainMaster || type == kHandout || type == kProgTags || type == kProgStringTag ||
         type == kProgBinaryTag;
}

void PutChar(char16_t c, TTextSink& sink) {
  if (c == 0x0D || c == 0x0B) {
    sink.EndLine();
  } else if (c == 0x09) {
    sink.Tab();
  } else if (c >= 0x20) {
    sink.Put(c);
  }
}

void PutUtf16(std::string_view data, TTextSink& sink) {
  if (data.size() == 2 && Le16(data, 0) == u'*') return;  // stands for a field (slide number)
  for (size_t at = 0; at + 2 <= data.size() && !sink.Full(); at += 2) {
    PutChar(static_cast<char16_t>(Le16(data, at)), sink);
  }
  sink.EndLine();
}

// Internal names the programs store as strings ("___PPT10", "___PPT12", ...).
bool IsInternalName(std::string_view data) {
  static constexpr char kPrefix[] = "___PPT";
  if (data.size() < 2 * (sizeof kPrefix - 1)) return false;
  for (size_t i = 0; i + 1 < sizeof kPrefix; ++i) {
    if (Le16(data, 2 * i) != static_cast<uint8_t>(kPrefix[i])) return false;
  }
  return true;
}

}  // namespace

bool ExtractPowerPointText(const TOle2File& file, TTextSink& sink) {
  const std::optional<std::string> stream = file.ReadStream("PowerPoint Document");
  if (!stream || stream->size() < kHeaderSize) return false;
  const std::string_view doc = *stream;

  // The stream is a tree of records; a walk by record headers visits every container's
  // children in order. Each step moves forward by at least a header, so the walk ends.
  struct TOpen {
    size_t end;      // offset just past the container
    bool skip_text;  // the container or one around it holds no presentation text
  };
  std::vector<TOpen> open;
  size_t at = 0;
  while (at + kHeaderSize <= doc.size() && !sink.Full()) {
    while (!open.empty() && open.back().end <= at) open.pop_back();
    const size_t limit = open.empty() ? doc.size() : open.back().end;
    const bool skip_text = !open.empty() && open.back().skip_text;
    const uint16_t version_instance = Le16(doc, at);
    const uint16_t type = Le16(doc, at + 2);
    const uint32_t length = Le32(doc, at + 4);
    const size_t body = at + kHeaderSize;
    const size_t end = body + std::min<size_t>(length, limit > body ? limit - body : 0);

    if ((version_instance & 0x0F) == 0x0F && open.size() < kMaxDepth) {
      open.push_back({end, skip_text || SkipsText(type)});
      at = body;
      continue;
    }
    const std::string_view data = doc.substr(std::min(body, doc.size()), end - body);
    if (!skip_text) {
      if (type == kTextChars) {
        PutUtf16(data, sink);
      } else if (type == kTextBytes && data != "*") {
        for (size_t i = 0; i < data.size() && !sink.Full(); ++i) {
          PutChar(static_cast<char16_t>(static_cast<uint8_t>(data[i])), sink);
        }
        sink.EndLine();
      } else if (type == kCString && !IsInternalName(data)) {
        PutUtf16(data, sink);
      }
    }
    at = std::max(end, body);
  }
  return true;
}

}  // namespace varnolis::dorothy
