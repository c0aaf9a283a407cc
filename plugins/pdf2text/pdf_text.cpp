#include "pdf_text.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <array>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace varnolis::pdf2text {

namespace {

// Unicode of the Windows-1250 bytes 0x80..0xFF (0 where the code page assigns nothing).
constexpr char16_t kHigh1250[128] = {
    0x20AC, 0x0000, 0x201A, 0x0000, 0x201E, 0x2026, 0x2020, 0x2021, 0x0000, 0x2030, 0x0160, 0x2039,
    0x015A, 0x0164, 0x017D, 0x0179, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
    0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
    0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Windows-1250 byte of every UTF-16 unit of the Basic Multilingual Plane (0: none), built
// once: one table look-up per character keeps the conversion far below poppler's own cost.
const std::array<unsigned char, 0x10000>& UnitTable() {
  static const std::array<unsigned char, 0x10000> table = [] {
    std::array<unsigned char, 0x10000> t{};
    for (unsigned c = 0; c < 0x80; ++c) t[c] = static_cast<unsigned char>(c);
    for (unsigned b = 0; b < 128; ++b)
      if (kHigh1250[b] != 0) t[kHigh1250[b]] = static_cast<unsigned char>(0x80 + b);
    return t;
  }();
  return table;
}

// Letters and digits for the word count: ASCII alphanumerics and, above Latin-1's symbols,
// everything outside the punctuation and symbol blocks. An estimate is enough for a bound.
bool IsWordUnit(unsigned short u) {
  if (u < 0x80) return (u >= '0' && u <= '9') || ((u | 0x20) >= 'a' && (u | 0x20) <= 'z');
  if (u < 0xC0) return u == 0xAA || u == 0xB5 || u == 0xBA;
  if (u == 0xD7 || u == 0xF7) return false;
  if (u >= 0x2000 && u <= 0x2BFF) return false;  // punctuation, symbols, arrows, boxes
  if (u >= 0x3000 && u <= 0x303F) return false;  // CJK punctuation
  if (u >= 0xD800 && u <= 0xDFFF) return false;  // surrogates (counted as one '?')
  if (u >= 0xFE00 && u <= 0xFE6F) return false;  // variation selectors, small forms
  return true;
}

// The spelt-out form of the Latin ligatures U+FB00..U+FB06, empty for other units.
std::string_view Ligature(unsigned short u) {
  static constexpr std::string_view kForms[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
  return u >= 0xFB00 && u <= 0xFB06 ? kForms[u - 0xFB00] : std::string_view();
}

// A property's Windows-1250 form: control characters (among them the separator 0x01) as
// spaces, so that a value can never shift the fields after it.
std::string PropertyText(const poppler::ustring& value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const unsigned short u = value[i];
    if (u >= 0xDC00 && u <= 0xDFFF) continue;  // the second half of a pair gave its '?'
    if (u < 0x20) {
      out.push_back(' ');
    } else if (const std::string_view form = Ligature(u); !form.empty()) {
      out.append(form);
    } else {
      const unsigned char b = UnitTable()[u];
      out.push_back(b != 0 ? static_cast<char>(b) : '?');
    }
  }
  return out;
}

std::string DocumentInfo(const poppler::document& doc) {
  int major = 0, minor = 0;
  doc.get_pdf_version(&major, &minor);
  std::string info = std::to_string(major) + "." + std::to_string(minor) + '\x01';
  const poppler::ustring fields[] = {doc.get_title(),  doc.get_subject(), doc.get_keywords(),
                                     doc.get_author(), doc.get_creator(), doc.get_producer()};
  for (const poppler::ustring& field : fields) info.append(PropertyText(field)).push_back('\x01');
  return info;
}

// A document of no pages, kept open for the life of the process.
constexpr char kKeeperPdf[] =
    "%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n"
    "2 0 obj <</Type /Pages /Kids [] /Count 0>> endobj\n"
    "trailer <</Root 1 0 R>>\n%%EOF\n";

// Prepares poppler once per process. It reports every damaged object on stderr; a converter
// reports only its result. And it builds its global tables (character names, encodings, font
// lists) when the first document opens and frees them when the last one closes: a runner that
// converts many files keeps one small document open, so that the tables are built once
// instead of for each file (a failed or tiny PDF cost more in those tables than in itself).
void PreparePoppler() {
  static std::once_flag once;
  std::call_once(once, [] {
    poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    static const poppler::document* keeper =
        poppler::document::load_from_raw_data(kKeeperPdf, sizeof kKeeperPdf - 1);
    (void)keeper;
  });
}

// The text of one page in reading order, as poppler lays it out (the costly part).
poppler::ustring PageText(const poppler::document& doc, int index) {
  const std::unique_ptr<poppler::page> page(doc.create_page(index));
  if (!page) return {};
  return page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout);
}

// Converts the text of the pages in order until the word bound or the sink stops it; the
// text of page i comes from `text_of(i)`.
template <typename TextOf>
bool ConvertPages(int pages, int max_words, const TTextSink& sink, TextOf&& text_of) {
  TTextConverter converter(max_words);
  std::string chunk;
  for (int index = 0; index < pages && !converter.Full(); ++index) {
    const poppler::ustring text = text_of(index);
    chunk.clear();
    converter.Append(text.data(), text.size(), chunk);
    if (chunk.empty()) continue;
    if (chunk.size() < 2 || chunk.compare(chunk.size() - 2, 2, "\r\n") != 0) chunk.append("\r\n");
    if (!sink(chunk)) return false;
  }
  return true;
}

// Converts the pages in order until the word bound or the sink stops it.
bool ExtractText(const poppler::document& doc, int max_words, const TTextSink& sink) {
  return ConvertPages(doc.pages(), max_words, sink,
                      [&doc](int index) { return PageText(doc, index); });
}

// Lays out the odd pages of a second copy of the document on its own thread, at most a few
// pages ahead, while the caller lays out the even ones: a long document converts in about
// half the time on two cores. Each thread has its own document; poppler objects are never
// shared between them.
class TOddPages {
 public:
  explicit TOddPages(std::unique_ptr<poppler::document> doc)
      : doc_(std::move(doc)), pages_(doc_->pages()), thread_([this] { Run(); }) {}
  ~TOddPages() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  TOddPages(const TOddPages&) = delete;
  TOddPages& operator=(const TOddPages&) = delete;

  // The text of odd page `index`, in rising order of calls. Throws what the thread caught.
  poppler::ustring Take(int index) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this, index] {
      return error_ || next_taken_ + 2 * static_cast<int>(ready_.size()) > index;
    });
    if (error_) std::rethrow_exception(error_);
    while (next_taken_ < index) {  // pages the caller skipped
      ready_.pop_front();
      next_taken_ += 2;
    }
    poppler::ustring text = std::move(ready_.front());
    ready_.pop_front();
    next_taken_ += 2;
    changed_.notify_all();
    return text;
  }

 private:
  static constexpr size_t kAhead = 4;  // odd pages laid out and not yet taken, at the most

  void Run() {
    try {
      for (int index = 1; index < pages_; index += 2) {
        {
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait(lock, [this] { return stop_ || ready_.size() < kAhead; });
          if (stop_) return;
        }
        poppler::ustring text = PageText(*doc_, index);
        std::lock_guard<std::mutex> lock(mutex_);
        ready_.push_back(std::move(text));
        changed_.notify_all();
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      error_ = std::current_exception();
      changed_.notify_all();
    }
  }

  std::unique_ptr<poppler::document> doc_;  // this thread's copy of the document
  const int pages_;                         // pages of the document
  std::mutex mutex_;                        // guards the fields below
  std::condition_variable changed_;         // signals every change of them
  std::deque<poppler::ustring> ready_;      // odd pages laid out, in order
  int next_taken_ = 1;                      // the odd page ready_.front() holds
  bool stop_ = false;                       // the caller needs no more pages
  std::exception_ptr error_;                // what ended the thread, if anything
  std::thread thread_;                      // runs Run; declared last, started last
};

// Documents with at least this many pages are laid out on two threads.
constexpr int kTwoThreadPages = 8;

TPdfResult Check(const poppler::document* doc) {
  if (doc == nullptr) return TPdfResult::kUnreadable;
  if (doc->is_locked()) return TPdfResult::kLocked;
  return TPdfResult::kOk;
}

}  // namespace

unsigned char To1250(char32_t code_point) {
  return code_point < 0x10000 ? UnitTable()[code_point] : 0;
}

bool TTextConverter::Append(const unsigned short* units, size_t count, std::string& out) {
  if (full_) return false;
  const auto& table = UnitTable();
  for (size_t i = 0; i < count; ++i) {
    const unsigned short u = units[i];
    const bool word = IsWordUnit(u);
    if (in_word_ && !word && max_words_ > 0 && words_ >= max_words_) {
      full_ = true;
      in_word_ = false;
      return false;
    }
    if (word && !in_word_) ++words_;
    in_word_ = word;
    if (u < 0x80 && u >= 0x20) {
      out.push_back(static_cast<char>(u));
    } else if (u == '\n') {
      out.append("\r\n");
    } else if (u == '\f') {
      // Poppler ends a page with a form feed; the page's own line end follows it.
    } else if (u < 0x20) {
      out.push_back(u == '\t' ? '\t' : ' ');
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      // The low half of a surrogate pair: its high half already gave the '?'.
    } else if (const std::string_view form = Ligature(u); !form.empty()) {
      out.append(form);
    } else {
      const unsigned char b = table[u];
      out.push_back(b != 0 ? static_cast<char>(b) : '?');
    }
  }
  // A bound reached by the very last word of the text ends it too.
  if (in_word_ && max_words_ > 0 && words_ >= max_words_) {
    full_ = true;
    return false;
  }
  return true;
}

TPdfResult ReadPdf(std::string_view bytes, int max_words, TPdfText& out) {
  out = TPdfText();
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return TPdfResult::kUnreadable;
  try {
    PreparePoppler();
    const std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    const TPdfResult result = Check(doc.get());
    if (result != TPdfResult::kOk) return result;
    out.Info = DocumentInfo(*doc);
    ExtractText(*doc, max_words, [&out](std::string_view chunk) {
      out.Text.append(chunk);
      return true;
    });
    return TPdfResult::kOk;
  } catch (const std::exception&) {
    out = TPdfText();
    return TPdfResult::kUnreadable;
  }
}

TPdfResult ReadPdfFile(const std::string& path, int max_words, TPdfText& out,
                       const TTextSink& sink) {
  out = TPdfText();
  try {
    PreparePoppler();
    const std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
    const TPdfResult result = Check(doc.get());
    if (result != TPdfResult::kOk) return result;
    out.Info = DocumentInfo(*doc);
    const TTextSink append = [&out](std::string_view chunk) {
      out.Text.append(chunk);
      return true;
    };
    const TTextSink& to = sink ? sink : append;
    const int pages = doc->pages();
    std::unique_ptr<poppler::document> copy;
    if (pages >= kTwoThreadPages && std::thread::hardware_concurrency() > 1)
      copy.reset(poppler::document::load_from_file(path));
    bool written;
    if (copy && !copy->is_locked() && copy->pages() == pages) {
      TOddPages odd(std::move(copy));
      written = ConvertPages(pages, max_words, to, [&](int index) {
        return index % 2 == 1 ? odd.Take(index) : PageText(*doc, index);
      });
    } else {
      written = ExtractText(*doc, max_words, to);
    }
    return written ? TPdfResult::kOk : TPdfResult::kOutputError;
  } catch (const std::exception&) {
    return TPdfResult::kUnreadable;
  }
}

int ConvertPdf(const char* src, const char* out, int max_words, char* info, int info_size) {
  if (info != nullptr && info_size > 0) info[0] = '\0';
  if (src == nullptr || out == nullptr) return static_cast<int>(TPdfResult::kBadArguments);

  // The output file is opened at the first page with text, so a document without text
  // leaves no file behind.
  std::FILE* file = nullptr;
  bool failed = false;
  const TTextSink sink = [&](std::string_view chunk) {
    if (file == nullptr) file = std::fopen(out, "wb");
    failed = file == nullptr || std::fwrite(chunk.data(), 1, chunk.size(), file) != chunk.size();
    return !failed;
  };
  TPdfText text;
  TPdfResult result = ReadPdfFile(src, max_words, text, sink);
  if (file != nullptr && std::fclose(file) != 0) failed = true;
  if (failed) {
    if (file != nullptr) std::remove(out);
    result = TPdfResult::kOutputError;
  } else if (result == TPdfResult::kUnreadable && file != nullptr) {
    std::remove(out);  // an exception half-way: no half text
  }
  if (result == TPdfResult::kOk && info != nullptr && info_size > 0) {
    const size_t length = std::min(text.Info.size(), static_cast<size_t>(info_size - 1));
    std::memcpy(info, text.Info.data(), length);
    info[length] = '\0';
  }
  return static_cast<int>(result);
}

}  // namespace varnolis::pdf2text
