// A 100 x 100 thumbnail of a 24-megapixel JPEG (6000 x 4000, made here with TurboJPEG at
// quality 90 from a smooth gradient with noise, about the size of a camera picture), made
// with TurboJPEG's scaled decoding and with a full decode, in the same run.
//
//   bench/run thumbnail_bench
//
// BM_Thumbnail/scaled: decode at 1/8 (750 x 500, through the DC-only decoder) and average into
// 100 x 67; BM_Thumbnail/full: decode all 24 megapixels, then average. BM_Eighth: the 1/8
// picture alone, from TurboJPEG and from the DC-only decoder on one thread and on all (up to
// 4). BM_ThumbnailPng: a 2000 x 1500 PNG of the same kind, for the decoders that have no
// reduced decode.
#include <benchmark/benchmark.h>
#include <png.h>
#include <turbojpeg.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "indexer/u_JpegDcDecoder.h"
#include "indexer/u_Thumbnail.h"

namespace {

std::vector<uint8_t> Pixels(int width, int height) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  std::mt19937 random(1);
  uint8_t* p = rgb.data();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int noise = static_cast<int>(random() % 24);
      *p++ = static_cast<uint8_t>((x * 255 / width + noise) & 0xFF);
      *p++ = static_cast<uint8_t>((y * 255 / height + noise) & 0xFF);
      *p++ = static_cast<uint8_t>(((x + y) * 127 / (width + height) + noise) & 0xFF);
    }
  return rgb;
}

const std::string& BigJpeg() {
  static const std::string jpeg = [] {
    const int width = 6000, height = 4000;
    const std::vector<uint8_t> rgb = Pixels(width, height);
    tjhandle h = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(h, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    tjFree(out);
    tjDestroy(h);
    return bytes;
  }();
  return jpeg;
}

const std::string& BigPng() {
  static const std::string png = [] {
    const int width = 2000, height = 1500;
    const std::vector<uint8_t> rgb = Pixels(width, height);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
    std::string bytes(size, '\0');
    png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr);
    bytes.resize(size);
    return bytes;
  }();
  return png;
}

void BM_Thumbnail(benchmark::State& state) {
  const std::string& jpeg = BigJpeg();
  varnolis::TThumbnailOptions options;
  options.ScaledDecode = state.range(0) != 0;
  for (auto _ : state) {
    std::string thumb = varnolis::MakeThumbnail(jpeg, options);
    if (thumb.empty()) state.SkipWithError("no thumbnail");
    benchmark::DoNotOptimize(thumb);
  }
  state.SetLabel(std::to_string(jpeg.size() >> 10) + " KiB JPEG");
}
BENCHMARK(BM_Thumbnail)
    ->ArgName("scaled")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 0: TurboJPEG at 1/8; 1: the DC-only decoder on one thread; 2: on all threads.
void BM_Eighth(benchmark::State& state) {
  const std::string& jpeg = BigJpeg();
  const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
  tjhandle handle = tjInitDecompress();
  std::vector<uint8_t> rgb(750 * 500 * 3);
  varnolis::TJpegDcOptions options;
  options.Threads = state.range(0) == 1 ? 1 : 0;
  for (auto _ : state) {
    if (state.range(0) == 0) {
      if (tjDecompress2(handle, bytes, jpeg.size(), rgb.data(), 750, 0, 500, TJPF_RGB, 0) != 0)
        state.SkipWithError("TurboJPEG failed");
      benchmark::DoNotOptimize(rgb.data());
    } else {
      varnolis::TJpegDcPicture picture;
      if (varnolis::DecodeJpegDc(jpeg, picture, options) != varnolis::TJpegDcStatus::Decoded)
        state.SkipWithError("not decoded");
      benchmark::DoNotOptimize(picture.Rgb.data());
    }
  }
  tjDestroy(handle);
  static const char* const kLabels[] = {"TurboJPEG", "DC-only, 1 thread", "DC-only, all threads"};
  state.SetLabel(kLabels[state.range(0)]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * jpeg.size()));
}
BENCHMARK(BM_Eighth)
    ->ArgName("decoder")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ThumbnailPng(benchmark::State& state) {
  const std::string& png = BigPng();
  for (auto _ : state) {
    std::string thumb = varnolis::MakeThumbnail(png, {});
    if (thumb.empty()) state.SkipWithError("no thumbnail");
    benchmark::DoNotOptimize(thumb);
  }
  state.SetLabel(std::to_string(png.size() >> 10) + " KiB PNG");
}
BENCHMARK(BM_ThumbnailPng)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
