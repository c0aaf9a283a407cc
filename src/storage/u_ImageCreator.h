// Writer of the image file IDX_IMG.IDX and its table IDX_IMG.IDY: small payloads per
// document (JPEG thumbnails, ";"-framed e-mail address lists).
//
// IDX_IMG.IDX: the payloads one after the other, without header or separators.
// IDX_IMG.IDY: 12-byte entries (document number, payload offset, payload length), all
// 32-bit little-endian, in the order the payloads were added.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varnolis {

class TImageCreator {
 public:
  TImageCreator() = default;
  ~TImageCreator();
  TImageCreator(const TImageCreator&) = delete;
  TImageCreator& operator=(const TImageCreator&) = delete;

  // Closes files still open, then creates the data file and its companion empty (replacing
  // existing ones) and keeps both open. `width` is not used. Throws FileError.
  void SetFile(const std::string& path, int width);
  // Appends a thumbnail of document `doc`. Throws FileError (files not open, write failed);
  // then both files are as they were before the call.
  void AddImage(int32_t doc, std::string_view jpeg_bytes);
  // Appends a text payload (an e-mail list) of document `doc`; errors as AddImage.
  void AddText(int32_t doc, std::string_view text);
  // Nothing to do: both files are complete after every add.
  void Save() {}

 private:
  void AddPayload(int32_t doc, std::string_view payload);
  void Close();

  std::string path_;         // IDX_IMG.IDX
  int width_ = 4;            // given by the caller, not used
  int data_fd_ = -1;         // open IDX_IMG.IDX, -1 when none
  int table_fd_ = -1;        // open IDX_IMG.IDY, -1 when none
  uint64_t data_size_ = 0;   // bytes written to IDX_IMG.IDX
  uint64_t table_size_ = 0;  // bytes written to IDX_IMG.IDY
};

}  // namespace varnolis
