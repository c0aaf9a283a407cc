// Marking the searched words in a preview document: whole words first, then (unless the
// search ran on whole words) parts of words, in the two colours of the preview.
#pragma once

#include <QString>
#include <QStringList>

class QTextDocument;

namespace varnolis::ui {

// The words of a query as the preview marks them: the words the search engine looks up
// (operators, "+", "-" and bracketed conditions are no words).
QStringList QueryWordsOf(const QString& query);

struct THighlightColours {
  QString FirstPass = "yellow";    // whole words
  QString SecondPass = "#80FFFF";  // parts of words
  QString Text = "#000000";
  // The colours of "Invert colors".
  static THighlightColours Inverted() { return {"#008844", "#004488", "#000000"}; }
};

// Marks every word of the query in the document. The first pass marks whole words (letter
// case ignored); unless `whole_words_only`, a second pass marks each other occurrence, also
// inside words, that the first pass left unmarked. At most 10,000 finds over all words.
// Returns the number of ranges marked.
int HighlightQueryWords(QTextDocument* document, const QString& query, bool whole_words_only,
                        const THighlightColours& colours = THighlightColours());

}  // namespace varnolis::ui
