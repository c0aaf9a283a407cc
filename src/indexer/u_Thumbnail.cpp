#include "indexer/u_Thumbnail.h"

#include "indexer/u_JpegDcDecoder.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <png.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace varnolis {

namespace {

// Pictures whose decoder needs the whole picture in memory must not declare more pixels than
// their file could plausibly hold: about 8,256 per byte for a 1-bit deflated PNG, fewer for
// JPEG and GIF. Twice that plus a fixed allowance keeps every real picture and stops a tiny
// file from claiming a huge buffer.
constexpr int64_t kPixelsPerFileByte = 16384;
constexpr int64_t kPixelAllowance = 1 << 20;
// Most memory libtiff may take in one allocation.
constexpr tmsize_t kTiffMaxAlloc = 256 << 20;
// Rows of a TIFF picture converted at once are kept below this many pixels.
constexpr int64_t kTiffChunkPixels = 4 << 20;

// Averages the rows of an RGB picture, fed from top to bottom, into a smaller picture: every
// target pixel is the mean of the source pixels that map onto it.
class TBoxScaler {
 public:
  TBoxScaler(int32_t src_width, int32_t src_height, int32_t dst_width, int32_t dst_height)
      : src_width_(src_width),
        src_height_(src_height),
        dst_width_(dst_width),
        dst_height_(dst_height),
        column_of_(static_cast<size_t>(src_width)),
        column_count_(static_cast<size_t>(dst_width), 0),
        sums_(static_cast<size_t>(dst_width) * 3, 0),
        out_(static_cast<size_t>(dst_width) * static_cast<size_t>(dst_height) * 3, 255) {
    for (int32_t x = 0; x < src_width; ++x) {
      const auto dx = static_cast<int32_t>(static_cast<int64_t>(x) * dst_width / src_width);
      column_of_[static_cast<size_t>(x)] = dx;
      ++column_count_[static_cast<size_t>(dx)];
    }
  }

  // Adds the next source row (3 bytes per pixel); rows beyond the picture's height are ignored.
  void AddRow(const uint8_t* rgb) {
    if (next_row_ >= src_height_) return;
    const auto dy =
        static_cast<int32_t>(static_cast<int64_t>(next_row_) * dst_height_ / src_height_);
    ++next_row_;
    if (dy != sum_row_) Flush();
    sum_row_ = dy;
    ++rows_summed_;
    uint64_t* sums = sums_.data();
    const int32_t* column_of = column_of_.data();
    for (int32_t x = 0; x < src_width_; ++x) {
      uint64_t* s = sums + static_cast<size_t>(column_of[x]) * 3;
      s[0] += rgb[0];
      s[1] += rgb[1];
      s[2] += rgb[2];
      rgb += 3;
    }
  }

  int32_t RowsAdded() const { return next_row_; }

  // The target picture, 3 bytes per pixel, rows top to bottom.
  const std::vector<uint8_t>& Finish() {
    Flush();
    return out_;
  }

 private:
  void Flush() {
    if (rows_summed_ == 0) return;
    uint8_t* out = out_.data() + static_cast<size_t>(sum_row_) * dst_width_ * 3;
    for (int32_t dx = 0; dx < dst_width_; ++dx) {
      const uint64_t n = static_cast<uint64_t>(column_count_[static_cast<size_t>(dx)]) *
                         static_cast<uint64_t>(rows_summed_);
      for (int c = 0; c < 3; ++c) {
        uint64_t& s = sums_[static_cast<size_t>(dx) * 3 + static_cast<size_t>(c)];
        *out++ = n ? static_cast<uint8_t>((s + n / 2) / n) : 255;
        s = 0;
      }
    }
    rows_summed_ = 0;
  }

  int32_t src_width_;                  // source picture width
  int32_t src_height_;                 // source picture height
  int32_t dst_width_;                  // target width
  int32_t dst_height_;                 // target height
  std::vector<int32_t> column_of_;     // target column of each source column
  std::vector<int32_t> column_count_;  // source columns per target column
  std::vector<uint64_t> sums_;         // channel sums of the target row being built
  std::vector<uint8_t> out_;           // the target picture, white until filled
  int32_t next_row_ = 0;               // source rows added so far
  int32_t sum_row_ = 0;                // target row that sums_ belongs to
  int32_t rows_summed_ = 0;            // source rows in sums_
};

// One thumbnail being made: the checks on the declared size, then the rows of the decoded
// picture (possibly already reduced by the decoder) into the scaler.
class TThumbJob {
 public:
  TThumbJob(const TThumbnailOptions& options, size_t file_bytes)
      : options_(options), file_bytes_(file_bytes) {}

  // Checks the picture's declared size and computes the thumbnail's. False when the picture
  // is empty, too large, below the minimum size, or (when `whole_in_memory`, the decoder
  // allocating the whole picture) larger than its file could hold.
  bool Begin(int64_t width, int64_t height, bool whole_in_memory) {
    if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide)
      return false;
    if (width * height > kMaxPicturePixels) return false;
    if (whole_in_memory &&
        width * height > kPixelAllowance + static_cast<int64_t>(file_bytes_) * kPixelsPerFileByte)
      return false;
    if (options_.MinWidth > 0 && width < options_.MinWidth) return false;
    if (options_.MinHeight > 0 && height < options_.MinHeight) return false;
    size_ = FitThumbnail(static_cast<int32_t>(width), static_cast<int32_t>(height),
                         options_.BoxWidth, options_.BoxHeight);
    return size_.Width > 0;
  }

  const TThumbnailSize& Size() const { return size_; }

  // Starts the rows of the decoded picture, src_width x src_height (at least the thumbnail).
  void StartRows(int32_t src_width, int32_t src_height) {
    scaler_ = std::make_unique<TBoxScaler>(src_width, src_height, size_.Width, size_.Height);
    src_height_ = src_height;
  }
  void Row(const uint8_t* rgb) { scaler_->AddRow(rgb); }

  // The JPEG of the thumbnail once every row came, else "".
  std::string Encode() {
    if (!scaler_ || scaler_->RowsAdded() != src_height_) return {};
    const std::vector<uint8_t>& pixels = scaler_->Finish();
    tjhandle handle = tjInitCompress();
    if (!handle) return {};
    unsigned char* jpeg = nullptr;
    unsigned long jpeg_size = 0;
    std::string out;
    const int quality = std::clamp(options_.Quality, 1, 100);
    if (tjCompress2(handle, pixels.data(), size_.Width, 0, size_.Height, TJPF_RGB, &jpeg,
                    &jpeg_size, TJSAMP_420, quality, 0) == 0)
      out.assign(reinterpret_cast<const char*>(jpeg), jpeg_size);
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
  }

  const TThumbnailOptions& Options() const { return options_; }

 private:
  const TThumbnailOptions& options_;    // box, quality, minimum size, decode mode
  size_t file_bytes_;                   // size of the picture's file
  TThumbnailSize size_;                 // the thumbnail's size
  std::unique_ptr<TBoxScaler> scaler_;  // rows of the decoded picture into the thumbnail
  int32_t src_height_ = 0;              // rows the decoded picture has
};

// Straight (unassociated) alpha over white.
inline uint8_t OverWhite(unsigned c, unsigned a) {
  return static_cast<uint8_t>((c * a + 255u * (255u - a) + 127u) / 255u);
}

// ---- JPEG ----------------------------------------------------------------------------------

struct TjHandle {
  tjhandle handle = tjInitDecompress();  // the TurboJPEG decompressor
  ~TjHandle() {
    if (handle) tjDestroy(handle);
  }
};

bool DecodeJpeg(std::string_view data, TThumbJob& job) {
  TjHandle tj;
  if (!tj.handle) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.handle, bytes, data.size(), &width, &height, &subsamp, &colorspace) !=
      0)
    return false;
  if (!job.Begin(width, height, true)) return false;

  // When 1/8 scale still covers the thumbnail, the DC-only decoder gives TurboJPEG's 1/8
  // picture several times faster; kinds of JPEG it does not read, and damaged scans, go the
  // TurboJPEG way below, which keeps its handling of faults.
  if (job.Options().ScaledDecode && (width + 7) / 8 >= job.Size().Width &&
      (height + 7) / 8 >= job.Size().Height) {
    TJpegDcPicture eighth;
    if (DecodeJpegDc(data, eighth) == TJpegDcStatus::Decoded && eighth.Width == (width + 7) / 8 &&
        eighth.Height == (height + 7) / 8) {
      job.StartRows(eighth.Width, eighth.Height);
      for (int y = 0; y < eighth.Height; ++y)
        job.Row(eighth.Rgb.data() + static_cast<size_t>(y) * eighth.Width * 3);
      return true;
    }
  }

  // The smallest reduction of the decoder that still covers the thumbnail.
  int out_width = width, out_height = height;
  if (job.Options().ScaledDecode) {
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; factors && i < count; ++i) {
      const tjscalingfactor f = factors[i];
      if (f.num > f.denom) continue;
      const int w = TJSCALED(width, f), h = TJSCALED(height, f);
      if (w >= job.Size().Width && h >= job.Size().Height &&
          static_cast<int64_t>(w) * h < static_cast<int64_t>(out_width) * out_height) {
        out_width = w;
        out_height = h;
      }
    }
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(out_width) * static_cast<size_t>(out_height) * 3);
  if (tjDecompress2(tj.handle, bytes, data.size(), pixels.data(), out_width, 0, out_height,
                    TJPF_RGB, TJFLAG_LIMITSCANS) != 0) {
    // Minor faults (stray bytes between markers) still give the picture; a file that ends
    // early does not.
    if (tjGetErrorCode(tj.handle) != TJERR_WARNING) return false;
    if (std::strstr(tjGetErrorStr2(tj.handle), "Premature end") != nullptr) return false;
  }
  job.StartRows(out_width, out_height);
  for (int y = 0; y < out_height; ++y)
    job.Row(pixels.data() + static_cast<size_t>(y) * out_width * 3);
  return true;
}

// ---- PNG -----------------------------------------------------------------------------------

bool DecodePng(std::string_view data, TThumbJob& job) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return false;
  struct Free {
    png_image* image;
    ~Free() { png_image_free(image); }
  } free_image{&image};
  if (!job.Begin(image.width, image.height, true)) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, pixels.data(), 0, nullptr)) return false;
  const size_t stride = PNG_IMAGE_ROW_STRIDE(image);
  job.StartRows(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height));
  for (uint32_t y = 0; y < image.height; ++y) job.Row(pixels.data() + y * stride);
  return true;
}

// ---- TIFF ----------------------------------------------------------------------------------

struct TMemoryStream {
  const uint8_t* data;  // the file's bytes
  uint64_t size;        // their count
  uint64_t pos;         // read position
};

tmsize_t TiffRead(thandle_t h, void* buf, tmsize_t n) {
  auto* s = static_cast<TMemoryStream*>(h);
  if (n <= 0 || s->pos >= s->size) return 0;
  const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(n), s->size - s->pos);
  std::memcpy(buf, s->data + s->pos, count);
  s->pos += count;
  return static_cast<tmsize_t>(count);
}
tmsize_t TiffWrite(thandle_t, void*, tmsize_t) {
  return 0;
}
toff_t TiffSeek(thandle_t h, toff_t offset, int whence) {
  auto* s = static_cast<TMemoryStream*>(h);
  uint64_t base = 0;
  if (whence == SEEK_CUR)
    base = s->pos;
  else if (whence == SEEK_END)
    base = s->size;
  // Offsets are unsigned; a "negative" one wraps and is refused like any beyond 2^62.
  if (offset > (1ull << 62) || base + offset > (1ull << 62)) return static_cast<toff_t>(-1);
  s->pos = base + offset;
  return s->pos;
}
int TiffClose(thandle_t) {
  return 0;
}
toff_t TiffSize(thandle_t h) {
  return static_cast<TMemoryStream*>(h)->size;
}
int TiffMap(thandle_t, void**, toff_t*) {
  return 0;
}
void TiffUnmap(thandle_t, void*, toff_t) {}
int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

bool DecodeTiff(std::string_view data, TThumbJob& job) {
  TMemoryStream stream{reinterpret_cast<const uint8_t*>(data.data()), data.size(), 0};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return false;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kTiffMaxAlloc);
  TIFFOpenOptionsSetErrorHandlerExtR(options, TiffQuiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, TiffQuiet, nullptr);
  TIFF* tif = TIFFClientOpenExt("picture", "rm", &stream, TiffRead, TiffWrite, TiffSeek, TiffClose,
                                TiffSize, TiffMap, TiffUnmap, options);
  TIFFOpenOptionsFree(options);
  if (!tif) return false;
  struct Close {
    TIFF* tif;
    ~Close() { TIFFClose(tif); }
  } close_tif{tif};

  uint32_t width = 0, height = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
    return false;
  // Strips and tiles are decoded piece by piece, so the picture never sits whole in memory.
  if (!job.Begin(width, height, false)) return false;
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif, message)) return false;
  TIFFRGBAImage image;
  if (!TIFFRGBAImageBegin(&image, tif, 1, message)) return false;
  struct End {
    TIFFRGBAImage* image;
    ~End() { TIFFRGBAImageEnd(image); }
  } end_image{&image};
  image.req_orientation = ORIENTATION_TOPLEFT;

  uint32_t chunk = 0;
  if (TIFFIsTiled(tif))
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &chunk);
  else
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &chunk);
  const auto max_rows = static_cast<uint32_t>(std::max<int64_t>(1, kTiffChunkPixels / width));
  chunk = std::clamp<uint32_t>(chunk, 1, std::min(max_rows, height));
  std::vector<uint32_t> raster(static_cast<size_t>(width) * chunk);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  job.StartRows(static_cast<int32_t>(width), static_cast<int32_t>(height));
  for (uint32_t y = 0; y < height; y += chunk) {
    const uint32_t rows = std::min(chunk, height - y);
    image.row_offset = static_cast<int>(y);
    image.col_offset = 0;
    if (!TIFFRGBAImageGet(&image, raster.data(), width, rows)) return false;
    for (uint32_t r = 0; r < rows; ++r) {
      const uint32_t* p = raster.data() + static_cast<size_t>(r) * width;
      uint8_t* out = row.data();
      for (uint32_t x = 0; x < width; ++x) {
        // The RGBA interface gives associated (premultiplied) alpha: add the white behind.
        const uint32_t v = p[x];
        const unsigned behind = 255u - TIFFGetA(v);
        *out++ = static_cast<uint8_t>(std::min(255u, TIFFGetR(v) + behind));
        *out++ = static_cast<uint8_t>(std::min(255u, TIFFGetG(v) + behind));
        *out++ = static_cast<uint8_t>(std::min(255u, TIFFGetB(v) + behind));
      }
      job.Row(row.data());
    }
  }
  return true;
}

// ---- GIF -----------------------------------------------------------------------------------

int GifRead(GifFileType* gif, GifByteType* buf, int n) {
  auto* s = static_cast<TMemoryStream*>(gif->UserData);
  if (n <= 0 || s->pos >= s->size) return 0;
  const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(n), s->size - s->pos);
  std::memcpy(buf, s->data + s->pos, count);
  s->pos += count;
  return static_cast<int>(count);
}

// The first frame of a GIF, placed on its logical screen; transparent pixels and the screen
// around the frame stay white.
bool DecodeGif(std::string_view data, TThumbJob& job) {
  TMemoryStream stream{reinterpret_cast<const uint8_t*>(data.data()), data.size(), 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&stream, GifRead, &error);
  if (!gif) return false;
  struct Close {
    GifFileType* gif;
    ~Close() {
      int e = 0;
      DGifCloseFile(gif, &e);
    }
  } close_gif{gif};

  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) != GIF_OK) return false;
    if (type == TERMINATE_RECORD_TYPE) return false;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) != GIF_OK) return false;
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1))
        transparent = ext[4];
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) != GIF_OK) return false;
      }
      continue;
    }
    if (type == IMAGE_DESC_RECORD_TYPE) break;
  }
  if (DGifGetImageDesc(gif) != GIF_OK) return false;
  const GifImageDesc& frame = gif->Image;
  if (frame.Width < 1 || frame.Height < 1 || frame.Left < 0 || frame.Top < 0) return false;
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!map || !map->Colors || map->ColorCount < 1) return false;
  const int64_t width = std::max<int64_t>(gif->SWidth, int64_t{frame.Left} + frame.Width);
  const int64_t height = std::max<int64_t>(gif->SHeight, int64_t{frame.Top} + frame.Height);
  if (!job.Begin(width, height, true)) return false;

  std::vector<uint8_t> canvas(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 255);
  std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
  auto put_row = [&](int64_t y) {
    uint8_t* out = canvas.data() + (static_cast<size_t>(frame.Top + y) * width + frame.Left) * 3;
    for (int x = 0; x < frame.Width; ++x, out += 3) {
      const int index = line[static_cast<size_t>(x)];
      if (index == transparent) continue;
      if (index < map->ColorCount) {
        const GifColorType& c = map->Colors[index];
        out[0] = c.Red;
        out[1] = c.Green;
        out[2] = c.Blue;
      } else {
        out[0] = out[1] = out[2] = 0;
      }
    }
  };
  if (frame.Interlace) {
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = kStart[pass]; y < frame.Height; y += kStep[pass]) {
        if (DGifGetLine(gif, line.data(), frame.Width) != GIF_OK) return false;
        put_row(y);
      }
  } else {
    for (int y = 0; y < frame.Height; ++y) {
      if (DGifGetLine(gif, line.data(), frame.Width) != GIF_OK) return false;
      put_row(y);
    }
  }
  job.StartRows(static_cast<int32_t>(width), static_cast<int32_t>(height));
  for (int64_t y = 0; y < height; ++y)
    job.Row(canvas.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3);
  return true;
}

// ---- BMP, TGA, PSD, PNM (stb_image) ---------------------------------------------------------

// stb_image reads missing bytes as zeros; reading through callbacks tells when a decoder
// asked for bytes past the end, so that a cut-off picture gives no thumbnail.
struct TStbStream {
  const stbi_uc* data;   // the file's bytes
  size_t size;           // their count
  size_t pos = 0;        // read position
  bool overrun = false;  // the decoder wanted bytes past the end
};

// The size of stb_image's read buffer (stbi__context::buffer_start).
constexpr int kStbBufferBytes = 128;

int StbRead(void* user, char* buf, int n) {
  auto* s = static_cast<TStbStream*>(user);
  if (n <= 0) return 0;
  if (s->pos >= s->size) {
    s->overrun = true;
    return 0;
  }
  const size_t count = std::min(static_cast<size_t>(n), s->size - s->pos);
  // stb refills its 128-byte buffer with reads that may come up short at the end of the
  // file; any other read is the pixel data itself (PNM), which must be there whole.
  if (count < static_cast<size_t>(n) && n != kStbBufferBytes) s->overrun = true;
  std::memcpy(buf, s->data + s->pos, count);
  s->pos += count;
  return static_cast<int>(count);
}
void StbSkip(void* user, int n) {
  auto* s = static_cast<TStbStream*>(user);
  if (n < 0) {
    const size_t back = static_cast<size_t>(-static_cast<int64_t>(n));
    s->pos = back > s->pos ? 0 : s->pos - back;
    return;
  }
  if (static_cast<size_t>(n) > s->size - std::min(s->pos, s->size)) s->overrun = true;
  s->pos = std::min(s->size, s->pos + static_cast<size_t>(n));
}
int StbEof(void* user) {
  auto* s = static_cast<TStbStream*>(user);
  return s->pos >= s->size ? 1 : 0;
}

bool DecodeOther(std::string_view data, TThumbJob& job) {
  if (data.size() > static_cast<size_t>(INT32_MAX)) return false;
  const auto* bytes = reinterpret_cast<const stbi_uc*>(data.data());
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(bytes, static_cast<int>(data.size()), &width, &height, &channels))
    return false;
  if (!job.Begin(width, height, true)) return false;
  TStbStream stream{bytes, data.size()};
  const stbi_io_callbacks callbacks{StbRead, StbSkip, StbEof};
  int w = 0, h = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_callbacks(&callbacks, &stream, &w, &h, &channels, 4), stbi_image_free);
  if (!pixels || stream.overrun || w != width || h != height) return false;
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  job.StartRows(width, height);
  for (int y = 0; y < height; ++y) {
    const stbi_uc* p = pixels.get() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
    uint8_t* out = row.data();
    for (int x = 0; x < width; ++x, p += 4) {
      *out++ = OverWhite(p[0], p[3]);
      *out++ = OverWhite(p[1], p[3]);
      *out++ = OverWhite(p[2], p[3]);
    }
    job.Row(row.data());
  }
  return true;
}

bool StartsWith(std::string_view data, std::string_view magic) {
  return data.substr(0, magic.size()) == magic;
}

}  // namespace

TThumbnailSize FitThumbnail(int32_t width, int32_t height, int32_t box_width, int32_t box_height) {
  if (width < 1 || height < 1 || box_width < 1 || box_height < 1) return {};
  if (width <= box_width && height <= box_height) return {width, height};
  // Aspect a = width / height; the truncations below are those of w / a and h * a.
  const int64_t w = width, h = height;
  int64_t new_width, new_height;
  if (width > height) {
    new_width = box_width;
    new_height = box_width * h / w;
    if (new_height > box_height) {
      new_height = box_height;
      new_width = box_height * w / h;
    }
  } else {
    new_height = box_height;
    new_width = box_height * w / h;
    if (new_width > box_width) {
      new_width = box_width;
      new_height = box_width * h / w;
    }
  }
  // A very long picture would round its short side to nothing: keep one pixel.
  return {static_cast<int32_t>(std::clamp<int64_t>(new_width, 1, w)),
          static_cast<int32_t>(std::clamp<int64_t>(new_height, 1, h))};
}

std::string MakeThumbnail(std::string_view picture, const TThumbnailOptions& options) {
  if (options.BoxWidth < 1 || options.BoxHeight < 1 || picture.size() < 8) return {};
  try {
    TThumbJob job(options, picture.size());
    bool decoded;
    if (StartsWith(picture, "\xFF\xD8\xFF"))
      decoded = DecodeJpeg(picture, job);
    else if (StartsWith(picture, "\x89PNG\r\n\x1A\n"))
      decoded = DecodePng(picture, job);
    else if (StartsWith(picture, std::string_view("II*\0", 4)) ||
             StartsWith(picture, std::string_view("MM\0*", 4)) ||
             StartsWith(picture, std::string_view("II+\0", 4)) ||
             StartsWith(picture, std::string_view("MM\0+", 4)))
      decoded = DecodeTiff(picture, job);
    else if (StartsWith(picture, "GIF87a") || StartsWith(picture, "GIF89a"))
      decoded = DecodeGif(picture, job);
    else
      decoded = DecodeOther(picture, job);
    return decoded ? job.Encode() : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

std::string MakeThumbnailOfFile(const std::string& path, const TThumbnailOptions& options) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct CloseFd {
    int fd;
    ~CloseFd() { ::close(fd); }
  } close_fd{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<uint64_t>(st.st_size) > kMaxPictureFileBytes)
    return {};
  std::string bytes;
  try {
    bytes.resize(static_cast<size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    return {};
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);  // a file that shrank meanwhile is read as far as it goes
  return MakeThumbnail(bytes, options);
}

}  // namespace varnolis
