/*
 * Converts between the platform's code-page text and QString, going through UTF-8 in both
 * directions with the platform codec functions.
 */
#include "ui/u_UiText.h"

#include "platform/TextCodec.h"

namespace varnolis::ui {

QString FromCodePage(std::string_view cp1250) {
  const std::string utf8 = platform::Cp1250ToUtf8(cp1250);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ToCodePage(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return platform::Utf8To1250(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

}  // namespace varnolis::ui
