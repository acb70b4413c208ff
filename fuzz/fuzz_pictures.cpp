// One fuzz target for imageio's picture readers (PNG, JPEG, WebP, TIFF, GIF, BMP, PNM, PAM and
// QLM, chosen by the first bytes, or the size, as spihost chooses) and what follows a successful
// read in `spihost encode --fit` and in a thumbnailer:
//
//   - a read either fails with a reason and an empty picture, or gives width x height x 3
//     samples within the readers' caps, an alpha sample a pixel or none (and then not all
//     opaque), and the name of the format its signature shows;
//   - the picture fitted to 512 x 512 keeps its aspect, no side vanishes, and its alpha stays
//     one a pixel or none;
//   - Flatten says the picture showed through exactly when it had alpha, and leaves none;
//   - the fitted picture written by EncodePicturePng reads back as its samples rounded to 8 bits;
//   - libqlm's encoding of the flattened picture, plain and dithered, is a well-formed QLM file;
//   - the fitted picture's 8-bit bitmap written as BMP, PPM and (where available) PNG reads
//     back to the same samples.
//
// A broken invariant aborts.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string.h>

#include <string>
#include <vector>

#include "imageio/imageio.h"
#include "qlm.h"

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  fprintf(stderr, "broken invariant: %s\n", what);
  abort();
}

void CheckQlm(const Picture& picture, unsigned flags) {
  const size_t pixels = size_t(picture.width) * size_t(picture.height);
  std::vector<unsigned char> qlm(4 + 2 * pixels);
  Require(
      qlm_encode(picture.rgb.data(), uint32_t(picture.width), uint32_t(picture.height),
                 ptrdiff_t(picture.width) * 6, QLM_RGB16, flags, qlm.data(), qlm.size()) == QLM_OK,
      "QLM encoded");
  Require((qlm[0] << 8 | qlm[1]) == picture.width, "QLM width");
  Require((qlm[2] << 8 | qlm[3]) == picture.height, "QLM height");
  for (size_t at = 5; at < qlm.size(); at += 2) Require((qlm[at] & 1) == 0, "bit 0 clear");
}

// The bitmap a plug-in would hand over for the picture's samples cut to 8 bits.
void CheckWriters(const Picture& picture) {
  const uint32_t width = uint32_t(picture.width), height = uint32_t(picture.height);
  const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
  unsigned char header[40] = {40};
  for (int i = 0; i < 4; ++i) {
    header[4 + i] = uint8_t(width >> (8 * i));
    header[8 + i] = uint8_t(height >> (8 * i));
  }
  header[12] = 1, header[14] = 24;
  std::vector<unsigned char> pixels(stride * height + 1);  // one spare: never a null pointer
  std::vector<uint16_t> expected(picture.rgb.size());
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < width; ++x) {
      const uint16_t* rgb = &picture.rgb[(y * width + x) * 3];
      unsigned char* bgr = &pixels[(height - 1 - y) * stride + 3 * x];
      for (size_t c = 0; c < 3; ++c) {
        bgr[2 - c] = uint8_t(rgb[c] >> 8);
        expected[(y * width + x) * 3 + c] = uint16_t((rgb[c] >> 8) * 257);
      }
    }
  }
  const DecodedBitmap bitmap = {header, pixels.data(), stride * height};
  std::string why;
  for (ImageFormat format : {ImageFormat::kBmp, ImageFormat::kPpm, ImageFormat::kPng}) {
    std::vector<unsigned char> file;
    BitmapSize size;
    const bool written = EncodeBitmap(bitmap, format, &file, &size, &why);
    if (format == ImageFormat::kPng && (!PngAvailable(&why) || width == 0 || height == 0)) {
      Require(!written, "PNG refused where it cannot be written");
      continue;
    }
    Require(written, "bitmap written");
    Require(size.width == width && size.height == height, "its size as given");
    Picture back;
    Require(ReadPicture(file.data(), file.size(), &back, &why), "written bitmap reads back");
    Require(back.width == picture.width && back.height == picture.height, "same size back");
    Require(back.rgb == expected, "same samples back");
  }
}

void CheckAlpha(const Picture& picture, const char* what) {
  const size_t pixels = size_t(picture.width) * size_t(picture.height);
  Require(picture.alpha.empty() || picture.alpha.size() == pixels, what);
  bool seeThrough = false;
  for (uint16_t sample : picture.alpha) seeThrough = seeThrough || sample != 65535;
  Require(picture.alpha.empty() || seeThrough, "alpha kept only where a pixel is not opaque");
}

uint16_t Rounded(uint16_t sample) {
  return uint16_t((sample * 255u + 32767) / 65535 * 257);
}

// A thumbnail: the picture as an 8-bit PNG, read back.
void CheckThumbnail(const Picture& picture) {
  std::vector<unsigned char> file;
  std::string why;
  const bool written = EncodePicturePng(picture, &file, &why);
  if (!PngAvailable(&why) || picture.width == 0 || picture.height == 0) {
    Require(!written, "no PNG where none can be written");
    return;
  }
  Require(written, "thumbnail written");
  Picture back;
  Require(ReadPicture(file.data(), file.size(), &back, &why), "thumbnail reads back");
  Require(back.width == picture.width && back.height == picture.height, "thumbnail's size");
  Picture expected = picture;
  for (uint16_t& sample : expected.rgb) sample = Rounded(sample);
  for (uint16_t& sample : expected.alpha) sample = Rounded(sample);
  bool seeThrough = false;
  for (uint16_t sample : expected.alpha) seeThrough = seeThrough || sample != 65535;
  if (!seeThrough) expected.alpha.clear();
  Require(back.rgb == expected.rgb && back.alpha == expected.alpha, "thumbnail's samples");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Picture picture;
  std::string why;
  if (!ReadPicture(data, size, &picture, &why)) {
    Require(!why.empty(), "a failed read says why");
    Require(picture.width == 0 && picture.height == 0 && picture.rgb.empty() &&
                picture.alpha.empty() && picture.format == nullptr,
            "nothing kept");
    return 0;
  }
  const char* shown = PictureFormatOf(data, size);
  Require(
      picture.format != nullptr && strcmp(picture.format, shown != nullptr ? shown : "QLM") == 0,
      "the format its signature shows");
  Require(picture.width >= 0 && picture.height >= 0, "sides not negative");
  Require(picture.width <= 32768 && picture.height <= 32768, "sides within the cap");
  Require(uint64_t(picture.width) * uint64_t(picture.height) <= (uint64_t(1) << 26),
          "pixels within the cap");
  Require(picture.rgb.size() == size_t(picture.width) * size_t(picture.height) * 3,
          "width x height x 3 samples");
  CheckAlpha(picture, "an alpha a pixel or none");
  const int width = picture.width, height = picture.height;
  FitWithin(QLM_MAX_SIDE, &picture);
  Require(picture.width <= QLM_MAX_SIDE && picture.height <= QLM_MAX_SIDE, "fitted");
  Require((picture.width == 0) == (width == 0) && (picture.height == 0) == (height == 0),
          "no side vanishes");
  // The longer side stays the longer (or equal).
  Require((width >= height) == (picture.width >= picture.height) || width == height ||
              picture.width == picture.height,
          "aspect kept");
  Require(picture.rgb.size() == size_t(picture.width) * size_t(picture.height) * 3,
          "fitted samples");
  CheckAlpha(picture, "fitted alpha");
  CheckThumbnail(picture);
  const bool hadAlpha = !picture.alpha.empty();
  Require(Flatten(0, 0, 0, &picture) == hadAlpha, "Flatten says whether it showed through");
  Require(picture.alpha.empty(), "nothing left to show through");
  CheckQlm(picture, 0);
  CheckQlm(picture, QLM_ENCODE_DITHER);
  CheckWriters(picture);
  return 0;
}
