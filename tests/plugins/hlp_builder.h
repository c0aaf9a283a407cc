// Builds small WinHelp 3.1 files for the help converter's tests. No tool on Linux writes .hlp
// files, so the tests make their own: the 16-byte header, a directory of one leaf page,
// |SYSTEM with title and copyright, optionally |Phrases, and |TOPIC with one 4 KB topic block
// (stored, or LZ77 compressed by a small greedy encoder) holding a topic header and one text
// record per topic. The same builder made tests/fixtures/converters/sample.hlp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnolis::test {

struct THlpTopic {
  std::string Title;                    // topic title
  std::vector<std::string> Paragraphs;  // each split at its first space by a font change
};

struct THlpLayout {
  std::string Title = "Test Help";
  std::string Copyright = "Copyright Nobody";
  std::vector<THlpTopic> Topics;
  bool Lz77 = false;                 // compress the topic block (|SYSTEM flags 4)
  std::vector<std::string> Phrases;  // when not empty: |Phrases, and text uses the phrases
  // Damage for the robustness tests.
  bool DirectoryLoop = false;      // two leaf pages pointing at each other
  uint32_t FirstNextOverride = 0;  // when not 0: NextBlock of the first topic's header link
};

namespace hlp {

inline void Put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// Greedy LZ77 in the help compilers' coding: flag byte per 8 items, set bit = reference.
inline std::string CompressLz77(std::string_view in) {
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    const size_t flag_at = out.size();
    out.push_back(0);
    for (int bit = 0; bit < 8 && i < in.size(); ++bit) {
      size_t best_len = 0;
      size_t best_dist = 0;
      const size_t window = i < 4096 ? i : 4096;
      for (size_t dist = 1; dist <= window; ++dist) {
        size_t len = 0;
        while (len < 18 && i + len < in.size() && in[i + len] == in[i - dist + len]) ++len;
        if (len > best_len) {
          best_len = len;
          best_dist = dist;
        }
      }
      if (best_len >= 3) {
        out[flag_at] = static_cast<char>(out[flag_at] | (1 << bit));
        Put16(out, static_cast<uint32_t>(((best_len - 3) << 12) | (best_dist - 1)));
        i += best_len;
      } else {
        out.push_back(in[i++]);
      }
    }
  }
  return out;
}

// Replaces whole-word occurrences of the phrases by their two-byte codes (a phrase followed by
// a space takes the odd code and swallows the space).
inline std::string PhraseEncode(std::string_view text, const std::vector<std::string>& phrases) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    for (size_t n = 0; n < phrases.size() && !replaced; ++n) {
      const std::string& p = phrases[n];
      if (text.substr(i, p.size()) != p) continue;
      const bool space = i + p.size() < text.size() && text[i + p.size()] == ' ';
      const uint32_t code = static_cast<uint32_t>(2 * n + (space ? 1 : 0));
      out.push_back(static_cast<char>(code / 256 + 1));
      out.push_back(static_cast<char>(code % 256));
      i += p.size() + (space ? 1 : 0);
      replaced = true;
    }
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

inline std::string InternalFile(std::string_view content) {
  std::string s;
  Put32(s, static_cast<uint32_t>(content.size() + 9));
  Put32(s, static_cast<uint32_t>(content.size()));
  s.push_back(0);
  s.append(content);
  return s;
}

// One topic link: 21-byte header, LinkData1, LinkData2 (stored as given; expanded_len2 is
// the length after phrase expansion).
inline std::string TopicLink(uint8_t type, uint32_t prev, uint32_t next, std::string_view data1,
                             std::string_view data2, uint32_t expanded_len2) {
  std::string s;
  const uint32_t len1 = static_cast<uint32_t>(21 + data1.size());
  Put32(s, static_cast<uint32_t>(len1 + data2.size()));
  Put32(s, expanded_len2);
  Put32(s, prev);
  Put32(s, next);
  Put32(s, len1);
  s.push_back(static_cast<char>(type));
  s.append(data1);
  s.append(data2);
  return s;
}

}  // namespace hlp

inline std::string BuildHlp(const THlpLayout& layout) {
  using namespace hlp;
  // |SYSTEM: header, then title and copyright records.
  std::string system;
  Put16(system, 0x036C);
  Put16(system, 21);
  Put16(system, 1);
  Put32(system, 0);
  Put16(system, layout.Lz77 ? 4 : 0);
  for (const auto& [type, text] :
       {std::pair<int, std::string>{1, layout.Title}, {2, layout.Copyright}}) {
    Put16(system, static_cast<uint32_t>(type));
    Put16(system, static_cast<uint32_t>(text.size() + 1));
    system += text;
    system.push_back('\0');
  }

  // The links of all topics in one expanded block; TOPICPOS = 12 + offset in the block.
  struct TLink {
    uint8_t type;
    std::string data1;
    std::string text;  // LinkData2 before phrase coding
  };
  std::vector<TLink> links;
  for (const auto& topic : layout.Topics) {
    links.push_back({2, std::string(28, '\0'), topic.Title + std::string(1, '\0')});
    std::string data1;
    std::string text;
    Put16(data1, 0);          // topic size (compressed long, even: short form)
    data1.push_back(0);       // topic length (compressed unsigned short)
    data1.push_back(0);       // unknown byte
    data1.push_back('\x80');  // biased byte
    Put16(data1, 0);          // paragraph id
    Put16(data1, 0x0010);     // a left indent follows
    data1.push_back('\x80');  // left indent 0 (compressed short)
    for (const auto& paragraph : topic.Paragraphs) {
      const size_t space = paragraph.find(' ');
      const size_t cut = space == std::string::npos ? paragraph.size() : space + 1;
      text += paragraph.substr(0, cut) + std::string(1, '\0');
      data1 += std::string("\x80\x00\x00", 3);  // font change
      text += paragraph.substr(cut) + std::string(1, '\0');
      data1.push_back('\x82');  // end of paragraph
    }
    text.push_back('\0');
    data1.push_back('\xFF');
    links.push_back({0x20, data1, text});
  }
  links.push_back({2, std::string(28, '\0'), std::string()});  // the closing link

  std::vector<std::string> data2(links.size());
  std::vector<uint32_t> positions;
  uint32_t offset = 0;
  for (size_t i = 0; i < links.size(); ++i) {
    data2[i] = layout.Phrases.empty() ? links[i].text : PhraseEncode(links[i].text, layout.Phrases);
    positions.push_back(12 + offset);
    offset += static_cast<uint32_t>(21 + links[i].data1.size() + data2[i].size());
  }
  std::string stream;
  uint32_t last_header = 12;
  for (size_t i = 0; i < links.size(); ++i) {
    const uint32_t prev = i == 0 ? 0xFFFFFFFF : positions[i - 1];
    uint32_t next = i + 1 < links.size() ? positions[i + 1] : 0xFFFFFFFF;
    if (i == 0 && layout.FirstNextOverride != 0) next = layout.FirstNextOverride;
    if (links[i].type == 2) last_header = positions[i];
    stream += TopicLink(links[i].type, prev, next, links[i].data1, data2[i],
                        static_cast<uint32_t>(links[i].text.size()));
  }
  std::string topic;
  Put32(topic, 0xFFFFFFFF);  // last link of the previous block
  Put32(topic, 12);          // first link of this block
  Put32(topic, last_header);
  topic += layout.Lz77 ? CompressLz77(stream) : stream;
  topic.resize(4096, '\0');  // one full block

  std::vector<std::pair<std::string, std::string>> files = {{"|SYSTEM", system}, {"|TOPIC", topic}};
  if (!layout.Phrases.empty()) {
    std::string phrases;
    Put16(phrases, static_cast<uint32_t>(layout.Phrases.size()));
    Put16(phrases, 0x0100);
    std::string text;
    std::vector<uint32_t> offsets;
    for (const auto& p : layout.Phrases) {
      offsets.push_back(static_cast<uint32_t>(2 * (layout.Phrases.size() + 1) + text.size()));
      text += p;
    }
    offsets.push_back(static_cast<uint32_t>(2 * (layout.Phrases.size() + 1) + text.size()));
    Put32(phrases, static_cast<uint32_t>(text.size()));
    for (const uint32_t o : offsets) Put16(phrases, o);
    phrases += CompressLz77(text);
    files.insert(files.begin(), {"|Phrases", phrases});
  }

  // Header, internal files, then the directory.
  std::string out(16, '\0');
  std::vector<std::pair<std::string, uint32_t>> entries;
  for (const auto& [name, content] : files) {
    entries.emplace_back(name, static_cast<uint32_t>(out.size()));
    out += InternalFile(content);
  }
  const uint32_t page_size = 1024;
  const uint32_t pages = layout.DirectoryLoop ? 2 : 1;
  std::string tree;
  Put16(tree, 0x293B);
  Put16(tree, 0x0402);
  Put16(tree, page_size);
  std::string structure = "z4";
  structure.resize(16, '\0');
  tree += structure;
  Put16(tree, 0);
  Put16(tree, 0);
  Put16(tree, 0);  // root page
  Put16(tree, 0xFFFF);
  Put16(tree, pages);
  Put16(tree, 1);  // levels
  Put32(tree, static_cast<uint32_t>(entries.size()));
  for (uint32_t page = 0; page < pages; ++page) {
    std::string leaf;
    std::string body;
    for (const auto& [name, at] : entries) {
      body += name + std::string(1, '\0');
      Put32(body, at);
    }
    Put16(leaf, static_cast<uint32_t>(page_size - 8 - body.size()));
    Put16(leaf, static_cast<uint32_t>(entries.size()));
    Put16(leaf, layout.DirectoryLoop ? 1 - page : 0xFFFF);
    Put16(leaf, layout.DirectoryLoop ? 1 - page : 0xFFFF);
    leaf += body;
    leaf.resize(page_size, '\0');
    tree += leaf;
  }
  const uint32_t directory_at = static_cast<uint32_t>(out.size());
  out += InternalFile(tree);
  std::string header;
  Put32(header, 0x00035F3F);
  Put32(header, directory_at);
  Put32(header, 0xFFFFFFFF);
  Put32(header, static_cast<uint32_t>(out.size()));
  out.replace(0, 16, header);
  return out;
}

}  // namespace varnolis::test
