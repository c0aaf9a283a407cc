// The preview character set: one text for the whole program naming the character set that
// previewed text is read in. The "Preview Charset" menus of the catalogue window and the
// search window change it; it starts as "iso-8859-1" and is not kept between runs. The pages
// previews are shown in are Unicode and declare UTF-8 whatever the set.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <string_view>

class QMenu;

namespace varnolis::ui {

// The captions of the "Preview Charset" menu, in its order.
const QStringList& PreviewCharsetCaptions();

// The preview character set: the first word of the caption chosen last ("iso-8859-1" before
// any choice).
QString PreviewCharset();
// Sets the preview character set to the first word of `caption` (the text before its first
// blank).
void ChoosePreviewCharset(const QString& caption);

// A preview text (the catalogue's Windows-1250 bytes) for showing. Until a character set is
// chosen the bytes are read as Windows-1250, the index's own code page; after a choice, as
// that character set. A set the system cannot convert reads as Windows-1250.
QString PreviewTextOf(std::string_view bytes);
// The same with a given set name ("" for the catalogue's code page); safe off the interface
// thread.
QString PreviewTextOf(std::string_view bytes, const QString& charset);
// The set PreviewTextOf reads with now ("" until one is chosen).
QString PreviewDecodingCharset();

// The markup of an HTML file for a browser view (at most 4 MiB), in the character set the
// page declares, else as UTF-8 when it is that, else in `charset` (as PreviewTextOf); ""
// for anything but a regular file. Safe off the interface thread.
QString ReadHtmlPage(const std::string& path, const QString& charset);

// Fills `menu` with the captions, marked as data (language files leave them alone); choosing
// one sets the preview character set and then calls `chosen`.
void FillPreviewCharsetMenu(QMenu* menu, std::function<void()> chosen);

}  // namespace varnolis::ui
