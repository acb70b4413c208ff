// qlm_encode: the nearest 5-bit code for every 16-bit value, the word layout, every pixel
// layout and stride, what dithering does to gradients and flat colors, and the exact status of
// every refusal, a failed allocation included.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qlm.h"
#include "winapi/winapi_testing.h"

namespace {

// A code as a viewer shows it, at 16 bits.
int Shown(int code) {
  return ((code << 3) | (code >> 2)) * 257;
}

// A picture in QLM_RGB16: red, green, blue a pixel, rows of 6 x width bytes.
struct Rgb16 {
  uint32_t width, height;
  std::vector<uint16_t> samples;
};

Rgb16 Flat(uint32_t width, uint32_t height, uint16_t red, uint16_t green, uint16_t blue) {
  Rgb16 picture{width, height, {}};
  for (size_t i = 0; i < size_t(width) * height; ++i) {
    picture.samples.insert(picture.samples.end(), {red, green, blue});
  }
  return picture;
}

std::vector<unsigned char> Encode(const Rgb16& picture, unsigned flags) {
  const qlm_info info = {picture.width, picture.height};
  std::vector<unsigned char> file(qlm_file_size(&info));
  EXPECT_EQ(qlm_encode(picture.samples.data(), picture.width, picture.height,
                       ptrdiff_t(picture.width) * 6, QLM_RGB16, flags, file.data(), file.size()),
            QLM_OK);
  return file;
}

// The three codes of each pixel of a QLM file: red, green, blue.
std::vector<int> Codes(const std::vector<unsigned char>& qlm) {
  std::vector<int> codes;
  for (size_t at = 4; at + 1 < qlm.size(); at += 2) {
    const int word = qlm[at] << 8 | qlm[at + 1];
    codes.insert(codes.end(), {(word >> 6) & 31, word >> 11, (word >> 1) & 31});
  }
  return codes;
}

TEST(Encode, PicksTheNearestCodeForEveryValue) {
  // 256 x 256 pixels: red runs through every value, green and blue through it in other orders.
  Rgb16 picture = Flat(256, 256, 0, 0, 0);
  for (uint32_t v = 0; v < 65536; ++v) {
    picture.samples[3 * size_t(v)] = uint16_t(v);
    picture.samples[3 * size_t(v) + 1] = uint16_t(65535 - v);
    picture.samples[3 * size_t(v) + 2] = uint16_t(v ^ 0x5A5A);
  }
  const std::vector<int> codes = Codes(Encode(picture, 0));
  ASSERT_EQ(codes.size(), picture.samples.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    const int value = picture.samples[i];
    int best = 0;  // of two codes equally near, the higher
    for (int code = 1; code < 32; ++code) {
      if (abs(value - Shown(code)) <= abs(value - Shown(best))) best = code;
    }
    ASSERT_EQ(codes[i], best) << "value " << value;
  }
}

TEST(Encode, WritesTheHeaderAndWordsBigEndianWithBitZeroClear) {
  struct Case {
    uint16_t red, green, blue;
    unsigned word;
  };
  const Case cases[] = {
      {65535, 0, 0, 0x07C0},
      {0, 65535, 0, 0xF800},
      {0, 0, 65535, 0x003E},
      {65535, 65535, 65535, 0xFFFE},
      {0, 0, 0, 0x0000},
      // 8-bit 7 is nearer code 1 (shown as 8) than code 0, which its top 5 bits would give.
      {7 * 257, 0, 0, 0x0040},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(Encode(Flat(1, 1, c.red, c.green, c.blue), 0),
              (std::vector<unsigned char>{0, 1, 0, 1, uint8_t(c.word >> 8), uint8_t(c.word)}));
  }
  const std::vector<unsigned char> wide = Encode(Flat(300, 2, 0, 0, 0), QLM_ENCODE_DITHER);
  ASSERT_EQ(wide.size(), 4u + 2 * 300 * 2);
  EXPECT_EQ(std::vector<unsigned char>(wide.begin(), wide.begin() + 4),
            (std::vector<unsigned char>{0x01, 0x2C, 0x00, 0x02}));
  EXPECT_EQ(Encode(Flat(0, 0, 0, 0, 0), 0), (std::vector<unsigned char>{0, 0, 0, 0}));
}

// The same picture in each 8-bit layout, rows padded to `stride` bytes, from `values` (red,
// green, blue a pixel, 8 bits each).
std::vector<unsigned char> InLayout(const std::vector<unsigned char>& values, uint32_t width,
                                    uint32_t height, qlm_layout layout, size_t stride) {
  const size_t bytes = qlm_bytes_per_pixel(layout);
  const bool blueFirst = layout == QLM_BGR8 || layout == QLM_BGRA8;
  std::vector<unsigned char> pixels(stride * height, 0xEE);
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < width; ++x) {
      const unsigned char* rgb = &values[(y * width + x) * 3];
      unsigned char* out = &pixels[y * stride + x * bytes];
      out[0] = rgb[blueFirst ? 2 : 0], out[1] = rgb[1], out[2] = rgb[blueFirst ? 0 : 2];
      if (bytes == 4) out[3] = static_cast<unsigned char>(x * 41 + y);  // alpha, ignored
    }
  }
  return pixels;
}

TEST(Encode, EveryLayoutAndStrideGivesTheSameFile) {
  // 8-bit samples count as v x 257 at 16 bits; so the 16-bit picture of them is the reference.
  const uint32_t width = 37, height = 5;
  std::vector<unsigned char> values(size_t(width) * height * 3);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<unsigned char>(i * 97 + 11);
  Rgb16 reference{width, height, {}};
  for (unsigned char v : values) reference.samples.push_back(uint16_t(v * 257));
  for (unsigned flags : {0u, QLM_ENCODE_DITHER}) {
    const std::vector<unsigned char> want = Encode(reference, flags);
    for (qlm_layout layout : {QLM_RGB8, QLM_BGR8, QLM_RGBA8, QLM_BGRA8}) {
      SCOPED_TRACE(testing::Message() << "layout " << layout << " flags " << flags);
      const size_t stride = qlm_bytes_per_pixel(layout) * width + 3;
      const std::vector<unsigned char> pixels = InLayout(values, width, height, layout, stride);
      std::vector<unsigned char> file(want.size());
      EXPECT_EQ(qlm_encode(pixels.data(), width, height, ptrdiff_t(stride), layout, flags,
                           file.data(), file.size()),
                QLM_OK);
      EXPECT_EQ(file, want);
      // Bottom-up rows, from the last row by a negative stride.
      std::vector<unsigned char> flipped(pixels.size());
      for (size_t y = 0; y < height; ++y) {
        memcpy(&flipped[(height - 1 - y) * stride], &pixels[y * stride], stride);
      }
      std::fill(file.begin(), file.end(), 0);
      EXPECT_EQ(qlm_encode(&flipped[(height - 1) * stride], width, height, -ptrdiff_t(stride),
                           layout, flags, file.data(), file.size()),
                QLM_OK);
      EXPECT_EQ(file, want);
    }
  }
}

TEST(Encode, RoundTripsEveryColorAFileCanShow) {
  // Each pixel word once (bit 0 aside), decoded, encoded again: the same words.
  std::vector<unsigned char> words;
  for (uint32_t v = 0; v < 65536; v += 2) words.insert(words.end(), {uint8_t(v >> 8), uint8_t(v)});
  std::vector<unsigned char> file = {0x01, 0x00, 0x00, 0x80};  // 256 x 128
  file.insert(file.end(), words.begin(), words.end());
  for (qlm_layout layout : {QLM_RGB8, QLM_BGR8, QLM_RGBA8, QLM_BGRA8}) {
    const ptrdiff_t stride = ptrdiff_t(qlm_bytes_per_pixel(layout)) * 256;
    std::vector<unsigned char> pixels(size_t(stride) * 128);
    ASSERT_EQ(qlm_decode(file.data(), file.size(), layout, pixels.data(), stride), QLM_OK);
    for (unsigned flags : {0u, QLM_ENCODE_DITHER}) {
      std::vector<unsigned char> again(file.size());
      ASSERT_EQ(
          qlm_encode(pixels.data(), 256, 128, stride, layout, flags, again.data(), again.size()),
          QLM_OK);
      EXPECT_EQ(again, file) << "layout " << layout << " flags " << flags;
    }
  }
}

TEST(Encode, RefusesWithItsStatusAndWritesNothing) {
  const std::vector<uint16_t> samples(6 * 4, 1000);
  struct Case {
    const char* what;
    bool pixels;
    uint32_t width, height;
    ptrdiff_t stride;
    qlm_layout layout;
    unsigned flags;
    bool file;
    size_t size;
    int status;
  };
  const Case cases[] = {
      {"null file", true, 2, 2, 12, QLM_RGB16, 0, false, 12, QLM_ERR_ARGUMENT},
      {"null pixels", false, 2, 2, 12, QLM_RGB16, 0, true, 12, QLM_ERR_ARGUMENT},
      {"no layout", true, 2, 2, 12, static_cast<qlm_layout>(5), 0, true, 12, QLM_ERR_ARGUMENT},
      {"unknown flag", true, 2, 2, 12, QLM_RGB16, 2, true, 12, QLM_ERR_ARGUMENT},
      {"stride short", true, 2, 2, 11, QLM_RGB16, 0, true, 12, QLM_ERR_ARGUMENT},
      {"negative stride short", true, 2, 2, -11, QLM_RGB16, 0, true, 12, QLM_ERR_ARGUMENT},
      {"513 wide", true, 513, 1, 12, QLM_RGB16, 0, true, 12, QLM_ERR_TOO_LARGE},
      {"513 high", true, 1, 513, 12, QLM_RGB16, 0, true, 12, QLM_ERR_TOO_LARGE},
      {"room short by one", true, 2, 2, 12, QLM_RGB16, 0, true, 11, QLM_ERR_BUFFER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> file(16, 0xAA);
    const unsigned char* pixels = reinterpret_cast<const unsigned char*>(samples.data());
    if (c.stride < 0) pixels += 12;
    EXPECT_EQ(qlm_encode(c.pixels ? pixels : nullptr, c.width, c.height, c.stride, c.layout,
                         c.flags, c.file ? file.data() : nullptr, c.size),
              c.status);
    EXPECT_EQ(file, std::vector<unsigned char>(16, 0xAA));
  }
  // Pictures of no pixels need none, and more room than the file is fine.
  std::vector<unsigned char> file(8, 0xAA);
  EXPECT_EQ(qlm_encode(nullptr, 0, 9, 0, QLM_RGB8, QLM_ENCODE_DITHER, file.data(), file.size()),
            QLM_OK);
  EXPECT_EQ(file, (std::vector<unsigned char>{0, 0, 0, 9, 0xAA, 0xAA, 0xAA, 0xAA}));
}

TEST(Encode, OnlyDitheringAllocatesAndItsShortageIsReported) {
  const Rgb16 picture = Flat(3, 2, 100, 200, 300);
  std::vector<unsigned char> file(4 + 12, 0xAA);
  WinResetCalls();
  const long live = WinLiveMallocs();
  WinFailNth(kWinOpMalloc, 1);
  EXPECT_EQ(qlm_encode(picture.samples.data(), 3, 2, 18, QLM_RGB16, 0, file.data(), file.size()),
            QLM_OK);
  EXPECT_EQ(WinCalls(kWinOpMalloc), 0);
  EXPECT_EQ(qlm_encode(picture.samples.data(), 3, 2, 18, QLM_RGB16, QLM_ENCODE_DITHER, file.data(),
                       file.size()),
            QLM_ERR_NOMEM);
  EXPECT_EQ(WinCalls(kWinOpMalloc), 1);
  EXPECT_EQ(file, Encode(picture, 0)) << "a refused dither leaves the plain file as it was";
  EXPECT_EQ(qlm_encode(picture.samples.data(), 3, 2, 18, QLM_RGB16, QLM_ENCODE_DITHER, file.data(),
                       file.size()),
            QLM_OK);
  EXPECT_EQ(WinLiveMallocs(), live) << "dithering frees what it took";
  // A picture of no pixels has nothing to dither.
  WinFailNth(kWinOpMalloc, 1);
  EXPECT_EQ(qlm_encode(nullptr, 3, 0, 18, QLM_RGB16, QLM_ENCODE_DITHER, file.data(), file.size()),
            QLM_OK);
  WinFailNth(kWinOpMalloc, 0);
}

TEST(Encode, DitherLeavesColorsItCanShowExactlyAlone) {
  const Rgb16 picture = Flat(64, 64, uint16_t(Shown(3)), 0, 65535);
  EXPECT_EQ(Encode(picture, QLM_ENCODE_DITHER), Encode(picture, 0));
}

// Measures of a picture of codes against the values it stands for: the mean error, and the
// mean absolute error of 8 x 8 block averages, which is what the eye sees as banding.
struct Measures {
  double meanError, blockError;
};

Measures Measure(const Rgb16& picture, const std::vector<int>& codes) {
  double sum = 0, blockSum = 0;
  int blocks = 0;
  const size_t w = picture.width, h = picture.height;
  for (size_t i = 0; i < codes.size(); ++i) sum += Shown(codes[i]) - picture.samples[i];
  for (size_t by = 0; by + 8 <= h; by += 8) {
    for (size_t bx = 0; bx + 8 <= w; bx += 8) {
      for (size_t c = 0; c < 3; ++c, ++blocks) {
        double error = 0;
        for (size_t y = by; y < by + 8; ++y) {
          for (size_t x = bx; x < bx + 8; ++x) {
            const size_t at = (y * w + x) * 3 + c;
            error += Shown(codes[at]) - picture.samples[at];
          }
        }
        blockSum += fabs(error / 64);
      }
    }
  }
  return {sum / double(codes.size()), blockSum / blocks};
}

TEST(Encode, DitherKeepsGradientsFromBanding) {
  // A slow gradient in each channel across a 512 x 64 picture, and a flat color QLM cannot show.
  Rgb16 gradient = Flat(512, 64, 0, 0, 0);
  for (size_t y = 0; y < 64; ++y) {
    for (size_t x = 0; x < 512; ++x) {
      uint16_t* rgb = &gradient.samples[(y * 512 + x) * 3];
      rgb[0] = uint16_t(x * 128), rgb[1] = uint16_t(20000 + x * 16),
      rgb[2] = uint16_t(65535 - x * 64);
    }
  }
  const Rgb16 gray = Flat(512, 64, 100 * 257, 100 * 257, 100 * 257);
  for (const Rgb16* picture : {static_cast<const Rgb16*>(&gradient), &gray}) {
    const Measures plain = Measure(*picture, Codes(Encode(*picture, 0)));
    const Measures dithered = Measure(*picture, Codes(Encode(*picture, QLM_ENCODE_DITHER)));
    printf(
        "%s: mean error %.1f plain, %.1f dithered; 8 x 8 block error %.1f plain, %.1f "
        "dithered (in 1/65535)\n",
        picture == &gray ? "flat gray 100/255" : "gradient 512 x 64", plain.meanError,
        dithered.meanError, plain.blockError, dithered.blockError);
    // A code step is about 2,100; dithering brings what the eye averages to a small part of it.
    EXPECT_LT(fabs(dithered.meanError), 20);
    EXPECT_LT(dithered.blockError, 150);
    EXPECT_LT(dithered.blockError * 4, plain.blockError);
  }
}

}  // namespace
