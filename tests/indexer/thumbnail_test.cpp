// Thumbnails of real pictures of every decoded type, read back as JPEG; the fitting rule;
// damaged pictures; and thumbnails filed in the image file by an indexing run.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <filesystem>
#include <random>

#include "indexer/u_IndexOptions.h"
#include "indexer/u_Thumbnail.h"
#include "indexer/u_indexerCreator.h"
#include "storage/u_ImageFinder.h"
#include "storage/u_SimpleIndexer.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

namespace fs = std::filesystem;
using test::Fixture;
using test::ReadFileBytes;

// Holds pixels row-major with 3 RGB bytes each. At(2, 1) in a 100-wide picture lies at offset
// (1*100+2)*3 = 306.
struct TDecoded {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Rgb;  // 3 bytes per pixel
  const uint8_t* At(int x, int y) const { return Rgb.data() + (size_t(y) * Width + x) * 3; }
};

// Decodes a JPEG with TurboJPEG; an empty result when it is no JPEG.
TDecoded DecodeJpeg(const std::string& jpeg) {
  TDecoded out;
  // The handle is freed at the end on every path.
  tjhandle h = tjInitDecompress();
  const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
  int subsamp = 0, colorspace = 0;
  // Reading the header sets Width and Height; if it fails they stay 0, which callers treat as "no
  // JPEG".
  if (tjDecompressHeader3(h, bytes, jpeg.size(), &out.Width, &out.Height, &subsamp, &colorspace) ==
      0) {
    // The buffer needs width*height*3 bytes for tightly packed RGB rows.
    out.Rgb.resize(size_t(out.Width) * out.Height * 3);
    // A pitch of 0 tells TurboJPEG the rows are packed with no padding.
    if (tjDecompress2(h, bytes, jpeg.size(), out.Rgb.data(), out.Width, 0, out.Height, TJPF_RGB,
                      0) != 0)
      out = {};
  }
  tjDestroy(h);
  return out;
}

// Checks the fitting rule: scale by the smaller ratio and truncate, never enlarge, and keep at
// least 1 pixel. For example, 300x100 in a 100 box gives 100x33 (33.3 truncated) and 101x100 gives
// 100x99. A 5000x1 picture gives 100x1, not 100x0. A zero side or a zero box gives 0x0.
TEST(ThumbnailTest, FitIntoBox) {
  const struct {
    int w, h, box_w, box_h, want_w, want_h;
  } cases[] = {
      {400, 100, 100, 100, 100, 25},  {100, 400, 100, 100, 25, 100},  {50, 50, 100, 100, 50, 50},
      {100, 100, 100, 100, 100, 100}, {150, 150, 100, 100, 100, 100}, {300, 200, 100, 50, 75, 50},
      {200, 300, 50, 100, 50, 75},    {300, 100, 100, 100, 100, 33},  {101, 100, 100, 100, 100, 99},
      {5000, 1, 100, 100, 100, 1},    {1, 5000, 100, 100, 1, 100},    {0, 10, 100, 100, 0, 0},
      {10, 10, 0, 100, 0, 0},
  };
  for (const auto& c : cases) {
    const TThumbnailSize s = FitThumbnail(c.w, c.h, c.box_w, c.box_h);
    EXPECT_EQ(s.Width, c.want_w) << c.w << "x" << c.h << " in " << c.box_w << "x" << c.box_h;
    EXPECT_EQ(s.Height, c.want_h) << c.w << "x" << c.h << " in " << c.box_w << "x" << c.box_h;
  }
}

// Describes one fixture picture and the thumbnail expected from it.
struct TPictureCase {
  const char* file;
  int width, height;       // thumbnail size in a 100 x 100 box
  uint8_t r, g, b;         // colour of the picture's centre
  const char* background;  // what surrounds the centre
};

// picture.jpg is 160x120, so it fits a 100 box as 100x75; the other sizes follow the same rule.
const TPictureCase kPictures[] = {
    {"picture.jpg", 100, 75, 255, 0, 0, "white"},
    {"picture.png", 75, 100, 0, 0, 255, "transparent (palette)"},
    {"picture.tiff", 100, 25, 0, 255, 0, "transparent (16-bit alpha)"},
    {"picture.gif", 100, 100, 255, 0, 0, "transparent (interlaced)"},
    {"picture.bmp", 64, 48, 255, 0, 0, "white (1-bit palette)"},
    {"picture.ppm", 40, 30, 255, 0, 0, "white"},
    {"picture.tga", 100, 33, 255, 0, 0, "transparent (RLE)"},
};

// Compares each channel within `tolerance`, since JPEG is lossy.
bool Near(const uint8_t* px, uint8_t r, uint8_t g, uint8_t b, int tolerance) {
  return std::abs(px[0] - r) <= tolerance && std::abs(px[1] - g) <= tolerance &&
         std::abs(px[2] - b) <= tolerance;
}

TEST(ThumbnailTest, EveryTypeGivesAFittedJpegOnWhite) {
  for (const TPictureCase& c : kPictures) {
    SCOPED_TRACE(c.file);
    const std::string picture = ReadFileBytes(Fixture(std::string("images/") + c.file));
    // Scaled and full decoding must give the same thumbnail size.
    for (bool scaled : {true, false}) {
      TThumbnailOptions options;
      options.ScaledDecode = scaled;
      const std::string jpeg = MakeThumbnail(picture, options);
      ASSERT_GE(jpeg.size(), 2u);
      // FF D8 is the JPEG start-of-image marker.
      EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
      const TDecoded d = DecodeJpeg(jpeg);
      ASSERT_EQ(d.Width, c.width);
      ASSERT_EQ(d.Height, c.height);
      // The margin (white, or transparent and so drawn on white) is white in every corner.
      for (auto [x, y] : {std::pair{1, 1}, {d.Width - 2, 1}, {1, d.Height - 2}})
        EXPECT_TRUE(Near(d.At(x, y), 255, 255, 255, 24)) << c.background << " at " << x << "," << y;
      // The centre colour gets a wider tolerance than the margins.
      EXPECT_TRUE(Near(d.At(d.Width / 2, d.Height / 2), c.r, c.g, c.b, 60));
    }
    // Reading the file and passing its bytes must give identical output.
    EXPECT_EQ(MakeThumbnailOfFile(Fixture(std::string("images/") + c.file).string(), {}),
              MakeThumbnail(picture, {}));
  }
}

TEST(ThumbnailTest, BoxQualityAndMinimumSize) {
  const std::string picture = ReadFileBytes(Fixture("images/picture.jpg"));  // 160 x 120
  TThumbnailOptions options;
  // A 160x120 picture in a 40x200 box is limited by width: 120*40/160 = 30.
  options.BoxWidth = 40;
  options.BoxHeight = 200;
  EXPECT_EQ(DecodeJpeg(MakeThumbnail(picture, options)).Height, 30);
  options = {};
  // The minimum sizes are inclusive: 161 or 121 refuses the picture, while exactly 160x120 is
  // accepted.
  options.MinWidth = 161;
  EXPECT_EQ(MakeThumbnail(picture, options), "");
  options.MinWidth = 160;
  options.MinHeight = 121;
  EXPECT_EQ(MakeThumbnail(picture, options), "");
  options.MinHeight = 120;
  EXPECT_NE(MakeThumbnail(picture, options), "");
  options = {};
  // Quality 95 gives a larger file than the default, so the default is below 95.
  options.Quality = 95;
  EXPECT_GT(MakeThumbnail(picture, options).size(), MakeThumbnail(picture, {}).size());
  options = {};
  options.BoxHeight = 0;
  EXPECT_EQ(MakeThumbnail(picture, options), "");
  // A missing file and a folder both give no thumbnail.
  EXPECT_EQ(MakeThumbnailOfFile("/nonexistent/picture.jpg", {}), "");
  EXPECT_EQ(MakeThumbnailOfFile(Fixture("images").string(), {}), "");
}

TEST(ThumbnailTest, DamagedPicturesGiveNothing) {
  // The fixed seed keeps the damaged inputs the same on every run.
  std::mt19937 random(7);
  for (const TPictureCase& c : kPictures) {
    SCOPED_TRACE(c.file);
    const std::string picture = ReadFileBytes(Fixture(std::string("images/") + c.file));
    std::string random_bytes(picture.size(), '\0');
    for (char& ch : random_bytes) ch = static_cast<char>(random());
    // Halves, thirds, zeros and noise of the same length must all give an empty result.
    const std::string cases[] = {
        picture.substr(0, picture.size() / 2),
        picture.substr(0, picture.size() / 3),
        std::string(picture.size(), '\0'),
        random_bytes,
    };
    int index = 0;
    for (const std::string& bad : cases) {
      EXPECT_EQ(MakeThumbnail(bad, {}), "") << "case " << index;
      ++index;
    }
    // A good header over noise may well be a picture (raw formats); it must only be survived.
    std::string noisy = picture;
    // The first 16 bytes are kept so the header stays valid over noise.
    for (size_t i = 16; i < noisy.size(); ++i) noisy[i] = static_cast<char>(random());
    MakeThumbnail(noisy, {});
    // Every cut must be survived, whatever it gives.
    for (size_t cut = 0; cut < picture.size(); cut += 7) MakeThumbnail(picture.substr(0, cut), {});
  }
}

TEST(ThumbnailTest, HugeDeclaredSizesAreRefusedBeforeDecoding) {
  // A PNG header claiming 60000 x 60000 and a GIF claiming 65535 x 65535, each with no data.
  std::string png = ReadFileBytes(Fixture("images/picture.png"));
  // Width and height in the PNG IHDR sit at offset 16; 0xEA60 is 60000.
  png.replace(16, 8, std::string("\x00\x00\xEA\x60\x00\x00\xEA\x60", 8));
  EXPECT_EQ(MakeThumbnail(png, {}), "");
  std::string gif = ReadFileBytes(Fixture("images/picture.gif"));
  // Bytes 6 to 9 of a GIF are its screen width and height, both set here to 65535.
  gif.replace(6, 4, "\xFF\xFF\xFF\xFF");
  EXPECT_EQ(MakeThumbnail(gif, {}), "");
  // A 24-bit BMP header claiming 20000 x 20000 pixels in 60 bytes.
  std::string bmp(54, '\0');
  bmp.replace(0, 2, "BM");
  // These set the pixel data offset (54), the 40-byte info header and, below, width and height
  // 0x4E20 (20000), one plane and 24 bits per pixel.
  bmp[10] = 54;
  bmp[14] = 40;
  bmp.replace(18, 8, std::string("\x20\x4E\x00\x00\x20\x4E\x00\x00", 8));
  bmp[26] = 1;
  bmp[28] = 24;
  // The whole file is 60 bytes, far short of the declared pixels, and must be refused before
  // decoding.
  EXPECT_EQ(MakeThumbnail(bmp + std::string(6, '\0'), {}), "");
}

TEST(ThumbnailTest, IndexingFilesThumbnailsInTheImageFile) {
  test::TempDir tmp;
  // Points the configuration folder into the temporary tree.
  setenv("XDG_CONFIG_HOME", (tmp.path() / "config").c_str(), 1);
  const std::string home = tmp.file("home"), tree = tmp.file("tree");
  fs::create_directories(home + "/INDEX");
  fs::create_directories(home + "/TEMP");
  fs::create_directories(tree);
  fs::copy_file(Fixture("images/picture.jpg"), tree + "/a.jpg");
  fs::copy_file(Fixture("images/picture.png"), tree + "/b.png");
  // The icon and the broken GIF must still be indexed, just without thumbnails.
  test::WriteFileBytes(tree + "/c.ico", std::string(64, 'x'));  // a type no decoder reads
  test::WriteFileBytes(tree + "/d.gif", "GIF89a broken");
  test::WriteFileBytes(tree + "/e.txt", "words only");

  for (bool add_images : {true, false}) {
    SCOPED_TRACE(add_images);
    TIndexOptions options;
    options.Root = tree;
    options.IndexName = add_images ? "Pictures" : "NoPictures";
    options.Category = "Tests";
    options.AddImages = add_images;
    std::string message, extensions;
    ASSERT_TRUE(ValidateOptions(options, message, extensions)) << message;
    TIndexerCreator driver;
    const std::string folder =
        StartIndexing(driver, options, extensions, home, home + "/TEMP", home + "/INDEX");
    TSimpleIndexer documents;
    documents.SetFile(folder + "DOC_PLX.IDX", 3);
    documents.Load();
    TImageFinder images;
    images.SetFile(folder + "IDX_IMG.IDX", 4);
    std::map<std::string, std::string> payload;
    // Records are read until the first empty one.
    for (int32_t doc = 0;; ++doc) {
      const std::string record = documents.GetRecord(doc);
      if (record.empty()) break;
      // The path ends before the last '*', and the file name follows its last backslash.
      const std::string path = record.substr(0, record.rfind('*'));
      payload[path.substr(path.rfind('\\') + 1)] = images.GetImage(doc);
    }
    // All five files get records, including those without thumbnails.
    ASSERT_EQ(payload.size(), 5u);
    if (!add_images) {
      for (const auto& [name, bytes] : payload) EXPECT_EQ(bytes, "") << name;
      // Without AddImages, no thumbnail is written and the image file stays empty.
      EXPECT_EQ(fs::file_size(folder + "IDX_IMG.IDX"), 0u);
      continue;
    }
    const TDecoded a = DecodeJpeg(payload["a.jpg"]);
    EXPECT_EQ(a.Width, 100);
    EXPECT_EQ(a.Height, 75);
    EXPECT_EQ(DecodeJpeg(payload["b.png"]).Width, 75);
    EXPECT_EQ(payload["c.ico"], "");
    EXPECT_EQ(payload["d.gif"], "");
    EXPECT_EQ(payload["e.txt"], "");
    EXPECT_EQ(fs::file_size(folder + "IDX_IMG.IDY"), 24u);
  }
}

}  // namespace
}  // namespace varnolis
