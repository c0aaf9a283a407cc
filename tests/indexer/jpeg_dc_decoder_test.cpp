// The 1/8-scale JPEG decoder against TurboJPEG at 1/8 scale, pixel for pixel: every sampling
// it handles, sizes that cut MCUs, restart intervals, the parallel and speculative paths; the
// kinds of JPEG it leaves to TurboJPEG; damaged scans.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

// libjpeg's header needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "indexer/u_JpegDcDecoder.h"
#include "indexer/u_Thumbnail.h"

namespace varnolis {
namespace {

struct TEncode {
  int width = 64;
  int height = 48;
  int components = 3;  // 1: grey, 3: YCbCr
  int h = 2, v = 2;    // luma sampling (chroma is 1 x 1)
  int restart = 0;     // MCUs per restart interval
  int quality = 90;
  int noise = 24;  // amplitude of the random part of every sample
  bool progressive = false;
  bool arithmetic = false;
};

// A gradient with noise, encoded with libjpeg's own API (restart intervals and sampling
// factors are not reachable through TurboJPEG).
std::string Encode(const TEncode& e) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(e.width);
  cinfo.image_height = static_cast<JDIMENSION>(e.height);
  cinfo.input_components = e.components;
  cinfo.in_color_space = e.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, e.quality, TRUE);
  if (e.components == 3) {
    cinfo.comp_info[0].h_samp_factor = e.h;
    cinfo.comp_info[0].v_samp_factor = e.v;
  }
  cinfo.restart_interval = static_cast<unsigned>(e.restart);
  cinfo.arith_code = e.arithmetic ? TRUE : FALSE;
  if (e.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::mt19937 random(static_cast<uint32_t>(e.width * 7919 + e.height));
  std::vector<uint8_t> row(static_cast<size_t>(e.width) * e.components);
  for (int y = 0; y < e.height; ++y) {
    for (int x = 0; x < e.width; ++x)
      for (int c = 0; c < e.components; ++c) {
        const int noise = e.noise ? static_cast<int>(random() % e.noise) : 0;
        const int base = c == 0 ? x * 255 / e.width : c == 1 ? y * 255 / e.height : (x ^ y) & 255;
        row[static_cast<size_t>(x) * e.components + c] = static_cast<uint8_t>((base + noise) & 255);
      }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

// TurboJPEG's picture at 1/8 scale, as RGB.
TJpegDcPicture TurboEighth(const std::string& jpeg) {
  TJpegDcPicture out;
  tjhandle h = tjInitDecompress();
  const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  EXPECT_EQ(tjDecompressHeader3(h, bytes, jpeg.size(), &width, &height, &subsamp, &colorspace), 0);
  out.Width = (width + 7) / 8;
  out.Height = (height + 7) / 8;
  out.Rgb.resize(static_cast<size_t>(out.Width) * out.Height * 3);
  // Warnings (stray bytes before a marker) still give the picture.
  if (tjDecompress2(h, bytes, jpeg.size(), out.Rgb.data(), out.Width, 0, out.Height, TJPF_RGB, 0) !=
      0) {
    EXPECT_EQ(tjGetErrorCode(h), TJERR_WARNING) << tjGetErrorStr2(h);
  }
  tjDestroy(h);
  return out;
}

// Decodes with our decoder and compares every pixel with TurboJPEG's.
void ExpectSameAsTurbo(const std::string& jpeg, const TJpegDcOptions& options,
                       const std::string& what) {
  const TJpegDcPicture want = TurboEighth(jpeg);
  TJpegDcPicture got;
  ASSERT_EQ(DecodeJpegDc(jpeg, got, options), TJpegDcStatus::Decoded) << what;
  ASSERT_EQ(got.Width, want.Width) << what;
  ASSERT_EQ(got.Height, want.Height) << what;
  size_t differing = 0, first = 0;
  for (size_t i = 0; i < want.Rgb.size(); ++i)
    if (got.Rgb[i] != want.Rgb[i] && differing++ == 0) first = i;
  EXPECT_EQ(differing, 0u) << what << ": first at byte " << first << " (pixel " << first / 3
                           << "): " << int(got.Rgb[first]) << " instead of "
                           << int(want.Rgb[first]);
}

TJpegDcOptions ForcedThreads(int threads, size_t range_bytes = 0) {
  TJpegDcOptions o;
  o.Threads = threads;
  o.ParallelBytes = 0;
  o.RangeBytes = range_bytes;
  return o;
}

struct TLayoutCase {
  const char* name;
  int components, h, v;
};
const TLayoutCase kLayouts[] = {
    {"grey", 1, 1, 1},  {"4:4:4", 3, 1, 1}, {"4:2:2", 3, 2, 1},
    {"4:2:0", 3, 2, 2}, {"4:4:0", 3, 1, 2},
};

// The encoder settings of a layout, the rest at their defaults.
TEncode EncodeOf(const TLayoutCase& layout) {
  TEncode e;
  e.components = layout.components;
  e.h = layout.h;
  e.v = layout.v;
  return e;
}

TEST(JpegDcDecoderTest, EverySamplingAndSizeMatchesTurboJpeg) {
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {17, 9}, {8, 8}, {16, 16}, {33, 65}, {801, 601}};
  for (const TLayoutCase& layout : kLayouts)
    for (const auto& size : sizes)
      for (const int restart : {0, 1, 7}) {
        TEncode e = EncodeOf(layout);
        e.width = size.width;
        e.height = size.height;
        e.restart = restart;
        const std::string what = std::string(layout.name) + " " + std::to_string(size.width) + "x" +
                                 std::to_string(size.height) + " restart " +
                                 std::to_string(restart);
        ExpectSameAsTurbo(Encode(e), {}, what);
      }
}

TEST(JpegDcDecoderTest, StrongContrastAndQualitiesMatchTurboJpeg) {
  // Large AC values in the 4:2:0 chroma blocks exercise the 2 x 2 inverse DCT; quality 100
  // has quantisation factors of 1, quality 5 large ones.
  for (const TLayoutCase& layout : kLayouts)
    for (const int quality : {5, 50, 100}) {
      TEncode e = EncodeOf(layout);
      e.width = 203;
      e.height = 117;
      e.quality = quality;
      e.noise = 256;
      ExpectSameAsTurbo(Encode(e), {},
                        std::string(layout.name) + " quality " + std::to_string(quality));
    }
}

TEST(JpegDcDecoderTest, ParallelPathsMatchTurboJpeg) {
  // Several MB of noisy scan data; each thread count, with and without restart markers.
  TEncode big;
  big.width = 2400;
  big.height = 1800;
  big.quality = 95;
  big.noise = 96;
  for (const int restart : {0, 5}) {
    big.restart = restart;
    const std::string jpeg = Encode(big);
    ASSERT_GT(jpeg.size(), 2u << 20);
    for (const int threads : {1, 2, 4}) {
      const std::string what =
          "restart " + std::to_string(restart) + ", " + std::to_string(threads) + " threads";
      ExpectSameAsTurbo(jpeg, ForcedThreads(threads), what);
    }
    ExpectSameAsTurbo(jpeg, {}, "default options, restart " + std::to_string(restart));
  }
}

TEST(JpegDcDecoderTest, TinyRangesThatCannotSynchroniseStillDecodeExactly) {
  // Ranges of a few bytes end before their decoders resynchronise, so most of the picture is
  // decoded by the exact decoder continuing range after range.
  for (const TLayoutCase& layout : kLayouts) {
    TEncode e = EncodeOf(layout);
    e.width = 120;
    e.height = 90;
    const std::string jpeg = Encode(e);
    for (const size_t range : {1u, 3u, 16u, 200u})
      ExpectSameAsTurbo(jpeg, ForcedThreads(4, range),
                        std::string(layout.name) + " ranges of " + std::to_string(range));
  }
}

TEST(JpegDcDecoderTest, OtherKindsOfJpegAreLeftToTurboJpeg) {
  TEncode progressive;
  progressive.progressive = true;
  TEncode arithmetic;
  arithmetic.arithmetic = true;
  TEncode odd;  // 3 x 1 luma sampling
  odd.h = 3;
  odd.v = 1;
  TJpegDcPicture picture;
  EXPECT_EQ(DecodeJpegDc(Encode(progressive), picture), TJpegDcStatus::NotHandled);
  EXPECT_EQ(DecodeJpegDc(Encode(arithmetic), picture), TJpegDcStatus::NotHandled);
  EXPECT_EQ(DecodeJpegDc(Encode(odd), picture), TJpegDcStatus::NotHandled);
  EXPECT_EQ(DecodeJpegDc("", picture), TJpegDcStatus::NotHandled);
  EXPECT_EQ(DecodeJpegDc("\x89PNG\r\n\x1a\n", picture), TJpegDcStatus::NotHandled);

  // An Adobe marker asking for RGB without a transform.
  std::string adobe = Encode(TEncode{});
  const char app14[] =
      "\xFF\xEE\x00\x0E"
      "Adobe\x00\x64\x00\x00\x00\x00\x00";
  adobe.insert(2, app14, sizeof app14 - 1);
  EXPECT_EQ(DecodeJpegDc(adobe, picture), TJpegDcStatus::NotHandled);
  EXPECT_EQ(picture.Width, 0);  // never filled
}

TEST(JpegDcDecoderTest, DamagedScansNeverDecode) {
  TEncode e;
  e.width = 300;
  e.height = 200;
  for (const int restart : {0, 4}) {
    e.restart = restart;
    const std::string jpeg = Encode(e);
    const size_t eoi = jpeg.size() - 2;
    TJpegDcPicture picture;
    // Cut anywhere in the scan (also just before EOI): never decoded.
    for (size_t cut : {size_t{700}, jpeg.size() / 2, eoi, eoi + 1})
      EXPECT_NE(DecodeJpegDc(jpeg.substr(0, cut), picture), TJpegDcStatus::Decoded) << cut;
    // Scan data replaced by zeros: zero bits are valid codes here, so this may decode (as
    // TurboJPEG decodes it) or run out of data; it must not decode anything else.
    std::string zeros = jpeg;
    std::fill(zeros.begin() + static_cast<long>(jpeg.size() / 2), zeros.end() - 2, '\0');
    if (DecodeJpegDc(zeros, picture) == TJpegDcStatus::Decoded) {
      EXPECT_EQ(picture.Rgb, TurboEighth(zeros).Rgb);
    }
    // 0xFF 0x00 pairs are all one bits, which are no code: a fault.
    std::string ones = jpeg;
    for (size_t i = jpeg.size() / 2; i + 3 < jpeg.size(); i += 2) {
      ones[i] = '\xFF';
      ones[i + 1] = '\0';
    }
    EXPECT_EQ(DecodeJpegDc(ones, picture), TJpegDcStatus::Fault);
    EXPECT_EQ(DecodeJpegDc(ones, picture, ForcedThreads(4, 64)), TJpegDcStatus::Fault);
  }
  // Random bytes after the headers, decoded on one thread and speculatively.
  std::mt19937 random(7);
  const std::string jpeg = Encode(e);
  for (int round = 0; round < 40; ++round) {
    std::string bad = jpeg;
    for (int i = 0; i < 8; ++i)
      bad[600 + random() % (bad.size() - 602)] = static_cast<char>(random());
    TJpegDcPicture a, b;
    const TJpegDcStatus one = DecodeJpegDc(bad, a, ForcedThreads(1));
    const TJpegDcStatus many = DecodeJpegDc(bad, b, ForcedThreads(4, 97));
    EXPECT_EQ(one, many);
    if (one == TJpegDcStatus::Decoded && many == TJpegDcStatus::Decoded) {
      EXPECT_EQ(a.Rgb, b.Rgb);
    }
  }
}

TEST(JpegDcDecoderTest, ThumbnailIsTheSameAsThroughTurboJpeg) {
  // The thumbnail made through our 1/8 picture equals the one TurboJPEG's path makes of a
  // progressive copy of the same picture (the same coefficients, which we leave to it).
  TEncode e;
  e.width = 1600;
  e.height = 1200;
  TEncode p = e;
  p.progressive = true;
  TThumbnailOptions options;
  const std::string ours = MakeThumbnail(Encode(e), options);
  const std::string turbo = MakeThumbnail(Encode(p), options);
  ASSERT_FALSE(ours.empty());
  EXPECT_EQ(ours, turbo);
}

}  // namespace
}  // namespace varnolis
