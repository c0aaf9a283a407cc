/*
 * A marked-up text is split into styled runs and drawn character by character onto an image. The
 * result is shown in a frameless, always-on-top modal window. Lines wrap at the window's width and
 * stop near the card's bottom. The window closes on a key, a mouse press, more than 10 moves or
 * the mouse leaving once armed, or on its longest-time timer. ShowTextHint builds and places the
 * window, hides the cursor, runs it modally and then puts the cursor back, counting open windows
 * for TextHintShowing.
 */
#include "ui/preview/u_FormHintMemoHB.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace varnolis::ui {

namespace {

constexpr int kMargin = 3;            // text starts this far inside the left and top edges
constexpr int kBottomReserve = 20;    // no line comes closer than this to the card's bottom
constexpr int kMaxLinesPerRun = 500;  // lines drawn of one marker's text at most
constexpr int kMovesToClose = 10;     // more mouse moves than this over the window close it
const QColor kBackground(255, 255, 170);

int showing = 0;  // pop-up windows open now

struct TRunStyle {
  QColor Colour;
  bool Bold;
  bool Italic;
  int Points;
};

// Any other letter, 'F' among them, falls to the default: black, plain, 8 points.
TRunStyle StyleOf(char marker) {
  switch (marker) {
    case 'B':
      return {QColor(255, 0, 0), true, false, 9};
    case 'U':
      return {QColor(0, 128, 0), true, false, 8};
    case 'I':
      return {QColor(0, 0, 255), true, true, 8};
    case 'O':
      return {QColor(128, 128, 128), true, true, 8};
    case 'W':
      return {QColor(128, 0, 128), true, false, 8};
    default:
      return {QColor(0, 0, 0), false, false, 8};
  }
}

QFont FontOf(const TRunStyle& style) {
  // The TypeWriter hint makes a fixed-pitch font be chosen where Courier New is not installed.
  QFont font("Courier New");
  font.setStyleHint(QFont::TypeWriter);
  font.setPointSize(style.Points);
  font.setBold(style.Bold);
  font.setItalic(style.Italic);
  return font;
}

// Line breaks become line feeds and other control characters blanks, so that nothing
// invisible moves the text about.
QString CleanHintText(const QString& text) {
  QString out = text;
  // Pairs are replaced first so that "a\r\nb" becomes "a\nb" and not two breaks; a lone "\r" then
  // turns into "\n" below.
  out.replace("\r\n", "\n");
  for (QChar& ch : out) {
    if (ch == '\r')
      ch = '\n';
    else if ((ch.unicode() < 32 && ch != '\n') || ch.unicode() == 127)
      ch = ' ';
  }
  return out;
}

QRect ScreenArea() {
  const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  // With no screen at all, a 1024×768 area is assumed.
  return screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

// Example: "x\@@By" gives {F,"x"} and {B,"y"}, while in "a\@@Zb" the letter Z is unknown and the
// whole string stays one F run.
std::vector<THintRun> ParseHintText(const QString& text) {
  static const QString kMark = "\\@@";
  std::vector<THintRun> runs;
  THintRun current;
  qsizetype at = 0;
  while (at < text.size()) {
    const qsizetype mark = text.indexOf(kMark, at);
    // A marker needs a letter after "\@@". A trailing "\@@" is not known and stays as text.
    const bool known =
        mark >= 0 && mark + 3 < text.size() && QString("FBUIOW").contains(text[mark + 3]);
    if (mark < 0) {
      current.Text += text.mid(at);
      break;
    }
    if (!known) {  // not a marker: the text goes on
      current.Text += text.mid(at, mark + 3 - at);
      at = mark + 3;
      continue;
    }
    current.Text += text.mid(at, mark - at);
    // Drops an empty run, as for a marker at the very start or two markers in a row.
    if (!current.Text.isEmpty()) runs.push_back(current);
    current = THintRun{static_cast<char>(text[mark + 3].unicode()), QString()};
    at = mark + 4;
  }
  if (!current.Text.isEmpty()) runs.push_back(current);
  return runs;
}

TFormHintMemoHB::TFormHintMemoHB(const QString& text, int width, int longest_ms, int arming_ms,
                                 QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      runs_(ParseHintText(text)) {
  setObjectName("FormHintMemoHB");
  setMouseTracking(true);
  // Draw comes first because the window's height is the drawn height plus a margin above and
  // below.
  Draw(width);
  setFixedSize(width, drawn_height_ + 2 * kMargin);
  Timer.setSingleShot(true);
  Timer.setInterval(arming_ms);
  // Unlike the other two timers, TimerIn repeats.
  TimerIn.setInterval(5);
  TimerMax.setSingleShot(true);
  TimerMax.setInterval(longest_ms);
  connect(&Timer, &QTimer::timeout, this, [this] {
    armed_ = true;
    TimerIn.start();
  });
  connect(&TimerIn, &QTimer::timeout, this, [this] {
    if (!frameGeometry().contains(QCursor::pos())) CloseFor(THintClose::MouseLeft);
  });
  connect(&TimerMax, &QTimer::timeout, this, [this] { CloseFor(THintClose::TimeOut); });
}

void TFormHintMemoHB::Draw(int width) {
  // The card is the screen's height less 50, and at least 100 pixels.
  const int card_height = std::max(100, ScreenArea().height() - 50);
  bitmap_ = QImage(600, card_height, QImage::Format_RGB32);
  bitmap_.fill(kBackground);
  QPainter painter(&bitmap_);
  const int right = width - kMargin;
  int x = kMargin;
  int y = kMargin;
  // A line can hold runs of 8 and 9 points, so its height is the tallest font set on it.
  int line_height = 0;  // the tallest font on the line being set
  bool line_open = false;
  bool full = false;
  int bottom = kMargin;
  for (const THintRun& run : runs_) {
    const TRunStyle style = StyleOf(run.Marker);
    const QFont font = FontOf(style);
    const QFontMetrics metrics(font);
    painter.setFont(font);
    painter.setPen(style.Colour);
    int lines = 0;
    // This moves down by the taller of the line and the current font, plus 1 pixel, and counts
    // lines for the current run only.
    auto new_line = [&] {
      y += std::max(line_height, metrics.height()) + 1;
      x = kMargin;
      line_height = 0;
      line_open = false;
      ++lines;
    };
    for (const QChar ch : run.Text) {
      if (ch == '\n') {
        // A line feed on an empty line still records an empty line, so blank lines show in
        // Lines().
        if (!line_open) lines_.push_back({run.Marker, QString()});
        new_line();
        if (lines >= kMaxLinesPerRun) break;
        continue;
      }
      const int advance = metrics.horizontalAdvance(ch);
      // Wrapping only happens past the left margin, so a character wider than the whole width
      // still takes a line of its own instead of wrapping forever.
      if (x + advance > right && x > kMargin) {
        new_line();
        if (lines >= kMaxLinesPerRun) break;
      }
      // Setting stops for good, in every later run as well, once a line would come within
      // kBottomReserve of the card's bottom.
      if (y + metrics.height() > card_height - kBottomReserve) {
        full = true;
        break;
      }
      if (!line_open) {
        lines_.push_back({run.Marker, QString()});
        line_open = true;
      }
      lines_.back().Text += ch;
      painter.drawText(x, y + metrics.ascent(), QString(ch));
      x += advance;
      line_height = std::max(line_height, metrics.height());
      // Example: a single line with a font height of 13 makes bottom 16, drawn_height_ 13, and a
      // window 19 pixels high.
      bottom = std::max(bottom, y + line_height);
    }
    if (full) break;
  }
  drawn_height_ = bottom - kMargin;
}

void TFormHintMemoHB::Place(bool centre, int left, int top) {
  const QRect screen = ScreenArea();
  QPoint at(left, top);
  // Centred means the window's middle sits at the cursor's x, with its top edge 10 pixels above
  // the cursor.
  if (centre) at = QCursor::pos() - QPoint(width() / 2, 10);
  // The window shrinks to end 10 pixels above the screen's bottom, but never below 16 pixels.
  if (at.y() + height() > screen.bottom() - 10)
    setFixedHeight(std::max(2 * kMargin + 10, screen.bottom() - 10 - at.y()));
  // Kept clear of the screen's edges: 25 pixels left and top, 50 right and bottom.
  at.setX(std::min(at.x(), screen.right() - 50 - width()));
  at.setY(std::min(at.y(), screen.bottom() - 50 - height()));
  // The max steps come after the min steps, so a window too big for the screen keeps its top-left
  // clearance.
  at.setX(std::max(at.x(), screen.left() + 25));
  at.setY(std::max(at.y(), screen.top() + 25));
  move(at);
}

void TFormHintMemoHB::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The window is activated so keys reach it. The cursor is put in its middle so that the leave
  // check starts from inside.
  activateWindow();
  QCursor::setPos(mapToGlobal(rect().center()));
  moves_ = 0;
  Timer.start();
  TimerMax.start();
}

void TFormHintMemoHB::paintEvent(QPaintEvent* event) {
  (void)event;
  QPainter painter(this);
  painter.fillRect(rect(), kBackground);
  // Only the part of the image the window covers is drawn, then a one-pixel black border.
  painter.drawImage(QPoint(0, 0), bitmap_, QRect(0, 0, width(), height()));
  painter.setPen(Qt::black);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TFormHintMemoHB::keyPressEvent(QKeyEvent* event) {
  event->accept();
  CloseFor(THintClose::Key);
}

void TFormHintMemoHB::mousePressEvent(QMouseEvent* event) {
  event->accept();
  CloseFor(THintClose::MousePress);
}

void TFormHintMemoHB::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  // The move onto the centre at show time is the window's own, not the user's.
  if (armed_ && ++moves_ > kMovesToClose) CloseFor(THintClose::MouseMoves);
}

void TFormHintMemoHB::CloseFor(THintClose reason) {
  // The first close wins: a later timer or event finds the window hidden and keeps the first
  // reason.
  if (!isVisible()) return;
  reason_ = reason;
  Timer.stop();
  TimerIn.stop();
  TimerMax.stop();
  // accept() ends exec() in ShowTextHint.
  accept();
}

THintClose ShowTextHint(const QString& text, bool centre, int left, int longest_ms, int arming_ms,
                        int width, int top, QWidget* parent) {
  TFormHintMemoHB hint(CleanHintText(text), width, longest_ms, arming_ms, parent);
  // The position is saved because showEvent moves the cursor onto the window.
  const QPoint remembered = QCursor::pos();
  QApplication::setOverrideCursor(Qt::BlankCursor);
  hint.Place(centre, left, top);
  // A counter, not a flag, so that nested windows keep TextHintShowing true until the last one
  // closes.
  ++showing;
  hint.exec();
  --showing;
  QCursor::setPos(remembered);
  QApplication::restoreOverrideCursor();
  return hint.Reason();
}

bool TextHintShowing() {
  return showing > 0;
}

}  // namespace varnolis::ui
