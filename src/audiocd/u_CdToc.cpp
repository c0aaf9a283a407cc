/*
 * Reads a CD's table of contents through libcdio, from a drive or from a disc image description,
 * and checks it. From it come the CDDB disc id and a folder of small .cda records, one per track.
 * ReadCdToc silences libcdio's logging once per process and throws runtime_error on each failure.
 * MakeCdTrackFolder rebuilds its folder from scratch on every call. Track offsets and the lead-out
 * are counted in frames, kFramesPerSecond to a second.
 */
#include "audiocd/u_CdToc.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>

#include <sys/stat.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace varnolis::audiocd {

namespace {

// Sum of the decimal digits, e.g. 202 gives 4. Zero or a negative number gives 0.
int DigitSum(int32_t n) {
  int sum = 0;
  for (; n > 0; n /= 10) sum += n % 10;
  return sum;
}

// libcdio prints its warnings to standard error; the program reports failures itself.
void QuietLog(cdio_log_level_t, const char*) {}

struct TCdioCloser {
  void operator()(CdIo_t* cdio) const { cdio_destroy(cdio); }
};

}  // namespace

// The top byte is the sum of the digit sums of each track's start in whole seconds, taken modulo
// 0xFF. The next 16 bits are the whole seconds from the first track to the lead-out, and the low
// byte is the track count. Example: tracks at 2 s and 202 s with the lead-out at 402 s give digit
// sums 2 + 4 = 6, then 400 s = 0x190, then 2 tracks, so 0x06019002.
uint32_t CddbDiscId(const TCdToc& toc) {
  int sum = 0;
  for (const int32_t offset : toc.TrackOffsets) sum += DigitSum(offset / kFramesPerSecond);
  const int32_t first = toc.TrackOffsets.empty() ? 0 : toc.TrackOffsets.front();
  const uint32_t seconds =
      static_cast<uint32_t>(toc.LeadOut / kFramesPerSecond - first / kFramesPerSecond);
  return (static_cast<uint32_t>(sum % 0xFF) << 24) | ((seconds & 0xFFFF) << 8) |
         (static_cast<uint32_t>(toc.TrackCount()) & 0xFF);
}

// Eight lowercase hex digits, zero-padded; the ninth byte holds the terminator.
std::string CddbDiscIdText(const TCdToc& toc) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", CddbDiscId(toc));
  return text;
}

// Valid means 1 to 99 tracks and strictly rising offsets, the first at 0 or later, with the
// lead-out after the last track start.
bool IsValidToc(const TCdToc& toc) {
  if (toc.TrackOffsets.empty() || toc.TrackOffsets.size() > 99) return false;
  int32_t previous = -1;
  for (const int32_t offset : toc.TrackOffsets) {
    if (offset <= previous) return false;
    previous = offset;
  }
  return toc.LeadOut > previous;
}

TCdToc ReadCdToc(const std::string& source) {
  static std::once_flag quiet;
  // call_once installs the quiet handler exactly once, even when several threads read discs at the
  // same time.
  std::call_once(quiet, [] { cdio_log_set_handler(&QuietLog); });
  struct stat st {};
  if (source.empty() || ::stat(source.c_str(), &st) != 0)
    throw std::runtime_error("No CD drive or disc image " + source);
  // A block device is a drive; a file is the description of a disc image.
  const driver_id_t driver = S_ISBLK(st.st_mode) ? DRIVER_DEVICE : DRIVER_UNKNOWN;
  // The closer destroys the handle on every throw below as well as on return.
  const std::unique_ptr<CdIo_t, TCdioCloser> cdio(cdio_open(source.c_str(), driver));
  if (!cdio) throw std::runtime_error("No CD in " + source);
  const track_t first = cdio_get_first_track_num(cdio.get());
  const track_t count = cdio_get_num_tracks(cdio.get());
  if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0)
    throw std::runtime_error("No CD in " + source);
  TCdToc toc;
  // libcdio numbers tracks from first, which need not be 1, so i is added to first.
  for (track_t i = 0; i < count; ++i) {
    const lba_t lba = cdio_get_track_lba(cdio.get(), static_cast<track_t>(first + i));
    if (lba == CDIO_INVALID_LBA)
      throw std::runtime_error("Unreadable table of contents in " + source);
    toc.TrackOffsets.push_back(lba);
  }
  toc.LeadOut = cdio_get_track_lba(cdio.get(), CDIO_CDROM_LEADOUT_TRACK);
  if (toc.LeadOut == CDIO_INVALID_LBA || !IsValidToc(toc))
    throw std::runtime_error("Unreadable table of contents in " + source);
  return toc;
}

// Copies the null-terminated device list, then frees it with libcdio's own call. The result is
// empty when libcdio finds no drive.
std::vector<std::string> CdDrives() {
  std::vector<std::string> drives;
  char** list = cdio_get_devices(DRIVER_DEVICE);
  if (!list) return drives;
  for (char** device = list; *device; ++device) drives.emplace_back(*device);
  cdio_free_device_list(list);
  return drives;
}

namespace {

// Writes the lowest bytes of value, low byte first.
void PutLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Frames as the record's minute/second/frame field: frame, second, minute, 0 (low to high).
uint32_t Msf(int32_t frames) {
  // Example: 61 seconds and 5 frames, i.e. 61 * kFramesPerSecond + 5 frames, gives f 5, s 1, m 1,
  // so 0x010105.
  const uint32_t f = static_cast<uint32_t>(frames % kFramesPerSecond);
  const uint32_t s = static_cast<uint32_t>(frames / kFramesPerSecond % 60);
  const uint32_t m = static_cast<uint32_t>(frames / kFramesPerSecond / 60);
  return f | (s << 8) | (m << 16);
}

}  // namespace

// An invalid table of contents throws before the disk is touched. The folder is
// parent/AudioCD-<disc id>, and each call deletes it and writes it again.
std::string MakeCdTrackFolder(const TCdToc& toc, const std::string& parent) {
  if (!IsValidToc(toc)) throw std::runtime_error("Unreadable table of contents");
  const std::filesystem::path folder =
      std::filesystem::path(parent) / ("AudioCD-" + CddbDiscIdText(toc));
  std::error_code ec;
  // What is removed and written here must be the program's own folder, not a link's target.
  std::filesystem::create_directories(parent, ec);
  // parent must be a real directory, not a symlink, so that remove_all below acts only on the
  // program's own folder.
  if (std::filesystem::is_symlink(parent, ec) || !std::filesystem::is_directory(parent, ec))
    throw std::runtime_error("Cannot make the folder " + folder.string());
  std::filesystem::remove_all(folder, ec);
  // remove_all errors are ignored. create_directories returns false when the folder still exists,
  // so a folder that could not be removed throws here.
  if (!std::filesystem::create_directories(folder, ec) || ec)
    throw std::runtime_error("Cannot make the folder " + folder.string());
  const uint32_t disc_id = CddbDiscId(toc);
  for (int i = 0; i < toc.TrackCount(); ++i) {
    const int32_t start = toc.TrackOffsets[static_cast<size_t>(i)];
    const int32_t end =
        i + 1 < toc.TrackCount() ? toc.TrackOffsets[static_cast<size_t>(i) + 1] : toc.LeadOut;
    std::string record = "RIFF";
    // Each record is 44 bytes. The RIFF size of 36 counts everything after its own 8-byte header,
    // and the fmt chunk size of 24 counts the seven fields after it.
    PutLe(record, 36, 4);
    record += "CDDAfmt ";
    PutLe(record, 24, 4);
    PutLe(record, 1, 2);  // format version
    PutLe(record, static_cast<uint32_t>(i + 1), 2);
    PutLe(record, disc_id, 4);
    PutLe(record, static_cast<uint32_t>(start), 4);
    PutLe(record, static_cast<uint32_t>(end - start), 4);
    PutLe(record, Msf(start), 4);
    PutLe(record, Msf(end - start), 4);
    const int number = i + 1;
    // Names run from Track01.cda up to at most Track99.cda, since IsValidToc allows 99 tracks.
    const std::string name =
        "Track" + std::string(number < 10 ? "0" : "") + std::to_string(number) + ".cda";
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(record.data(), static_cast<std::streamsize>(record.size()));
    // A failed write throws, and the tracks already written stay in the folder.
    if (!out.flush()) throw std::runtime_error("Cannot write " + (folder / name).string());
  }
  return folder.string();
}

}  // namespace varnolis::audiocd
