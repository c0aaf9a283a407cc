#include "ui/preview/u_PreviewCharset.h"

#include <QMenu>
#include <mutex>

#include "platform/TextCodec.h"
#include "ui/u_UiText.h"

namespace varnolis::ui {

namespace {

std::mutex charset_lock;         // previews read the set on worker threads
QString charset = "iso-8859-1";  // the preview character set
QString decoding;                // what previews read with ("" until a choice)

// The name the system's converters know for a menu's set name.
QString ConverterName(QString name) {
  name = name.trimmed().toLower();
  if (name.startsWith("charset=")) name = name.mid(8);  // one caption names it so
  if (name == "x-mac-cyrillic") return "maccyrillic";
  if (name == "ks_c_5601-1987") return "cp949";
  if (name == "iso-8859-8-i") return "iso-8859-8";  // logical order: the same letters
  return name;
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
  return charset;
}

QString PreviewDecodingCharset() {
  std::lock_guard<std::mutex> guard(charset_lock);
  return decoding;
}

void ChoosePreviewCharset(const QString& caption) {
  const QString first = caption.section(' ', 0, 0);
  std::lock_guard<std::mutex> guard(charset_lock);
  charset = first;
  decoding = ConverterName(first);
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

void FillPreviewCharsetMenu(QMenu* menu, std::function<void()> chosen) {
  for (const QString& caption : PreviewCharsetCaptions()) {
    menu->addAction(caption, menu, [caption, chosen] {
      ChoosePreviewCharset(caption);
      if (chosen) chosen();
    });
  }
}

}  // namespace varnolis::ui
