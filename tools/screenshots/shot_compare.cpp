// The compare windows: the dialog with the demo disk "Holiday" chosen, and the result of
// comparing that disk after a file was added, one changed and one deleted (the demo folder is
// put back as it was before the picture is taken, so the other windows show it unchanged).
#include <QComboBox>
#include <QTabWidget>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "catalogue/u_DiskList.h"
#include "compare/u_Compare.h"
#include "screenshot.h"
#include "ui/compare/fm_Compare.h"
#include "ui/compare/fm_CompareResult.h"

namespace {

namespace fs = std::filesystem;

// The demo catalogue's disks; outlives the windows (plain data).
varnolis::DiskList& DemoDisks(const varnolis::screenshots::TShotContext& context) {
  static varnolis::DiskList disks;
  if (disks.Size() == 0) disks.Load(context.Home.toStdString() + "/INDEX/", {});
  return disks;
}

int DiskNamed(const varnolis::DiskList& disks, const std::string& name) {
  for (size_t i = 0; i < disks.Size(); ++i)
    if (disks.At(i).IndexName == name) return static_cast<int>(i);
  return -1;
}

void Write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

}  // namespace

VARNOLIS_SCREENSHOT(compare_dialog) {
  const varnolis::DiskList& disks = DemoDisks(context);
  auto dialog = std::make_unique<varnolis::ui::TfmCompare>(disks, context.Home.toStdString());
  dialog->show();  // fills the disk list
  auto* index = dialog->findChild<QComboBox*>("cbIndex");
  const int holiday = DiskNamed(disks, "Holiday");
  index->setCurrentIndex(holiday);
  emit index->activated(holiday);  // as a choice with the mouse: fills in the folder
  return dialog;
}

VARNOLIS_SCREENSHOT(compare_result) {
  const varnolis::DiskList& disks = DemoDisks(context);
  const int holiday = DiskNamed(disks, "Holiday");
  if (holiday < 0) return nullptr;
  const fs::path demo = context.DemoFolder.toStdString();
  const fs::path changed = demo / "Music" / "track3.txt";
  const fs::path deleted = demo / "Letters" / "trip.html";
  const fs::path kept = demo.parent_path() / "trip.html.kept";
  std::error_code error;
  const std::string old_text = [&] {
    std::ifstream in(changed, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  const fs::file_time_type old_time = fs::last_write_time(changed, error);
  Write(demo / "Letters" / "postcard.txt", "Greetings from the lake.\n");
  Write(demo / "Photos" / "sunset.txt", "The sunset over the pomelo grove.\n");
  Write(changed, old_text + "with a second verse\n");
  fs::rename(deleted, kept, error);

  varnolis::TCompareResult result;
  varnolis::CompareDisk(disks.At(static_cast<size_t>(holiday)), demo.string(),
                        varnolis::kCompareAllKinds, context.Home.toStdString(), result);

  fs::rename(kept, deleted, error);
  Write(changed, old_text);
  fs::last_write_time(changed, old_time, error);
  fs::remove(demo / "Letters" / "postcard.txt", error);
  fs::remove(demo / "Photos" / "sunset.txt", error);

  auto window = std::make_unique<varnolis::ui::TfmCompareResult>();
  window->SetResult(std::move(result), varnolis::TDateFormat::FromSystem());
  window->Pages()->setCurrentIndex(varnolis::ui::TfmCompareResult::kAddedPage);
  window->resize(760, 360);
  return window;
}
