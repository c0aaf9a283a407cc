#include "ui/preview/u_PreviewCharset.h"

#include <QMenu>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/TextCodec.h"
#include "ui/u_Language.h"
#include "ui/u_UiText.h"

namespace varnolis::ui {

namespace {

std::mutex charset_lock;            // previews read the set on worker threads
QString chosen_set = "iso-8859-1";  // the preview character set
QString decoding_set;               // what previews read with ("" until a choice)

// The name the system's converters know for a menu's set name.
QString ConverterName(QString name) {
  name = name.trimmed().toLower();
  if (name.startsWith("charset=")) name = name.mid(8);  // one caption names it so
  if (name == "x-mac-cyrillic") return "maccyrillic";
  if (name == "ks_c_5601-1987") return "cp949";
  if (name == "iso-8859-8-i") return "iso-8859-8";  // logical order: the same letters
  return name;
}

// The most of an HTML file the browser view reads.
constexpr qint64 kBrowserFileLimit = 4 * 1024 * 1024;

// The character set an HTML page declares in its head ("charset=..."), "" when none.
std::string DeclaredCharset(std::string_view bytes) {
  std::string head(bytes.substr(0, 4096));
  for (char& c : head)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const size_t at = head.find("charset=");
  if (at == std::string::npos) return {};
  size_t start = at + 8;
  while (start < head.size() && (head[start] == '"' || head[start] == '\'')) ++start;
  size_t end = start;
  while (end < head.size() && (std::isalnum(static_cast<unsigned char>(head[end])) ||
                               std::strchr("-_.:", head[end]) != nullptr))
    ++end;
  return head.substr(start, end - start);
}

}  // namespace

const QStringList& PreviewCharsetCaptions() {
  static const QStringList captions = {
      "windows-1253 Greek (Windows)",
      "iso-8859-7  Greek (ISO)",
      "iso-8859-5 Cyrillic (ISO)",
      "charset=iso-8859-1   Western European (ISO)",
      "windows-1252   Western European (Windows)",
      "iso-8859-2   Central European (ISO)",
      "windows-1250   Central European (Windows)",
      "KOI8-R Cyrillic (KOI8-R)",
      "x-mac-cyrillic Cyrillic (Mac)",
      "windows-1251 Cyrillic (Windows)",
      "euc-kr Korean (EUC)",
      "iso-2022-kr Korean (ISO)",
      "ks_c_5601-1987 Korean",
      "iso-8859-9 Turkish (ISO)",
      "windows-1254 Turkish (Windows)",
      "iso-8859-6 Arabic (ISO)",
      "windows-1256 Arabic (Windows)",
      "iso-8859-4 Baltic (ISO)",
      "windows-1257 Baltic (Windows)",
      "EUC-CN Chinese Simplified (EUC) ",
      "gb2312 Chinese Simplified (GB2312) ",
      "windows-1255   Hebrew (Windows)",
      "iso-8859-8   Hebrew (ISO-Visual)",
      "iso-8859-8-i    Hebrew (ISO-Logical)",
  };
  return captions;
}

QString PreviewCharset() {
  std::lock_guard<std::mutex> guard(charset_lock);
  return chosen_set;
}

QString PreviewDecodingCharset() {
  std::lock_guard<std::mutex> guard(charset_lock);
  return decoding_set;
}

void ChoosePreviewCharset(const QString& caption) {
  const QString first = caption.section(' ', 0, 0);
  std::lock_guard<std::mutex> guard(charset_lock);
  chosen_set = first;
  decoding_set = ConverterName(first);
}

QString PreviewTextOf(std::string_view bytes, const QString& set) {
  if (!set.isEmpty() && set != "windows-1250" && set != "cp1250") {
    if (const auto utf8 = platform::CharsetToUtf8(bytes, set.toStdString()))
      return QString::fromStdString(*utf8);
  }
  return FromCodePage(bytes);
}

QString PreviewTextOf(std::string_view bytes) {
  return PreviewTextOf(bytes, PreviewDecodingCharset());
}

// The markup of an HTML file for the browser view, read in the character set it declares,
// else as UTF-8 when it is that, else in the preview character set; "" for anything but a
// regular file.
QString ReadHtmlPage(const std::string& path, const QString& charset) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return {};
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<size_t>(kBrowserFileLimit), '\0');
  in.read(bytes.data(), kBrowserFileLimit);
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (bytes.empty()) return {};
  const std::string declared = DeclaredCharset(bytes);
  if (!declared.empty() && declared != "utf-8" && declared != "utf8") {
    if (const auto utf8 = platform::CharsetToUtf8(bytes, declared))
      return QString::fromStdString(*utf8);
  }
  if (platform::CheckUtf8(bytes).well_formed) return QString::fromUtf8(bytes);
  return PreviewTextOf(bytes, charset);
}

void FillPreviewCharsetMenu(QMenu* menu, std::function<void()> chosen) {
  for (const QString& caption : PreviewCharsetCaptions()) {
    // A caption names the set it chooses, so it is data, never translated.
    MarkAsData(menu->addAction(caption, menu, [caption, chosen] {
      ChoosePreviewCharset(caption);
      if (chosen) chosen();
    }));
  }
}

}  // namespace varnolis::ui
