// Adding a disk through the windows with real clicks and keys: the options dialog, its
// validation messages, presets, the file type and exclusion dialogs, and the progress window
// that runs the disk on a worker thread and can be paused and stopped.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audiocd/fake_cddb_server.h"
#include "catalogue/u_DiskList.h"
#include "indexer/handlers/u_AudioCdSource.h"
#include "indexer/u_IndexSettings.h"
#include "platform/Drives.h"
#include "platform/ProgramHome.h"
#include "platform/Settings.h"
#include "search/u_DiskSelection.h"
#include "search/u_SearchRun.h"
#include "support/test_support.h"
#include "ui/dialog_driver.h"
#include "ui/u_AddDisk.h"
#include "ui/u_fmExclude.h"
#include "ui/u_fmFileTypes.h"
#include "ui/u_fmIndexOptions.h"
#include "ui/u_fmIndexing.h"
#include "ui/ui_test_support.h"

namespace varnolis::ui {
namespace {

namespace fs = std::filesystem;
using testing::Click;
using testing::DialogDriver;

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Replaces a line edit's text as a person does: select all, type.
void Retype(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Delete);
  testing::TypeText(edit, text);
}

template <typename T>
T* Child(QWidget* window, const char* name) {
  T* child = window->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// Waits (running the event loop) until `done` holds or `ms` pass.
bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (done()) return true;
    QTest::qWait(10);
  }
  return done();
}

class AddDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (tmp_.path() / "config").c_str(), 1);
    home_ = (tmp_.path() / "home").string();
    fs::create_directories(home_);
    root_ = tmp_.path() / "disk";
    Write(root_ / "notes.txt", "wombat lives here");
    Write(root_ / "odd.xyz", "quokka jumps");
    Write(root_ / "sub dir [x]*\xC3\xBC" / "hidden.txt", "numbat hides");
  }

  std::string Catalogue() const { return platform::CatalogueFolder(home_); }

  // How many results the core's search gives for `word` over the catalogue.
  int Hits(const std::string& word) const {
    DiskList disks;
    disks.Load(Catalogue(), {});
    TSearchOptions options;
    options.Query = word;
    options.Limit = 1000;
    const TDiskSelection every_disk;
    TSearchGridSink sink(options.ContentFirst);
    return RunSearch(MakeSearchRequest(options, {Catalogue(), {}, &disks, &every_disk}), sink)
        .ResultCount;
  }

  // The demo files of SetUp again, without anything added since.
  void TearDownTree() {
    fs::remove_all(root_);
    Write(root_ / "notes.txt", "wombat lives here");
  }

  // Makes `count` files below root_/many.
  void ManyFiles(int count) {
    const fs::path many = root_ / "many";
    for (int i = 0; i < count; ++i)
      Write(many / std::to_string(i / 500) / ("f" + std::to_string(i) + ".txt"),
            "word" + std::to_string(i));
  }

  // The options dialog for root_, shown.
  std::unique_ptr<TfmIndexOptions> OptionsDialog() {
    auto dialog = std::make_unique<TfmIndexOptions>(home_);
    dialog->open();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    EXPECT_TRUE(dialog->SetRoot(QString::fromStdString(root_.string())));
    return dialog;
  }

  test::TempDir tmp_;
  std::string home_;
  fs::path root_;
};

TEST_F(AddDiskTest, AFolderIsAddedWithTheDefaultsInTheWindows) {
  DialogDriver driver;
  driver.Expect("fmIndexOptions", [this](QWidget* w) {
    auto* name = Child<QLineEdit>(w, "lIndexName");
    // A folder on a volume without a label is offered under its own name, not its path.
    if (platform::VolumeInfo(platform::VolumeOf(root_.string())).VolumeLabel.empty()) {
      EXPECT_EQ(name->text().toStdString(), root_.filename().string());
    }
    Retype(name, QString::fromUtf8("Dovolená"));
    Click(w, "bOK");
  });
  EXPECT_TRUE(ShowAddDiskDialog(nullptr, home_, root_.string()));
  EXPECT_TRUE(driver.Done());
  DiskList disks;
  disks.Load(Catalogue(), {});
  ASSERT_EQ(disks.Size(), 1u);
  EXPECT_EQ(disks.At(0).IndexName, "Dovolen\xE1");
  EXPECT_EQ(disks.At(0).TotalFilesCount, 3);
  // The simple depth reads text files.
  EXPECT_EQ(Hits("wombat"), 1);
  EXPECT_EQ(Hits("quokka"), 0);
}

TEST_F(AddDiskTest, TheRunGoesOnAWorkerAndStopKeepsWhatWasCatalogued) {
  ManyFiles(20000);
  auto options = OptionsDialog();
  Click(options.get(), "bOK");
  ASSERT_EQ(options->result(), QDialog::Accepted);

  TfmIndexing indexing(options->Options(), options->IndexedExtensions(), home_);
  indexing.open();
  auto* files = Child<QLabel>(&indexing, "lFilesCount");
  // The counters rise while this thread keeps serving the window.
  ASSERT_TRUE(WaitFor([&] { return files->text().remove(',').toInt() > 0; }));
  const int first = files->text().remove(',').toInt();
  ASSERT_TRUE(WaitFor([&] { return files->text().remove(',').toInt() > first; }));
  EXPECT_TRUE(indexing.Running());
  EXPECT_EQ(indexing.windowTitle(), "Indexing in progress");

  Click(&indexing, "bStop");
  ASSERT_TRUE(WaitFor([&] { return !indexing.isVisible(); }));
  EXPECT_TRUE(indexing.Added());
  EXPECT_TRUE(indexing.Stopped());
  DiskList disks;
  disks.Load(Catalogue(), {});
  ASSERT_EQ(disks.Size(), 1u);
  const int32_t kept = disks.At(0).TotalFilesCount;
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, 20003);
  // What the header counts can be found.
  EXPECT_EQ(test::DocumentRecords(disks.At(0).IndexFolder()).size(), static_cast<size_t>(kept));
  EXPECT_EQ(Hits("wombat"), 1);
}

TEST_F(AddDiskTest, PauseStopsTheCountersAndTheClock) {
  ManyFiles(20000);
  TIndexOptions options;
  options.Root = root_.string();
  options.IndexName = "Paused";
  options.Category = "Test";
  std::string message, extensions;
  ASSERT_TRUE(ValidateOptions(options, message, extensions));
  TfmIndexing indexing(options, extensions, home_);
  indexing.open();
  auto* files = Child<QLabel>(&indexing, "lFilesCount");
  auto* clock = Child<QLabel>(&indexing, "lTime");
  auto* pause = Child<QPushButton>(&indexing, "bPause");
  ASSERT_TRUE(WaitFor([&] { return indexing.Driver().Progress().TotalFiles > 0; }));
  Click(&indexing, "bPause");
  EXPECT_EQ(pause->text(), "Continue");
  // The run halts at its next file.
  QTest::qWait(300);
  const int held = indexing.Driver().Progress().TotalFiles;
  const QString held_clock = clock->text();
  const int64_t held_ms = indexing.ElapsedMs();
  QTest::qWait(1500);
  EXPECT_EQ(indexing.Driver().Progress().TotalFiles, held);
  EXPECT_EQ(files->text().remove(',').toInt(), held);
  EXPECT_EQ(clock->text(), held_clock);
  EXPECT_EQ(indexing.ElapsedMs(), held_ms);

  Click(&indexing, "bPause");
  EXPECT_EQ(pause->text(), "Pause");
  ASSERT_TRUE(WaitFor(
      [&] { return indexing.Driver().Progress().TotalFiles > held || !indexing.isVisible(); }));
  // The pause is not run time.
  EXPECT_LT(indexing.ElapsedMs(), held_ms + 1000);
  Click(&indexing, "bStop");
  ASSERT_TRUE(WaitFor([&] { return !indexing.isVisible(); }));
  EXPECT_TRUE(indexing.Added());
}

// A folder, or the whole medium, that goes away while the run is paused: the run goes on past
// it and the disk keeps what was catalogued.
TEST_F(AddDiskTest, WhatVanishesDuringTheRunIsLeftOutAndTheDiskStays) {
  for (const char* gone : {"many/39", ""}) {
    SCOPED_TRACE(gone);
    TearDownTree();
    ManyFiles(20000);
    TIndexOptions options;
    options.Root = root_.string();
    options.IndexName = std::string("Vanishing ") + gone;
    options.Category = "Test";
    std::string message, extensions;
    ASSERT_TRUE(ValidateOptions(options, message, extensions));
    TfmIndexing indexing(options, extensions, home_);
    indexing.open();
    ASSERT_TRUE(WaitFor([&] { return indexing.Driver().Progress().TotalFiles > 0; }));
    Click(&indexing, "bPause");
    QTest::qWait(200);
    fs::remove_all(root_ / gone);
    Click(&indexing, "bPause");
    ASSERT_TRUE(WaitFor([&] { return !indexing.isVisible(); }));
    EXPECT_TRUE(indexing.Added());
    DiskList disks;
    disks.Load(Catalogue(), {});
    const int found = disks.FindDiskByFolder(indexing.IndexFolder());
    ASSERT_GE(found, 0);
    EXPECT_GT(disks.At(static_cast<size_t>(found)).TotalFilesCount, 0);
    EXPECT_LT(disks.At(static_cast<size_t>(found)).TotalFilesCount, 20003);
  }
}

TEST_F(AddDiskTest, ClosingTheWindowStopsTheRunAndSaves) {
  ManyFiles(20000);
  TIndexOptions options;
  options.Root = root_.string();
  options.IndexName = "Closed";
  options.Category = "Test";
  std::string message, extensions;
  ASSERT_TRUE(ValidateOptions(options, message, extensions));
  TfmIndexing indexing(options, extensions, home_);
  indexing.open();
  ASSERT_TRUE(WaitFor([&] { return indexing.Driver().Progress().TotalFiles > 0; }));
  QTest::keyClick(&indexing, Qt::Key_Escape);
  // The window stays until the run has saved, then closes itself.
  ASSERT_TRUE(WaitFor([&] { return !indexing.isVisible(); }));
  EXPECT_TRUE(indexing.Added());
  EXPECT_TRUE(indexing.Stopped());
}

TEST_F(AddDiskTest, AFullCatalogueDiskEndsTheRunWithItsMessage) {
  ManyFiles(3000);
  TIndexOptions options;
  options.Root = root_.string();
  options.IndexName = "Full";
  options.Category = "Test";
  std::string message, extensions;
  ASSERT_TRUE(ValidateOptions(options, message, extensions));
  TfmIndexing indexing(options, extensions, home_);
  {
    const test::FileSizeLimit full(4096);
    indexing.open();
    ASSERT_TRUE(WaitFor([&] { return !indexing.isVisible(); }));
  }
  EXPECT_FALSE(indexing.Outcome().isEmpty());
}

// Each validation message of the dialog, and the control that gets the focus.
TEST_F(AddDiskTest, EveryValidationMessage) {
  struct Case {
    const char* what;
    std::function<void(TfmIndexOptions*)> arrange;
    const char* message;
    const char* focus;
  };
  const Case cases[] = {
      {"no root", [](TfmIndexOptions* d) { Child<QLineEdit>(d, "eDir")->clear(); },
       "Please select Root directory", "bSelectDir"},
      {"empty name", [](TfmIndexOptions* d) { Retype(Child<QLineEdit>(d, "lIndexName"), ""); },
       "Please enter index name", "lIndexName"},
      {"empty category",
       [](TfmIndexOptions* d) { Retype(Child<QComboBox>(d, "cbCategory")->lineEdit(), ""); },
       "Please select or enter category name", "cbCategory"},
      {"empty word count",
       [](TfmIndexOptions* d) {
         Click(d, "bAdvanced");
         Retype(Child<QLineEdit>(d, "eMaxWords"), "");
       },
       "Please correct value", "eMaxWords"},
      {"empty shortest word",
       [](TfmIndexOptions* d) {
         Click(d, "bAdvanced");
         Retype(Child<QLineEdit>(d, "eMinWord"), "");
       },
       "Please correct value", "eMinWord"},
      {"folder gone before OK", [this](TfmIndexOptions*) { fs::remove_all(root_); },
       "There is no disk in Drive", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!fs::exists(root_)) SetUp();
    auto dialog = OptionsDialog();
    c.arrange(dialog.get());
    QString shown;
    DialogDriver driver;
    driver.ExpectMessage(&shown);
    Click(dialog.get(), "bOK");
    ASSERT_TRUE(WaitFor([&] { return driver.Done(); }, 5000));
    EXPECT_TRUE(shown.startsWith(QString::fromLatin1(c.message))) << shown.toStdString();
    EXPECT_TRUE(dialog->isVisible());
    if (c.focus != nullptr) {
      QWidget* focus = dialog->focusWidget();
      ASSERT_NE(focus, nullptr);
      QWidget* expected = dialog->findChild<QWidget*>(QString::fromLatin1(c.focus));
      EXPECT_TRUE(focus == expected || expected->isAncestorOf(focus))
          << focus->objectName().toStdString();
    }
  }
}

// An audio CD in a drive (a disc image's cue sheet stands in for the drive) is offered in the
// list of volumes. Choosing it with CDDB on looks the disc up on the server, shows its tracks
// for confirmation and names the disk after the disc; every track is then found by the words
// of its title. With CDDB off the name is left for the user to type.
TEST_F(AddDiskTest, AnAudioCdIsNamedAndItsTracksTitledFromCddb) {
  const std::string entry =
      "210 misc 12345678 CD database entry follows\r\nDTITLE=Brass / Bridge\r\n"
      "TTITLE0=Wombat Overture\r\nTTITLE1=Quokka Waltz\r\nTTITLE2=Numbat March\r\n.\r\n";
  test::FakeCddbServer server([&](const std::string& target) {
    return test::Answer{target.find("cddb+read") != std::string::npos
                            ? entry
                            : std::string("200 misc 12345678 Brass / Bridge\r\n")};
  });
  const std::string cue = test::WriteCueImage(tmp_.path().string(), {0, 100, 200}, 400);
  ASSERT_TRUE(platform::WriteSetting("CDDB_Address", "127.0.0.1"));
  ASSERT_TRUE(platform::WriteSetting("CDDB_Port", std::to_string(server.port())));
  enum class Mode { kCddbOff, kTitlesRefused, kTitlesConfirmed };
  for (const Mode mode : {Mode::kCddbOff, Mode::kTitlesRefused, Mode::kTitlesConfirmed}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const bool use_cddb = mode != Mode::kCddbOff;
    ASSERT_TRUE(platform::WriteSetting("USE_CDDB", use_cddb ? "1" : "0"));
    TfmIndexOptions dialog(home_);
    dialog.ListCdDrives = [cue] { return std::vector<std::string>{cue}; };
    dialog.FillDrives();
    ASSERT_TRUE(WaitFor([&] { return !dialog.CdDrivesPending(); }));
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    DialogDriver driver;
    int tracks_shown = 0;
    if (use_cddb)
      driver.Expect("fmAudio", [&](QWidget* w) {
        tracks_shown = Child<QTableWidget>(w, "sgTracks")->rowCount();
        Click(w, mode == Mode::kTitlesConfirmed ? "bOK" : "bCancel");
      });
    // The audio CD is the last volume of the list.
    auto* drives = Child<QComboBox>(&dialog, "cbDrive");
    drives->setFocus();
    QTest::keyClick(drives, Qt::Key_End);
    EXPECT_TRUE(driver.Done());
    const fs::path root = Child<QLineEdit>(&dialog, "eDir")->text().toStdString();
    EXPECT_TRUE(fs::exists(root / "Track03.cda")) << root;
    EXPECT_EQ(Child<QComboBox>(&dialog, "cbCategory")->currentText(), "CD ROM - Audio");
    auto* name = Child<QLineEdit>(&dialog, "lIndexName");
    if (!use_cddb) {
      EXPECT_EQ(name->text(), "");
      QString shown;
      driver.ExpectMessage(&shown);
      Click(&dialog, "bOK");
      ASSERT_TRUE(WaitFor([&] { return driver.Done(); }, 5000));
      EXPECT_EQ(shown, "Please enter index name");
      continue;
    }
    EXPECT_EQ(tracks_shown, 3);
    if (mode == Mode::kTitlesRefused) {
      // The name stays the label's, and the track handler gets no titles.
      EXPECT_EQ(name->text(), "Audio CD");
      EXPECT_FALSE(CurrentAudioCdSource());
      continue;
    }
    EXPECT_EQ(name->text(), "Audio CD - Brass / Bridge");
    Click(&dialog, "bOK");
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    TfmIndexing indexing(dialog.Options(), dialog.IndexedExtensions(), home_);
    indexing.open();
    ASSERT_TRUE(WaitFor([&] { return !indexing.isVisible(); }));
    DiskList disks;
    disks.Load(Catalogue(), {});
    ASSERT_EQ(disks.Size(), 1u);
    EXPECT_EQ(disks.At(0).IndexName, "Audio CD - Brass / Bridge");
    EXPECT_EQ(disks.At(0).Category, "CD ROM - Audio");
    EXPECT_EQ(disks.At(0).MediumType, "CDROM Disk");
    EXPECT_EQ(disks.At(0).MediumLabel, "Audio CD");
    EXPECT_EQ(disks.At(0).MediumSN, "09019003");
    // The disc's capacity (30,000 sectors of 2352 bytes), not that of the home's volume.
    EXPECT_EQ(disks.At(0).VolumeSize, 30000 * 2352 / 1024);
    EXPECT_EQ(disks.At(0).VolumeFree, 0);
    EXPECT_EQ(disks.At(0).TotalFilesCount, 3);
    EXPECT_EQ(Hits("quokka"), 1);
    EXPECT_EQ(Hits("bridge"), 3);
    // The same disc chosen again without CDDB keeps none of the titles confirmed before.
    ASSERT_TRUE(CurrentAudioCdSource());
    ASSERT_TRUE(platform::WriteSetting("USE_CDDB", "0"));
    EXPECT_TRUE(dialog.SetAudioCd(QString::fromStdString(cue)));
    EXPECT_FALSE(CurrentAudioCdSource());
    EXPECT_EQ(name->text(), "");
    // Adding it again warns of the disk that is this disc.
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(name, "Again");
    driver.Expect("fmIndexDuplicity", [](QWidget* w) {
      auto* list = Child<QListWidget>(w, "ListBoxIndexes");
      ASSERT_EQ(list->count(), 1);
      EXPECT_TRUE(list->item(0)->text().startsWith("Audio CD - Brass / B"));
      Click(w, "bCancel");
    });
    Click(&dialog, "bOK");
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
  }
}

// A drive whose disc spins up holds the reading of its table of contents, not the dialog:
// the mounted volumes are listed at once and the dialog takes input; the audio CD joins the
// list when its drive answers.
TEST_F(AddDiskTest, ASlowCdDriveDoesNotHoldTheDialog) {
  const std::string cue = test::WriteCueImage(tmp_.path().string(), {0, 100}, 300);
  std::atomic<bool> spun_up{false};
  TfmIndexOptions dialog(home_);
  dialog.ListCdDrives = [cue, &spun_up] {
    while (!spun_up) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return std::vector<std::string>{cue};
  };
  dialog.FillDrives();
  dialog.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* drives = Child<QComboBox>(&dialog, "cbDrive");
  const int listed = drives->count();
  EXPECT_TRUE(dialog.CdDrivesPending());
  auto* name = Child<QLineEdit>(&dialog, "lIndexName");
  name->setFocus();
  QTest::keyClicks(name, "Typed while waiting");
  EXPECT_EQ(name->text(), "Typed while waiting");
  spun_up = true;
  ASSERT_TRUE(WaitFor([&] { return !dialog.CdDrivesPending(); }));
  ASSERT_EQ(drives->count(), listed + 1);
  EXPECT_TRUE(drives->itemText(listed).endsWith("(CDROM Disk, Audio CD)"))
      << drives->itemText(listed).toStdString();
}

// Limits out of range are corrected, as the dialog shows after OK.
TEST_F(AddDiskTest, LimitsOutOfRangeAreCorrected) {
  struct Case {
    const char* min_word;
    const char* max_word;
    const char* max_words;
    const char* min_after;
    const char* max_after;
    const char* words_after;
  };
  const Case cases[] = {
      {"3", "4", "2000", "3", "15", "2000"},
      {"12", "30", "0", "10", "30", "1"},
      {"10", "8", "99999999", "10", "20", "10000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_word);
    auto dialog = OptionsDialog();
    Click(dialog.get(), "bAdvanced");
    Retype(Child<QLineEdit>(dialog.get(), "eMinWord"), c.min_word);
    Retype(Child<QLineEdit>(dialog.get(), "eMaxWord"), c.max_word);
    Retype(Child<QLineEdit>(dialog.get(), "eMaxWords"), c.max_words);
    Click(dialog.get(), "bOK");
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(Child<QLineEdit>(dialog.get(), "eMinWord")->text(), c.min_after);
    EXPECT_EQ(Child<QLineEdit>(dialog.get(), "eMaxWord")->text(), c.max_after);
    EXPECT_EQ(Child<QLineEdit>(dialog.get(), "eMaxWords")->text(), c.words_after);
    EXPECT_EQ(dialog->Options().MaxWord, c.max_after);
  }
}

TEST_F(AddDiskTest, ReAddingTheSameFolderWarnsOfTheDuplicate) {
  {
    TIndexOptions options;
    options.Root = root_.string();
    options.IndexName = "First";
    options.Category = "Test";
    std::string message, extensions;
    ASSERT_TRUE(ValidateOptions(options, message, extensions));
    TfmIndexing indexing(options, extensions, home_);
    indexing.open();
    ASSERT_TRUE(WaitFor([&] { return !indexing.isVisible(); }));
    ASSERT_TRUE(indexing.Added());
  }
  // Cancel in the warning closes the options dialog without a run.
  {
    auto dialog = OptionsDialog();
    DialogDriver driver;
    driver.Expect("fmIndexDuplicity", [](QWidget* w) {
      EXPECT_EQ(Child<QListWidget>(w, "ListBoxIndexes")->count(), 1);
      EXPECT_FALSE(Child<QPushButton>(w, "bUpdateSelected")->isEnabled());
      Click(w, "bCancel");
    });
    Click(dialog.get(), "bOK");
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
  }
  // "Update selected" deletes the old index and takes over its name.
  {
    auto dialog = OptionsDialog();
    Retype(Child<QLineEdit>(dialog.get(), "lIndexName"), "Second");
    DialogDriver driver;
    driver.Expect("fmIndexDuplicity", [](QWidget* w) {
      auto* list = Child<QListWidget>(w, "ListBoxIndexes");
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                        list->visualItemRect(list->item(0)).center());
      Click(w, "bUpdateSelected");
    });
    Click(dialog.get(), "bOK");
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->Options().IndexName, "First");
    DiskList disks;
    disks.Load(Catalogue(), {});
    EXPECT_EQ(disks.Size(), 0u);
  }
}

TEST_F(AddDiskTest, APresetSavedAndLoadedGivesTheSameOptions) {
  auto dialog = OptionsDialog();
  dialog->AskPresetFile = [](QWidget*, const QString&) { return QStringLiteral("deep"); };
  Click(dialog.get(), "bAdvanced");
  QTest::mouseClick(Child<QRadioButton>(dialog.get(), "rgIndexDetail_3"), Qt::LeftButton);
  QTest::mouseClick(Child<QRadioButton>(dialog.get(), "rgFileTypes_1"), Qt::LeftButton);
  Retype(Child<QLineEdit>(dialog.get(), "eMaxWords"), "12345");
  Retype(Child<QLineEdit>(dialog.get(), "eMinWord"), "4");
  Retype(Child<QLineEdit>(dialog.get(), "eMaxWord"), "22");
  QTest::mouseClick(Child<QCheckBox>(dialog.get(), "cbCompressIndexes"), Qt::LeftButton);
  QTest::mouseClick(Child<QCheckBox>(dialog.get(), "cbAddImage"), Qt::LeftButton);
  const TIndexOptions saved = dialog->GatherOptions();
  Click(dialog.get(), "bSavePreset");
  ASSERT_TRUE(fs::exists(platform::SaveFolder(home_) + "deep.vrn"));

  // Another dialog: other values, then the preset chosen from the list.
  auto other = OptionsDialog();
  auto* presets = Child<QComboBox>(other.get(), "cbSaved");
  ASSERT_EQ(presets->count(), 1);
  EXPECT_NE(other->GatherOptions().MaxWords, saved.MaxWords);
  presets->setFocus();
  QTest::keyClick(presets, Qt::Key_Down);
  const TIndexOptions loaded = other->GatherOptions();
  EXPECT_EQ(loaded.Depth, saved.Depth);
  EXPECT_EQ(loaded.FileTypes, saved.FileTypes);
  EXPECT_EQ(loaded.MaxWords, saved.MaxWords);
  EXPECT_EQ(loaded.MinWord, saved.MinWord);
  EXPECT_EQ(loaded.MaxWord, saved.MaxWord);
  EXPECT_EQ(loaded.CompressIndexes, saved.CompressIndexes);
  EXPECT_EQ(loaded.AddImages, saved.AddImages);
  EXPECT_EQ(loaded.StoreFileInfo, saved.StoreFileInfo);
}

TEST_F(AddDiskTest, ADamagedPresetLeavesTheDialogUsable) {
  const std::string folder = platform::SaveFolder(home_);
  fs::create_directories(folder);
  Write(folder + "bad.vrn", std::string("\x00\xFF=\n=eMaxWords\nrgIndexDetail=77\neMaxWords=abc\n"
                                        "extensions=.x;;;.\xC3\xA9;\r\n\x01\x02",
                                        60));
  auto dialog = OptionsDialog();
  auto* presets = Child<QComboBox>(dialog.get(), "cbSaved");
  presets->setFocus();
  QTest::keyClick(presets, Qt::Key_Down);
  EXPECT_EQ(Child<QLineEdit>(dialog.get(), "eMaxWords")->text(), "abc");
  QString shown;
  DialogDriver driver;
  driver.ExpectMessage(&shown);
  Click(dialog.get(), "bOK");
  ASSERT_TRUE(WaitFor([&] { return driver.Done(); }, 5000));
  EXPECT_EQ(shown, "Please correct value");
}

// The file type and exclusion dialogs change what the next run reads.
TEST_F(AddDiskTest, FileTypesAndExclusionsEditedInTheirDialogsChangeTheRun) {
  auto dialog = OptionsDialog();
  Click(dialog.get(), "bAdvanced");
  const std::string odd_folder = (root_ / "sub dir [x]*\xC3\xBC").string();
  DialogDriver driver;
  driver.Expect("fmFileTypes", [](QWidget* w) { Click(w, "bAdd"); });
  driver.Expect("fmEditFileType", [](QWidget* w) {
    auto* ext = Child<QComboBox>(w, "eExt");
    Retype(ext->lineEdit(), "xyz");
    Retype(Child<QLineEdit>(w, "eDesc"), "marsupial notes");
    Click(w, "bOK");
  });
  driver.Expect("fmFileTypes", [](QWidget* w) {
    auto* list = Child<QListWidget>(w, "clbFiles");
    EXPECT_EQ(list->item(list->count() - 1)->text(), ".XYZ (marsupial notes)");
    Click(w, "bOK");
  });
  Click(dialog.get(), "bFileTypes");
  ASSERT_TRUE(WaitFor([&] { return driver.Done(); }, 5000));
  EXPECT_TRUE(Child<QRadioButton>(dialog.get(), "rgFileTypes_2")->isChecked());

  driver.Expect("fmExclude", [&](QWidget* w) {
    auto* exclude = static_cast<TfmExclude*>(w);
    exclude->ChooseFolder = [&](QWidget*, const QString&) {
      return QString::fromStdString(odd_folder);
    };
    Click(w, "bAddDir");
    Click(w, "bAddDir");  // a folder already listed is not added twice
    EXPECT_EQ(Child<QListWidget>(w, "lbExclude")->count(), 1);
    Click(w, "bOK");
  });
  Click(dialog.get(), "bExclude");
  ASSERT_TRUE(WaitFor([&] { return driver.Done(); }, 5000));
  Click(dialog.get(), "bOK");
  ASSERT_EQ(dialog->result(), QDialog::Accepted);

  TfmIndexing indexing(dialog->Options(), dialog->IndexedExtensions(), home_);
  indexing.open();
  ASSERT_TRUE(WaitFor([&] { return !indexing.isVisible(); }));
  ASSERT_TRUE(indexing.Added());
  EXPECT_EQ(Hits("quokka"), 1);  // the added type is read
  EXPECT_EQ(Hits("wombat"), 1);
  EXPECT_EQ(Hits("numbat"), 0);  // the excluded folder is not
  EXPECT_EQ(Hits("hidden"), 0);

  // The list was stored: a new dialog starts with the added type.
  std::vector<TFileTypeEntry> list = DefaultFileTypes();
  LoadFileTypeList(list);
  EXPECT_EQ(list.back().Text, ".XYZ (marsupial notes)");
}

TEST(FileTypes, BuiltInTypesCannotBeEditedOrDeletedAndCancelKeepsTheList) {
  const std::string config = (fs::temp_directory_path() / "varnolis-ft-config").string();
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  std::vector<TFileTypeEntry> list = DefaultFileTypes();
  const size_t count = list.size();
  TfmFileTypes types(list);
  types.open();
  auto* files = Child<QListWidget>(&types, "clbFiles");
  files->setCurrentRow(0);
  for (const char* button : {"bEdit", "bDelete"}) {
    QString shown;
    DialogDriver driver;
    driver.ExpectMessage(&shown);
    Click(&types, button);
    ASSERT_TRUE(WaitFor([&] { return driver.Done(); }, 5000));
    EXPECT_TRUE(shown.startsWith("You can't")) << shown.toStdString();
  }
  Click(&types, "bUnselectAll");
  Click(&types, "bCancel");
  EXPECT_EQ(list.size(), count);
  EXPECT_TRUE(list[0].Checked);
  fs::remove_all(config);
}

// The rate graph's scale, by the rules of the progress window.
TEST(RateScale, ScalesAndAverages) {
  struct Case {
    const char* medium;
    int64_t files, delta, seconds;
    int value, base, average, half, full;
  };
  const Case cases[] = {
      // A fixed disk starts at 500 files/s full scale; an average of 100 stays inside.
      {"Fixed Disk", 1000, 100, 10, 20, 20, 100, 250, 500},
      // An average of 300 (base line 60) rescales to q = 9.0: 450 and 900; the rate is given
      // in the new scale's units.
      {"Fixed Disk", 3000, 300, 10, 33, 33, 300, 450, 900},
      // 3000 files at 127 per second show 125; above 5000 the exact 127.
      {"Floppy Disk", 3048, 100, 24, 33, 33, 125, 150, 300},
      {"Floppy Disk", 6096, 100, 48, 33, 33, 127, 150, 300},
      // A rate above full scale is capped; no files, no rescale.
      {"CDROM Disk", 0, 0, 0, 0, 0, 0, 100, 200},
      {"CDROM Disk", 900, 900, 3, 100, 100, 300, 100, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files);
    TRateScale scale;
    scale.SetRange(c.medium);
    scale.Tick(c.files, c.delta, c.seconds);
    EXPECT_EQ(scale.Average, c.average);
    EXPECT_EQ(scale.Half, c.half);
    EXPECT_EQ(scale.Full, c.full);
    EXPECT_EQ(scale.BaseLine, c.base);
    EXPECT_EQ(scale.Value, c.value);
  }
}

// A short run rescales as soon as its average leaves the middle band; its graph keeps the whole
// curve, the earlier values redrawn in the new scale, instead of starting again.
TEST(RateScale, AShortFastRunKeepsItsCurve) {
  TRateScale scale;
  scale.SetRange("Fixed Disk");
  TScope scope;
  scope.resize(420, 110);
  int64_t files = 0;
  int seconds = 0;
  bool rescaled = false;
  for (int64_t rate : {300, 450, 360, 480}) {
    for (int step = 0; step < 10; ++step) scope.Scroll();  // the graph scrolls every 100 ms
    files += rate;
    scale.Tick(files, rate, ++seconds);
    if (scale.Cleared) scope.Rescale(scale.Rescaled);
    rescaled = rescaled || scale.Cleared;
    scope.SetValue(scale.Value);
  }
  for (int step = 0; step < 10; ++step) scope.Scroll();
  EXPECT_TRUE(rescaled);
  const std::vector<int>& values = scope.Values();
  ASSERT_EQ(values.size(), 50u);
  EXPECT_EQ(values.front(), 0);  // nothing counted before the first tick
  // One level per second, each below full scale, in the order of the rates.
  const std::vector<int> levels = {values[10], values[20], values[30], values[40]};
  EXPECT_LT(levels[0], levels[1]);
  EXPECT_GT(levels[1], levels[2]);
  EXPECT_LT(levels[2], levels[3]);
  for (int level : levels) {
    EXPECT_GT(level, 0);
    EXPECT_LT(level, 100);
  }
}

}  // namespace
}  // namespace varnolis::ui
