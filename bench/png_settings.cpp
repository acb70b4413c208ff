// The PNG writer's settings side by side on the same pictures: each row's time and size per
// picture, and both against the settings decode uses (unfiltered rows, zlib level 6). It gives
// the figures docs/performance.md quotes for choosing them; timings only, nothing passes or fails.
//
//   spiqlm_png_bench PICTURE.ppm...   (binary PPMs of maxval 255, e.g. from spihost decode)
#include <spng.h>
#include <stdio.h>
#include <stdlib.h>
#include <zlib.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<unsigned char> rgb;
};

bool ReadPpm(const char* name, Picture* picture) {
  FILE* file = fopen(name, "rb");
  if (file == nullptr) return false;
  unsigned maxval = 0;
  const bool header =
      fscanf(file, "P6 %u %u %u", &picture->width, &picture->height, &maxval) == 3 &&
      maxval == 255 && fgetc(file) != EOF;
  if (header) picture->rgb.resize(size_t(picture->width) * picture->height * 3);
  const bool read =
      header && fread(picture->rgb.data(), 1, picture->rgb.size(), file) == picture->rgb.size();
  fclose(file);
  return read;
}

struct Settings {
  const char* name;
  int filter;    // SPNG_FILTER_CHOICE_*, or -1 for the codec's adaptive choice
  int level;     // zlib level, or -1 for the codec's default (6)
  int strategy;  // zlib strategy, or -1 for the codec's default (Z_FILTERED)
};

// The size of the PNG, 0 if it could not be written.
size_t Encode(const Picture& picture, const Settings& settings) {
  spng_ctx* png = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(png, SPNG_ENCODE_TO_BUFFER, 1);
  if (settings.filter >= 0) spng_set_option(png, SPNG_FILTER_CHOICE, settings.filter);
  if (settings.level >= 0) spng_set_option(png, SPNG_IMG_COMPRESSION_LEVEL, settings.level);
  if (settings.strategy >= 0) {
    spng_set_option(png, SPNG_IMG_COMPRESSION_STRATEGY, settings.strategy);
  }
  spng_ihdr ihdr = {picture.width, picture.height, 8, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, 0};
  int error = spng_set_ihdr(png, &ihdr);
  if (error == 0) {
    error = spng_encode_image(png, picture.rgb.data(), picture.rgb.size(), SPNG_FMT_PNG,
                              SPNG_ENCODE_FINALIZE);
  }
  size_t size = 0;
  void* written = error == 0 ? spng_get_png_buffer(png, &size, &error) : nullptr;
  free(written);
  spng_ctx_free(png);
  return written != nullptr ? size : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Picture> pictures;
  for (int i = 1; i < argc; ++i) {
    Picture picture;
    if (!ReadPpm(argv[i], &picture)) {
      fprintf(stderr, "spiqlm_png_bench: %s: not a binary PPM of maxval 255\n", argv[i]);
      return 2;
    }
    pictures.push_back(std::move(picture));
  }
  if (pictures.empty()) {
    fprintf(stderr, "usage: spiqlm_png_bench PICTURE.ppm...\n");
    return 2;
  }
  const Settings kSettings[] = {
      {"unfiltered, level 6 (decode's)", SPNG_FILTER_CHOICE_NONE, 6, -1},
      {"adaptive, level 6 (the codec's default; thumbnail's)", -1, -1, -1},
      {"unfiltered, level 1", SPNG_FILTER_CHOICE_NONE, 1, -1},
      {"unfiltered, level 3", SPNG_FILTER_CHOICE_NONE, 3, -1},
      {"unfiltered, level 9", SPNG_FILTER_CHOICE_NONE, 9, -1},
      {"unfiltered, run-length", SPNG_FILTER_CHOICE_NONE, 6, Z_RLE},
      {"adaptive, level 1", -1, 1, -1},
      {"adaptive, run-length", -1, 6, Z_RLE},
      {"Paeth, level 3", SPNG_FILTER_CHOICE_PAETH, 3, -1},
      {"Up, level 3", SPNG_FILTER_CHOICE_UP, 3, -1},
  };
  constexpr int kRuns = 3;  // the fastest of these counts for each picture
  double baseTime = 0, baseSize = 0;
  printf("%zu pictures; per picture, the fastest of %d runs:\n\n", pictures.size(), kRuns);
  printf("| settings | time | bytes | time / decode's | bytes / decode's |\n");
  printf("| --- | ---: | ---: | ---: | ---: |\n");
  for (const Settings& settings : kSettings) {
    double seconds = 0, bytes = 0;
    for (const Picture& picture : pictures) {
      double fastest = 1e9;
      size_t size = 0;
      for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        size = Encode(picture, settings);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (took.count() < fastest) fastest = took.count();
      }
      if (size == 0) {
        fprintf(stderr, "spiqlm_png_bench: libspng failed with %s\n", settings.name);
        return 1;
      }
      seconds += fastest;
      bytes += double(size);
    }
    seconds /= double(pictures.size());
    bytes /= double(pictures.size());
    if (baseTime == 0) baseTime = seconds, baseSize = bytes;
    printf("| %s | %.2f ms | %.0f | %.2f | %.2f |\n", settings.name, seconds * 1e3, bytes,
           seconds / baseTime, bytes / baseSize);
  }
  return 0;
}
