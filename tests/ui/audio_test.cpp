// The audio CD windows over a disc image and a CDDB server on 127.0.0.1: the status window,
// the choice among several matches, the confirmation of the tracks, and the disc data that the
// track handler then reads.
#include <gtest/gtest.h>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "audiocd/fake_cddb_server.h"
#include "support/test_support.h"
#include "ui/audiocd/fm_Audio.h"
#include "ui/audiocd/fm_Info.h"
#include "ui/audiocd/fm_SelectCD.h"

namespace varnolis::ui {
namespace {

// Twelve titled tracks; the disc title split over two lines.
const char kEntry[] =
    "210 misc 12345678 CD database entry follows\r\n"
    "DTITLE=Prague Brass / Music for a \r\nDTITLE=Bridge\r\n"
    "TTITLE0=One\r\nTTITLE1=Two\r\nTTITLE2=Three\r\nTTITLE3=Four\r\nTTITLE4=Five\r\n"
    "TTITLE5=Six\r\nTTITLE6=Seven\r\nTTITLE7=Eight\r\nTTITLE8=Nine\r\nTTITLE9=Ten\r\n"
    "TTITLE10=Eleven\r\nTTITLE11=Twelve\r\nTTITLE12=\r\nEXTD=Live\\nin Prague\r\n.\r\n";
// Code 211 lists two close matches. Only the second one (misc 12345678) is answered with kEntry
// when it is read, so the choice must move to row 1 for the lookup to succeed.
const char kTwoMatches[] =
    "211 close matches\r\nrock 0a0b0c0d Someone / Else\r\nmisc 12345678 Prague Brass / "
    "Music for a Bridge\r\n.\r\n";

// Each test builds its own cue image and points the CDDB settings at the fake server on port
// `port`. The 500 ms timeouts let an unanswered request fail within the test instead of hanging
// it.
struct Fixture {
  test::TempDir dir;
  std::string cue;
  TfmAudio audio;

  explicit Fixture(int port) {
    // Three tracks start at 0, 100 and 200, and the image ends at 400.
    cue = test::WriteCueImage(dir.path().string(), {0, 100, 200}, 400);
    audiocd::TCddbSettings settings;
    settings.Server = "127.0.0.1";
    settings.Port = std::to_string(port);
    settings.ConnectTimeoutMs = 500;
    settings.TimeoutMs = 500;
    audio.SetCddbSettings(settings);
    audio.SetMessageTimes(20, 20);
  }
};

// Runs `action` once `window` is shown (a modal dialog opened later, from a nested event
// loop); checks every 10 ms.
void WhenShown(QWidget* window, std::function<void()> action) {
  // The timer has no parent and removes itself with deleteLater once the window is visible. It
  // stops before `action` runs, because an action that opens a nested event loop would otherwise
  // let the timer fire and run the action a second time.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, window, action] {
    if (!window->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    action();
  });
  timer->start(10);
}

// LookupAudioCd and ConfirmAudioCd block in modal loops, so each window's action is registered
// with WhenShown before the call that opens it.
TEST(AudioCd, ChosenMatchIsReadConfirmedAndHandedToTheTrackHandler) {
  // Only the read of misc 12345678 gets the full entry; every other request, the query included,
  // gets the two matches.
  test::FakeCddbServer server([](const std::string& target) {
    return test::Answer{target.find("cddb+read+misc+12345678") != std::string::npos ? kEntry
                                                                                    : kTwoMatches};
  });
  Fixture f(server.port());
  int dialogs = 0;
  WhenShown(f.audio.SelectWindow(), [&] {
    TfmSelectCD* select = f.audio.SelectWindow();
    ++dialogs;
    auto* list = select->findChild<QListWidget*>("lbCD");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentRow(), 0);
    list->setCurrentRow(1);
    QTest::mouseClick(select->findChild<QPushButton*>("bOK"), Qt::LeftButton);
  });
  // Returns only after the select window's OK and the read, which is why `dialogs` is checked
  // afterwards.
  ASSERT_TRUE(f.audio.LookupAudioCd(QString::fromStdString(f.cue)));
  EXPECT_EQ(dialogs, 1);
  EXPECT_FALSE(f.audio.InfoWindow()->isVisible());
  // Both DTITLE lines are joined: "Prague Brass / Music for a " plus "Bridge". EXTD's escaped \n
  // becomes a real newline.
  EXPECT_EQ(f.audio.DiscTitle(), "Prague Brass / Music for a Bridge");
  EXPECT_EQ(f.audio.ExtendedData(), "Live\nin Prague");

  // The lookup leaves the disc data in a shared source that the track handler reads; TrackTitle
  // counts from 0, so 11 is the twelfth title.
  const std::shared_ptr<const TAudioCdSource> source = CurrentAudioCdSource();
  ASSERT_TRUE(source);
  EXPECT_EQ(source->TrackTitle(11), "Twelve");

  WhenShown(&f.audio, [&] {
    auto* grid = f.audio.findChild<QTableWidget*>("sgTracks");
    EXPECT_EQ(grid->rowCount(), 12);  // the list ends after track 12
    EXPECT_EQ(grid->item(11, 0)->text(), "12");
    EXPECT_EQ(grid->item(11, 1)->text(), "Twelve");
    EXPECT_EQ(f.audio.findChild<QLineEdit*>("eAuthorTitle")->text(),
              "Prague Brass / Music for a Bridge");
    QTest::mouseClick(f.audio.findChild<QPushButton*>("bOK"), Qt::LeftButton);
  });
  // OK gives 1 and Cancel gives 0. Each call shows the window again, so a fresh WhenShown goes
  // before each one.
  EXPECT_EQ(f.audio.ConfirmAudioCd(), 1);
  WhenShown(&f.audio,
            [&] { QTest::mouseClick(f.audio.findChild<QPushButton*>("bCancel"), Qt::LeftButton); });
  EXPECT_EQ(f.audio.ConfirmAudioCd(), 0);

  // With the shared source cleared, ConfirmAudioCd returns 0 without showing the window, so no
  // WhenShown is registered.
  f.audio.ClearAudioCd();
  EXPECT_FALSE(CurrentAudioCdSource());
  EXPECT_EQ(f.audio.ConfirmAudioCd(), 0);  // nothing to show: no dialog
}

TEST(AudioCd, FailuresShowTheirMessageAndFindNothing) {
  struct Case {
    const char* name;
    test::Answer answer;
    bool cancel_choice;
    const char* message;
  };
  // Both the cancelled choice and "202 No match" end with the same not-found message; the silent
  // server gets the HTTP failure text instead.
  const Case cases[] = {
      {"choice cancelled", {kTwoMatches}, true, "CD info not found"},
      {"no match", {"202 No match\r\n"}, false, "CD info not found"},
      {"silent server", {"", true}, false, "Error: THttpCli.Get failed, check CDDB settings/proxy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server lambda captures `c` by reference; `c` outlives the server, which is destroyed at
    // the end of each loop pass.
    test::FakeCddbServer server([&](const std::string&) { return c.answer; });
    Fixture f(server.port());
    // Only the cancel case opens the select window; in the other cases it never appears, so no
    // action is registered.
    if (c.cancel_choice) {
      WhenShown(f.audio.SelectWindow(), [&] {
        QTest::mouseClick(f.audio.SelectWindow()->findChild<QPushButton*>("bCancel"),
                          Qt::LeftButton);
      });
    }
    EXPECT_FALSE(f.audio.LookupAudioCd(QString::fromStdString(f.cue)));
    // The info window keeps its last text after it is hidden, which is what lets the message be
    // checked here.
    EXPECT_EQ(f.audio.InfoWindow()->Text(), c.message);
    EXPECT_FALSE(f.audio.InfoWindow()->isVisible());
    EXPECT_EQ(f.audio.DiscTitle(), "");
    EXPECT_FALSE(CurrentAudioCdSource());
  }
  // No disc: no message of its own.
  Fixture f(1);
  EXPECT_FALSE(f.audio.LookupAudioCd("/nonexistent/sr9"));
  EXPECT_EQ(f.audio.InfoWindow()->Text(), "Contacting CDDB");
}

}  // namespace
}  // namespace varnolis::ui
