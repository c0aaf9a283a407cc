#include "whelp/hlp_text.h"

#include <algorithm>

namespace varnolis::whelp {

namespace {
constexpr uint16_t kSystemMagic = 0x036C;
constexpr uint16_t kSystemTitle = 1;
constexpr uint16_t kSystemCopyright = 2;
// Help compilers before 3.1 (minor 16 and below) write stored 2 KB topic blocks.
constexpr uint16_t kLastHc30Minor = 16;
constexpr uint16_t kFlagLz77Block4k = 0x4;
constexpr uint16_t kFlagLz77Block2k = 0x8;
// An LZ77 topic block expands into at most this many bytes.
constexpr uint32_t kLz77BlockSpace = 16384;
constexpr size_t kTopicBlockHeaderSize = 12;
constexpr size_t kTopicLinkSize = 21;
// Phrase offsets are 16-bit numbers, so a phrase table never holds more text than this.
constexpr size_t kMaxPhraseText = 65536;
// LZ77 turns 17 input bytes into at most 8 * 18 output bytes.
constexpr size_t kLz77MaxRatio = 9;

constexpr uint8_t kTopicHeader = 0x02;
constexpr uint8_t kTextHc30 = 0x01;
constexpr uint8_t kText = 0x20;
constexpr uint8_t kTable = 0x23;

std::string_view UpToZero(std::string_view bytes) {
  return bytes.substr(0, bytes.find('\0'));
}

// Letters and digits of Windows-1250: ASCII, the letters of 0x8A..0xBF, and 0xC0..0xFF but
// the two signs there (multiplication and division).
bool IsWordByte(uint8_t c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  switch (c) {
    case 0x8A:
    case 0x8C:
    case 0x8D:
    case 0x8E:
    case 0x8F:
    case 0x9A:
    case 0x9C:
    case 0x9D:
    case 0x9E:
    case 0x9F:
    case 0xA3:
    case 0xA5:
    case 0xAA:
    case 0xAF:
    case 0xB3:
    case 0xB9:
    case 0xBA:
    case 0xBC:
    case 0xBE:
    case 0xBF:
      return true;
    default:
      return c >= 0xC0 && c != 0xD7 && c != 0xF7;
  }
}

// The zero-terminated strings of a paragraph's text, taken one at a time.
class TStringCursor {
 public:
  explicit TStringCursor(std::string_view text) : text_(text) {}
  std::string_view Next() {
    if (pos_ >= text_.size()) return {};
    const size_t end = std::min(text_.find('\0', pos_), text_.size());
    const std::string_view s = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return s;
  }
  bool done() const { return pos_ >= text_.size(); }

 private:
  std::string_view text_;  // the expanded text of one record
  size_t pos_ = 0;         // start of the next string
};

// Where the topic links of |TOPIC live and how to read bytes that cross block boundaries.
class TTopicBlocks {
 public:
  TTopicBlocks(std::string_view topic, const THelpSystem& system)
      : topic_(topic),
        block_size_(system.TopicBlockSize),
        lz77_(system.Lz77Topics),
        block_space_(lz77_ ? kLz77BlockSpace : block_size_ - kTopicBlockHeaderSize),
        blocks_((topic.size() + block_size_ - 1) / block_size_) {}

  uint32_t block_space() const { return block_space_; }
  size_t blocks() const { return blocks_; }

  // Up to n bytes from offset `offset` of the expanded block `block`, going on at the start of
  // the following blocks; fewer when the blocks end first.
  std::string Read(size_t block, size_t offset, size_t n) {
    std::string out;
    for (; out.size() < n && block < blocks_; ++block, offset = 0) {
      const std::string& data = Block(block);
      if (offset < data.size())
        out.append(data, offset, std::min(n - out.size(), data.size() - offset));
    }
    return out;
  }

 private:
  // The expanded data of one block (the last two are kept: links are read in file order).
  const std::string& Block(size_t block) {
    for (auto& slot : cache_) {
      if (slot.block == block) return slot.data;
    }
    Slot& slot = cache_[next_slot_];
    next_slot_ ^= 1;
    slot.block = block;
    const size_t start = block * block_size_ + kTopicBlockHeaderSize;
    const std::string_view raw = start < topic_.size()
                                     ? topic_.substr(start, block_size_ - kTopicBlockHeaderSize)
                                     : std::string_view();
    slot.data = lz77_ ? ExpandLz77(raw, kLz77BlockSpace) : std::string(raw);
    return slot.data;
  }

  struct Slot {
    size_t block = SIZE_MAX;  // block number held, SIZE_MAX for none
    std::string data;         // its expanded bytes
  };
  std::string_view topic_;  // the |TOPIC internal file
  uint32_t block_size_;     // bytes of one block in the file
  bool lz77_;               // blocks are LZ77 compressed
  uint32_t block_space_;    // bytes of expanded data one block stands for in a TOPICPOS
  size_t blocks_;           // blocks in the file (the last may be short)
  Slot cache_[2];           // recently expanded blocks
  int next_slot_ = 0;       // slot to reuse next
};

// Writes the paragraphs of a text or table record: LinkData1 holds the paragraph formatting
// and one command after each string of the text. Returns false when the formatting could not
// be followed; the caller then writes the remaining strings plainly.
bool WriteParagraphs(std::string_view data1, TStringCursor& strings, uint8_t type,
                     THelpTextWriter& out) {
  TByteReader r(data1);
  r.CompressedLong();                           // topic size
  if (type != kTextHc30) r.CompressedUShort();  // topic length
  if (type == kTable) {
    const uint8_t columns = r.U8();
    const uint8_t table_type = r.U8();
    if (table_type == 0 || table_type == 2) r.U16();  // minimum table width
    r.Skip(static_cast<size_t>(columns) * 4);         // gap and width of each column
  }
  while (r.ok() && !out.full()) {
    if (type == kTable) {
      if (r.S16() == -1) return r.ok();  // end of the table
      r.U16();
      r.U8();
    }
    r.U8();
    r.U8();
    r.U16();  // paragraph id
    const uint16_t bits = r.U16();
    if (bits & 0x0001) r.CompressedLong();
    for (uint16_t bit = 0x0002; bit <= 0x0040; bit <<= 1) {
      if (bits & bit) r.CompressedShort();  // spacing and indents
    }
    if (bits & 0x0100) r.Skip(3);  // border
    if (bits & 0x0200) {
      const int32_t tabs = r.CompressedShort();
      for (int32_t i = 0; i < tabs && r.ok(); ++i) {
        if (r.CompressedUShort() & 0x4000) r.CompressedUShort();
      }
    }
    if (!r.ok()) return false;

    bool paragraph_done = false;
    while (!paragraph_done) {
      out.Append(strings.Next());
      const uint8_t command = r.U8();
      if (!r.ok()) return false;
      switch (command) {
        case 0xFF:
          out.EndLine();
          if (type != kTable) return true;
          paragraph_done = true;
          break;
        case 0x20:
          r.U32();
          break;
        case 0x21:
        case 0x80:
          r.U16();
          break;
        case 0x81:
        case 0x82:
          out.EndLine();
          break;
        case 0x83:
          out.Append("\t");
          break;
        case 0x8B:
          out.Append(" ");
          break;  // the non-breaking space is not in the text
        case 0x89:
        case 0x8C:
          break;
        case 0x86:
        case 0x87:
        case 0x88: {
          const uint8_t picture_type = r.U8();
          const int32_t size = r.CompressedLong();
          if (picture_type == 0x22) r.CompressedUShort();
          if (size < 0) return false;
          r.Skip(static_cast<size_t>(size));
          break;
        }
        case 0xC8:
        case 0xCC: {
          const int16_t length = r.S16();
          if (length < 3) return false;
          r.Skip(static_cast<size_t>(length - 3));
          break;
        }
        case 0xE0:
        case 0xE1:
        case 0xE2:
        case 0xE3:
        case 0xE6:
        case 0xE7:
          r.U32();
          break;
        case 0xEA:
        case 0xEB:
        case 0xEE:
        case 0xEF: {
          const int16_t length = r.S16();
          if (length < 0) return false;
          r.Skip(static_cast<size_t>(length));
          break;
        }
        default:
          return false;
      }
      if (!r.ok() || out.full()) return r.ok();
    }
  }
  return r.ok();
}

void WriteRecord(std::string_view record, const TPhraseTable& phrases, size_t max_expand,
                 THelpTextWriter& out) {
  TByteReader header(record);
  header.U32();  // block size
  const uint32_t data_len2 = header.U32();
  header.U32();  // previous
  header.U32();  // next
  const uint32_t data_len1 = header.U32();
  const uint8_t type = header.U8();
  if (type != kTopicHeader && type != kTextHc30 && type != kText && type != kTable) return;

  const std::string_view data1 = record.substr(kTopicLinkSize, data_len1 - kTopicLinkSize);
  const std::string_view stored2 = record.substr(data_len1);
  std::string data2;
  if (data_len2 > stored2.size() && !phrases.empty()) {
    data2 = phrases.Expand(stored2, std::min<size_t>(data_len2, max_expand));
  } else {
    data2.assign(stored2.substr(0, data_len2));
  }

  TStringCursor strings(data2);
  if (type == kTopicHeader) {
    const std::string_view title = strings.Next();
    if (title.empty()) return;
    out.BlankLine();
    out.Append(title);
    out.EndLine();
    return;
  }
  if (!WriteParagraphs(data1, strings, type, out)) {
    while (!strings.done() && !out.full()) {
      out.Append(strings.Next());
      out.Append(" ");
    }
    out.EndLine();
  }
}

// Follows the chain of topic links from the first one. Every link must lie behind the end of
// the one before, so a damaged chain cannot loop and the bytes read stay within |TOPIC.
void WriteTopics(std::string_view topic, const THelpSystem& system, const TPhraseTable& phrases,
                 size_t max_expand, THelpTextWriter& out) {
  if (system.TopicBlockSize <= kTopicBlockHeaderSize) return;
  TTopicBlocks blocks(topic, system);
  // HC30 files step by byte distances in the file; later ones by TOPICPOS values.
  const bool hc30 = system.Minor <= kLastHc30Minor;
  uint64_t pos = kTopicBlockHeaderSize;
  while (!out.full()) {
    size_t block = 0;
    size_t offset = 0;
    if (hc30) {
      block = pos / system.TopicBlockSize;
      offset = pos % system.TopicBlockSize;
      if (offset < kTopicBlockHeaderSize) return;
      offset -= kTopicBlockHeaderSize;
    } else {
      block = (pos - kTopicBlockHeaderSize) / blocks.block_space();
      offset = (pos - kTopicBlockHeaderSize) % blocks.block_space();
    }
    if (block >= blocks.blocks()) return;

    const std::string head = blocks.Read(block, offset, kTopicLinkSize);
    if (head.size() < kTopicLinkSize) return;
    TByteReader link(head);
    const uint32_t block_size = link.U32();
    link.U32();  // decompressed length of LinkData2
    link.U32();  // previous link
    const uint32_t next = link.U32();
    const uint32_t data_len1 = link.U32();
    if (block_size < kTopicLinkSize || data_len1 < kTopicLinkSize || data_len1 > block_size) return;

    const std::string record = blocks.Read(block, offset, block_size);
    if (record.size() < block_size) return;  // cut off: the file ends inside the link
    WriteRecord(record, phrases, max_expand, out);

    if (next == 0 || next == 0xFFFFFFFF) return;
    const uint64_t following = hc30 ? pos + next : next;
    if (following < pos + block_size) return;
    pos = following;
  }
}
}  // namespace

std::optional<THelpSystem> ReadSystem(std::string_view system) {
  TByteReader r(system);
  THelpSystem result;
  const uint16_t magic = r.U16();
  result.Minor = r.U16();
  r.U16();  // major
  r.U32();  // creation time
  result.Flags = r.U16();
  if (!r.ok() || magic != kSystemMagic) return std::nullopt;

  if (result.Minor <= kLastHc30Minor) {
    result.Title = std::string(UpToZero(system.substr(r.pos())));
    result.TopicBlockSize = 2048;
    return result;
  }
  result.Lz77Topics = (result.Flags & (kFlagLz77Block4k | kFlagLz77Block2k)) != 0;
  result.TopicBlockSize = (result.Flags & kFlagLz77Block2k) ? 2048 : 4096;
  while (r.remaining() >= 4) {
    const uint16_t type = r.U16();
    const uint16_t size = r.U16();
    const std::string_view data = system.substr(r.pos(), size);
    r.Skip(std::min<size_t>(size, r.remaining()));
    if (type == kSystemTitle) result.Title = std::string(UpToZero(data));
    if (type == kSystemCopyright) result.Copyright = std::string(UpToZero(data));
  }
  return result;
}

bool TPhraseTable::LoadPhrases(std::string_view phrases, bool lz77) {
  text_.clear();
  offsets_.clear();
  hall_ = false;
  TByteReader r(phrases);
  uint16_t count = r.U16();
  uint32_t expanded_size = 0;
  if (count == 0x0800) {  // the layout of some multimedia viewer files
    count = r.U16();
    r.U16();
    expanded_size = r.U32();
    r.Skip(30);
    lz77 = true;
  } else {
    r.U16();  // 0x0100
    if (lz77) expanded_size = r.U32();
  }
  if (!r.ok() || r.remaining() / 2 < static_cast<size_t>(count) + 1) return false;
  std::vector<uint32_t> raw(static_cast<size_t>(count) + 1);
  for (auto& offset : raw) offset = r.U16();
  const std::string_view data = phrases.substr(r.pos());
  text_ = lz77 ? ExpandLz77(data, std::min<size_t>(expanded_size, kMaxPhraseText))
               : std::string(data.substr(0, kMaxPhraseText));
  // Offsets count from the start of the offset table; each phrase must end after it starts.
  offsets_.reserve(raw.size());
  for (const uint32_t offset : raw) {
    const uint32_t start = offset >= raw[0] ? offset - raw[0] : 0;
    const uint32_t clipped = std::min<uint32_t>(start, static_cast<uint32_t>(text_.size()));
    offsets_.push_back(offsets_.empty() ? clipped : std::max(clipped, offsets_.back()));
  }
  return true;
}

bool TPhraseTable::LoadHall(std::string_view index, std::string_view image) {
  text_.clear();
  offsets_.clear();
  hall_ = true;
  TByteReader r(index);
  r.U32();  // magic
  const uint32_t entries = r.U32();
  r.U32();  // compressed size
  const uint32_t image_size = r.U32();
  const uint32_t image_compressed_size = r.U32();
  r.U32();
  const uint16_t bit_count = r.U16() & 0x0F;
  r.U16();
  if (!r.ok()) return false;

  // Phrase lengths, bit by bit from the lowest bit of each byte.
  const std::string_view bits = index.substr(r.pos());
  const uint64_t total_bits = static_cast<uint64_t>(bits.size()) * 8;
  uint64_t bit_pos = 0;
  auto get_bit = [&]() -> bool {
    if (bit_pos >= total_bits) return false;
    const bool set = (static_cast<uint8_t>(bits[bit_pos / 8]) >> (bit_pos % 8)) & 1;
    ++bit_pos;
    return set;
  };
  std::vector<uint64_t> ends{0};
  for (uint32_t i = 0; i < entries && bit_pos < total_bits; ++i) {
    uint64_t n = 1;
    while (bit_pos < total_bits && get_bit()) n += uint64_t{1} << bit_count;
    if (get_bit()) n += 1;
    for (uint16_t b = 1; b < bit_count && b < 5; ++b) {
      if (get_bit()) n += uint64_t{1} << b;
    }
    ends.push_back(ends.back() + n);
  }

  if (image_compressed_size != image_size) {
    text_ = ExpandLz77(image, std::min<size_t>(image_size, image.size() * kLz77MaxRatio));
  } else {
    text_ = std::string(image.substr(0, image_size));
  }
  for (const uint64_t end : ends) {
    offsets_.push_back(static_cast<uint32_t>(std::min<uint64_t>(end, text_.size())));
  }
  return true;
}

std::string_view TPhraseTable::Phrase(size_t n) const {
  if (n + 1 >= offsets_.size()) return {};
  return std::string_view(text_).substr(offsets_[n], offsets_[n + 1] - offsets_[n]);
}

std::string TPhraseTable::Expand(std::string_view in, size_t max_out) const {
  std::string out;
  auto emit = [&](std::string_view s) { out.append(s.substr(0, max_out - out.size())); };
  for (size_t i = 0; i < in.size() && out.size() < max_out; ++i) {
    const uint8_t c = static_cast<uint8_t>(in[i]);
    if (!hall_) {
      if (c == 0 || c > 15 || i + 1 >= in.size()) {
        out.push_back(static_cast<char>(c));
        continue;
      }
      const size_t code = (c - 1u) * 256u + static_cast<uint8_t>(in[++i]);
      emit(Phrase(code / 2));
      if (code & 1) emit(" ");
      continue;
    }
    if ((c & 1) == 0) {
      emit(Phrase(c / 2u));
    } else if ((c & 3) == 1) {
      if (i + 1 >= in.size()) break;
      emit(Phrase(128u + (c >> 2) * 256u + static_cast<uint8_t>(in[++i])));
    } else if ((c & 7) == 3) {
      const size_t n = std::min<size_t>(c / 8u + 1, in.size() - i - 1);
      emit(in.substr(i + 1, n));
      i += n;
    } else if ((c & 15) == 7) {
      emit(std::string(c / 16u + 1, ' '));
    } else {
      emit(std::string(c / 16u + 1, '\0'));
    }
  }
  return out;
}

void THelpTextWriter::Append(std::string_view text) {
  for (const char ch : text) {
    if (full_) return;
    uint8_t c = static_cast<uint8_t>(ch);
    if (c < 0x20) c = ' ';
    const bool word = IsWordByte(c);
    if (word && !in_word_) {
      if (max_words_ > 0 && words_ >= max_words_) {
        full_ = true;
        return;
      }
      ++words_;
    }
    if (text_.size() + 2 >= max_bytes_) {  // room for the final line end
      full_ = true;
      return;
    }
    in_word_ = word;
    text_.push_back(static_cast<char>(c));
    line_ends_ = 0;
  }
}

void THelpTextWriter::EndLine() {
  in_word_ = false;
  if (line_ends_ > 0) return;
  text_ += "\r\n";
  line_ends_ = 1;
}

void THelpTextWriter::BlankLine() {
  EndLine();
  if (line_ends_ != 1 || full_) return;
  text_ += "\r\n";
  line_ends_ = 2;
}

std::optional<std::string> ExportHelpText(std::string_view bytes, long max_words) {
  THelpFile file;
  if (!file.Open(bytes)) return std::nullopt;
  // No real help text grows beyond a few times its file; the bound keeps hostile phrase
  // tables from multiplying the output when no word bound is given.
  const size_t max_bytes = 16 * bytes.size() + 65536;
  THelpTextWriter out(max_words, max_bytes);

  const auto system_file = file.InternalFile("|SYSTEM");
  const auto system = system_file ? ReadSystem(*system_file) : std::nullopt;
  if (!system) return out.text();
  out.Append(system->Title);
  out.EndLine();
  out.Append(system->Copyright);
  out.EndLine();

  TPhraseTable phrases;
  if (const auto old_phrases = file.InternalFile("|Phrases")) {
    phrases.LoadPhrases(*old_phrases, system->Minor > kLastHc30Minor);
  } else {
    const auto index = file.InternalFile("|PhrIndex");
    const auto image = file.InternalFile("|PhrImage");
    if (index && image) phrases.LoadHall(*index, *image);
  }
  if (const auto topic = file.InternalFile("|TOPIC")) {
    WriteTopics(*topic, *system, phrases, bytes.size(), out);
  }
  out.EndLine();
  return out.text();
}

}  // namespace varnolis::whelp
