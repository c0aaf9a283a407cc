// TFormHintMemoHB: the pop-up text window. A file's text is drawn on a pale yellow card under
// the mouse; markers in the text ("\@@B" and the like) switch the style of what follows. The
// window closes by itself: on a key or mouse press, after more than 10 mouse moves, when the
// mouse leaves it once it is armed, and after its longest showing time in any case.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <vector>

namespace varnolis::ui {

// One piece of the pop-up text, from its marker to the next one. Markers: 'F' black (the
// default), 'B' bold red, 'U' bold green, 'I' bold italic blue, 'O' bold italic grey,
// 'W' bold purple.
struct THintRun {
  char Marker = 'F';
  QString Text;
};

// The pieces of a marked-up text ("\@@" followed by a marker letter starts a piece; an
// unknown letter is kept as text). Empty pieces are left out.
std::vector<THintRun> ParseHintText(const QString& text);

// Why a pop-up text window closed.
enum class THintClose { Key, MousePress, MouseMoves, MouseLeft, TimeOut };

class TFormHintMemoHB : public QDialog {
  Q_OBJECT
 public:
  // `text`: marked-up text; `width`: the window's width; `longest_ms`: closes after this long
  // at the latest; `arming_ms`: from then on the mouse leaving the window closes it.
  TFormHintMemoHB(const QString& text, int width, int longest_ms, int arming_ms,
                  QWidget* parent = nullptr);

  // Places the window at (left, top), or centred on the mouse and 10 pixels above it, kept
  // off the screen's bottom edge.
  void Place(bool centre, int left, int top);

  const std::vector<THintRun>& Runs() const { return runs_; }
  // The lines as drawn, each with the marker of its first piece.
  const std::vector<THintRun>& Lines() const { return lines_; }
  bool Armed() const { return armed_; }
  THintClose Reason() const { return reason_; }

  QTimer Timer;     // arms the window once, after the arming delay
  QTimer TimerIn;   // once armed, every 5 ms: closes when the mouse is outside
  QTimer TimerMax;  // closes after the longest showing time

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Draw(int width);
  void CloseFor(THintClose reason);

  std::vector<THintRun> runs_;
  std::vector<THintRun> lines_;
  QImage bitmap_;  // the drawn text
  int drawn_height_ = 0;
  bool armed_ = false;
  int moves_ = 0;
  THintClose reason_ = THintClose::TimeOut;
};

// Shows the pop-up text window modally and returns when it closed, and why. The cursor is
// hidden meanwhile, the mouse is put on the window's centre and given back its place after.
THintClose ShowTextHint(const QString& text, bool centre, int left, int longest_ms, int arming_ms,
                        int width, int top, QWidget* parent = nullptr);

// True while a pop-up text window shows (previews wait for it to close).
bool TextHintShowing();

}  // namespace varnolis::ui
