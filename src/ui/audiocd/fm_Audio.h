// TfmAudio: the audio CD of the drive, identified through CDDB. It runs the lookup (with the
// status window TfmInfo and, for several matches, the choice TfmSelectCD), holds the disc data
// of the last lookup for the index options dialog, the update of a disk and the track handler,
// and shows the disc's tracks for confirmation.
#pragma once

#include "audiocd/u_Cddb.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <memory>

namespace varnolis::ui {

class TfmInfo;
class TfmSelectCD;

class TfmAudio : public QDialog {
  Q_OBJECT

 public:
  // The confirmation grid stops after this many tracks.
  static constexpr int kMaxTracks = 100;

  explicit TfmAudio(QWidget* parent = nullptr);
  ~TfmAudio() override;

  // Looks the disc in `source` (a drive such as /dev/sr0, or a disc image's cue sheet) up
  // with the CDDB settings of the store. The network work runs on a thread of its own while
  // the status window shows how far it got; a failure shows its message for MessageMs. True
  // when the disc title is known; the track handler then reads the disc data.
  bool LookupAudioCd(const QString& source);
  // Shows the disc title and the tracks modally: 1 after "OK", 0 after "Cancel" or when there
  // is no disc data or no first track title (then nothing is shown).
  int ConfirmAudioCd();
  // Forgets the disc data (the track handler then finds none).
  void ClearAudioCd();

  QString DiscTitle() const;
  QString TrackTitle(int index) const;
  QString ExtendedData() const;
  const audiocd::TAudioCdRecord& Record() const { return record_; }

  // Fills the confirmation controls from the disc data; the number of track rows.
  int FillTracks();

  // The settings the lookup uses; by default those of the store, read at each lookup.
  void SetCddbSettings(const audiocd::TCddbSettings& settings);
  // How long a failure's message and the status window after a failed lookup stay visible.
  void SetMessageTimes(int message_ms, int linger_ms);

  TfmInfo* InfoWindow() const { return info_.get(); }
  TfmSelectCD* SelectWindow() const { return select_.get(); }

 private:
  void ShowFor(const QString& text, int ms);

  QLabel* lAuthorTitle = nullptr;     // "Author / Title"
  QLineEdit* eAuthorTitle = nullptr;  // the disc title
  QTableWidget* sgTracks = nullptr;   // track number and title, one row per track
  QPushButton* bOK = nullptr;
  QPushButton* bCancel = nullptr;
  std::unique_ptr<TfmInfo> info_;                     // the status window
  std::unique_ptr<TfmSelectCD> select_;               // the choice among several matches
  audiocd::TAudioCdRecord record_;                    // the disc data of the last lookup
  std::unique_ptr<audiocd::TCddbSettings> settings_;  // set by SetCddbSettings, else none
  int message_ms_ = 4000;                             // a failure's message
  int linger_ms_ = 1000;                              // the status window after nothing was found
};

}  // namespace varnolis::ui
