#include "ui/preview/u_QueryHighlight.h"

#include <QTextCursor>
#include <QTextDocument>
#include <utility>
#include <vector>

#include "search/u_IndexerFinder.h"
#include "ui/u_UiText.h"

namespace varnolis::ui {

namespace {

constexpr int kMostFinds = 10000;

std::string Trim(const std::string& text) {
  const size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return text.substr(b, text.find_last_not_of(' ') - b + 1);
}

}  // namespace

QStringList QueryWordsOf(const QString& query) {
  std::string rest = ToCodePage(query);
  for (char& c : rest)
    if (c == '+' || c == '-') c = ' ';
  QStringList words;
  for (int guard = 0; guard < 1000; ++guard) {
    rest = Trim(rest);
    TQueryOperator op = TQueryOperator::And;
    const std::string word = NextQueryWord(rest, op);
    if (word.empty()) break;
    words << FromCodePage(word);
  }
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
