#include "ui/preview/u_QueryHighlight.h"

#include <QTextCursor>
#include <QTextDocument>
#include <utility>
#include <vector>

#include "search/u_SearchRequest.h"
#include "ui/u_UiText.h"

namespace varnolis::ui {

namespace {

constexpr int kMostFinds = 10000;

}  // namespace

QStringList QueryWordsOf(const QString& query) {
  // "+" and "-" join or split words in the query; here each side is a word to mark. The
  // rest is read as the engine reads it: conditions taken out, operators dropped.
  std::string text = ToCodePage(query);
  for (char& c : text)
    if (c == '+' || c == '-') c = ' ';
  const TParsedQuery parsed = ParseQuery(text, TDateFormat::FromSystem());
  QStringList words;
  for (const TQueryTerm& term : parsed.Terms)
    if (!term.Word.empty()) words << FromCodePage(term.Word);
  return words;
}

int HighlightQueryWords(QTextDocument* document, const QString& query, bool whole_words_only,
                        const THighlightColours& colours) {
  int finds = 0;
  int marked = 0;
  // Ranges marked by the first pass, which the second pass leaves in their colour.
  std::vector<std::pair<int, int>> whole;
  auto mark = [&](QTextCursor& range, const QString& background) {
    QTextCharFormat format;
    format.setBackground(QColor(background));
    format.setForeground(QColor(colours.Text));
    range.mergeCharFormat(format);
    ++marked;
  };
  for (const QString& word : QueryWordsOf(query)) {
    QTextCursor at(document);
    while (finds < kMostFinds) {
      ++finds;
      at = document->find(word, at, QTextDocument::FindWholeWords);
      if (at.isNull()) break;
      if (!at.hasSelection()) continue;
      whole.emplace_back(at.selectionStart(), at.selectionEnd());
      mark(at, colours.FirstPass);
    }
  }
  if (whole_words_only) return marked;
  for (const QString& word : QueryWordsOf(query)) {
    QTextCursor at(document);
    while (finds < kMostFinds) {
      ++finds;
      at = document->find(word, at);
      if (at.isNull()) break;
      if (!at.hasSelection()) continue;
      bool inside_whole = false;
      for (const auto& [b, e] : whole)
        if (at.selectionStart() < e && at.selectionEnd() > b) inside_whole = true;
      if (!inside_whole) mark(at, colours.SecondPass);
    }
  }
  return marked;
}

}  // namespace varnolis::ui
