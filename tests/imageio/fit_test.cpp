// The scaler that fits big pictures within 512 x 512: the box filter's sizes and averages, with
// and without alpha; and Flatten, which composites alpha onto a background.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imageio/imageio.h"

namespace {

// Every pixel gets the same three samples and no alpha; a side of 0 leaves the samples empty.
Picture Flat(int width, int height, uint16_t red, uint16_t green, uint16_t blue) {
  Picture picture;
  picture.width = width, picture.height = height;
  for (int i = 0; i < width * height; ++i)
    picture.rgb.insert(picture.rgb.end(), {red, green, blue});
  return picture;
}

// One bound on FitWithin: the source size, the longest side allowed, and the size the picture must
// come out at.
struct FitCase {
  int width, height, maxSide, fittedWidth, fittedHeight;
};

TEST(FitWithin, KeepsTheAspectAndNeverLosesASide) {
  // Both sides scale by one factor and round to nearest. In 100, 1000 x 333 gives 33.3, so 33, and
  // 1000 x 335 gives 33.5, so 34. In 512, 3000 x 2 gives 0.34, which is raised to 1, so a side
  // falls to 0 only when it started at 0, as 13570 x 0 shows. Pictures already within the bound,
  // such as 100 x 7, stay as they are.
  const FitCase cases[] = {
      {1024, 768, 512, 512, 384}, {768, 1024, 512, 384, 512}, {600, 600, 512, 512, 512},
      {513, 1, 512, 512, 1},      {1, 10000, 512, 1, 512},    {3000, 2, 512, 512, 1},
      {512, 512, 512, 512, 512},  {100, 7, 512, 100, 7},      {0, 0, 512, 0, 0},
      {1000, 333, 100, 100, 33},  {1000, 335, 100, 100, 34},  {5, 3, 1, 1, 1},
      {13570, 0, 512, 512, 0},    {0, 600, 512, 0, 512},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " in " << c.maxSide);
    Picture picture = Flat(c.width, c.height, 1, 2, 3);
    FitWithin(c.maxSide, &picture);
    EXPECT_EQ(picture.width, c.fittedWidth);
    EXPECT_EQ(picture.height, c.fittedHeight);
    // The sample count catches a size that changed without the samples being resampled to it.
    EXPECT_EQ(picture.rgb.size(), size_t(c.fittedWidth) * size_t(c.fittedHeight) * 3);
  }
}

// The mt19937 draws are truncated to 16 bits, so a seed always gives the same picture.
Picture Random(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  Picture picture = Flat(width, height, 0, 0, 0);
  for (uint16_t& sample : picture.rgb) sample = uint16_t(random());
  return picture;
}

TEST(FitWithin, AveragesBoxesExactlyOnWholeRatios) {
  for (int ratio : {2, 3}) {
    SCOPED_TRACE(ratio);
    // The sides are whole multiples of 512 and 5, so every output pixel averages exactly a ratio x
    // ratio box of source pixels.
    const int width = 512 * ratio, height = 5 * ratio;
    const Picture source = Random(width, height, unsigned(ratio));
    Picture fitted = source;
    FitWithin(512, &fitted);
    ASSERT_EQ(fitted.width, 512);
    ASSERT_EQ(fitted.height, 5);
    for (size_t y = 0; y < 5; ++y) {
      for (size_t x = 0; x < 512; ++x) {
        for (size_t c = 0; c < 3; ++c) {
          uint64_t sum = 0;
          for (size_t j = 0; j < size_t(ratio); ++j) {
            for (size_t i = 0; i < size_t(ratio); ++i) {
              // Source row y * ratio + j and column x * ratio + i, at three samples a pixel.
              sum +=
                  source.rgb[((y * size_t(ratio) + j) * size_t(width) + x * size_t(ratio) + i) * 3 +
                             c];
            }
          }
          const uint64_t area = uint64_t(ratio) * uint64_t(ratio);
          // The box mean rounded to nearest. For ratio 3 the area is 9, so 4 is added before
          // dividing.
          ASSERT_EQ(fitted.rgb[(y * 512 + x) * 3 + c], (sum + area / 2) / area);
        }
      }
    }
  }
}

TEST(FitWithin, KeepsFlatColorsFlatAndTheMeanOnAnyRatio) {
  Picture flat = Flat(1000, 701, 65535, 12345, 0);
  FitWithin(512, &flat);
  // 701 * 512 / 1000 is 358.9, so 359 rows. Any box of one color, whole or partial, averages to
  // that color.
  EXPECT_EQ(flat.rgb, Flat(512, 359, 65535, 12345, 0).rgb);
  // Every output pixel covers the same area, so their mean is the source's mean.
  const Picture source = Random(777, 301, 9);
  Picture fitted = source;
  FitWithin(512, &fitted);
  ASSERT_EQ(fitted.width, 512);
  // 301 * 512 / 777 is 198.3, so 198 rows.
  ASSERT_EQ(fitted.height, 198);
  for (size_t c = 0; c < 3; ++c) {
    double before = 0, after = 0;
    for (size_t i = c; i < source.rgb.size(); i += 3) before += source.rgb[i];
    for (size_t i = c; i < fitted.rgb.size(); i += 3) after += fitted.rgb[i];
    // Rounding moves each output sample by at most half a level, so the mean may stray by that
    // much.
    EXPECT_NEAR(after / double(fitted.rgb.size() / 3), before / double(source.rgb.size() / 3), 0.5);
  }
}

// The picture is taken by value, so the caller's copy keeps its own alpha.
Picture WithAlpha(Picture picture, std::vector<uint16_t> alpha) {
  picture.alpha = std::move(alpha);
  return picture;
}

TEST(FitWithin, WeighsColorsByAlphaAndAveragesAlpha) {
  struct Case {
    const char* what;
    Picture source;  // 2 x 1, fitted into 1 x 1
    std::vector<uint16_t> rgb, alpha;
  };
  // These are two pixels that FitWithin(1) merges: red beside green, and a 60000 gray beside
  // black.
  Picture redGreen = Flat(2, 1, 0, 0, 0);
  redGreen.rgb = {65535, 0, 0, 0, 65535, 0};
  Picture levels = Flat(2, 1, 0, 0, 0);
  levels.rgb = {60000, 60000, 60000, 0, 0, 0};
  // With no weight at all, the color comes out 0 rather than undefined. In the last case alpha's
  // mean is 65534.5, which rounds to 65535, so alpha is dropped. The colors are still weighed:
  // 60000 * 65535 / 131069 is 29999.8, so 30000.
  const Case cases[] = {
      // A transparent pixel lends no color; alpha is the mean, halves rounded up.
      {"opaque red beside clear green", WithAlpha(redGreen, {65535, 0}), {65535, 0, 0}, {32768}},
      // 60000 weighed 3 to 1 against 0: 45000; alpha (65535 + 21845) / 2.
      {"a color weighed by alpha",
       WithAlpha(levels, {65535, 21845}),
       {45000, 45000, 45000},
       {43690}},
      {"nothing but clear pixels", WithAlpha(redGreen, {0, 0}), {0, 0, 0}, {0}},
      // Alpha that rounds to opaque everywhere is no alpha.
      {"all but opaque", WithAlpha(levels, {65535, 65534}), {30000, 30000, 30000}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Picture fitted = c.source;
    // A bound of 1 forces both 2 x 1 pixels into one box.
    FitWithin(1, &fitted);
    ASSERT_EQ(fitted.width, 1);
    EXPECT_EQ(fitted.rgb, c.rgb);
    EXPECT_EQ(fitted.alpha, c.alpha);
  }
}

TEST(FitWithin, GivesAnOpaqueAlphaTheMeansOfNone) {
  const Picture source = Random(777, 301, 11);
  // The same samples appear once without alpha and once with every pixel at 65535.
  Picture plain = source, opaque = WithAlpha(source, std::vector<uint16_t>(777 * 301, 65535));
  FitWithin(512, &plain);
  FitWithin(512, &opaque);
  EXPECT_TRUE(plain.alpha.empty());
  EXPECT_TRUE(opaque.alpha.empty());
  // Full alpha weighs every pixel alike, so the colors must match the unweighted fit exactly, and
  // alpha is dropped from both.
  EXPECT_EQ(plain.rgb, opaque.rgb);
}

// Each case is one gray pixel: color * alpha / 65535 + background * (65535 - alpha) / 65535,
// rounded. For example, 0x1234 at alpha 1 over white gives 0.07 + 65534, so 65534.
TEST(Flatten, CompositesEachPixelOnTheBackgroundAndSaysWhetherAnyShowedThrough) {
  struct Case {
    uint16_t color, alpha, background, expected;
  };
  const Case cases[] = {
      {40000, 65535, 0, 40000},   // opaque: as it was
      {1000, 0, 500, 500},        // clear: the background
      {65535, 32768, 0, 32768},   // half white over black: 32768 / 65535 of white
      {0, 32768, 65535, 32767},   // half black over white: the other 32767
      {0x1234, 1, 65535, 65534},  // all but clear over white
      {65535, 65534, 0, 65534},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.color << " at alpha " << c.alpha << " over " << c.background);
    Picture picture = WithAlpha(Flat(1, 1, c.color, c.color, c.color), {c.alpha});
    // Flatten answers true exactly when the one pixel was not fully opaque, and it leaves no alpha
    // either way.
    EXPECT_EQ(Flatten(c.background, c.background, c.background, &picture), c.alpha != 65535);
    EXPECT_EQ(picture.rgb, std::vector<uint16_t>(3, c.expected));
    EXPECT_TRUE(picture.alpha.empty());
  }
  // Without alpha there is nothing to composite: Flatten answers false and leaves the samples
  // alone.
  Picture opaque = Flat(2, 2, 1, 2, 3);
  EXPECT_FALSE(Flatten(9, 9, 9, &opaque));
  EXPECT_EQ(opaque.rgb, Flat(2, 2, 1, 2, 3).rgb);
}

}  // namespace
