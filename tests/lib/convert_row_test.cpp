// Every conversion path this CPU can run gives, in every layout, the bytes of the format's own
// reading: for all 65,536 pixel words, for every width from 0 to 512, at every destination
// alignment mod 32, writing nothing outside its width x bytes-per-pixel bytes.
#include <string.h>

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "lib/convert_row.h"
#include "qlm.h"
#include "tests/lib/expected_pixel.h"

using namespace qlm;  // the library's internals, which these tests reach into

namespace {

// Ordered narrowest to widest; SetUp and the forcing test compare paths with < and >, so this
// order matters.
const ConvertPath kPaths[] = {kConvertPathScalar, kConvertPathSse2, kConvertPathSsse3,
                              kConvertPathAvx2, kConvertPathAvx512};
const qlm_layout kLayouts[] = {QLM_RGB8, QLM_BGR8, QLM_RGBA8, QLM_BGRA8};

const char* LayoutName(qlm_layout layout) {
  switch (layout) {
    case QLM_RGB8:
      return "RGB8";
    case QLM_BGR8:
      return "BGR8";
    case QLM_RGBA8:
      return "RGBA8";
    default:
      return "BGRA8";
  }
}

class ConvertPaths : public testing::TestWithParam<std::tuple<ConvertPath, qlm_layout>> {
 protected:
  void SetUp() override {
    // Paths wider than this CPU supports are skipped rather than forced.
    if (Path() > BestConvertPath()) GTEST_SKIP() << "this CPU has no " << ConvertPathName(Path());
    ASSERT_TRUE(ForceConvertPath(Path()));
  }
  // Cleared after each test so later tests get the automatic choice again.
  void TearDown() override { ForceConvertPath(kConvertPathUnchosen); }
  ConvertPath Path() const { return std::get<0>(GetParam()); }
  qlm_layout Layout() const { return std::get<1>(GetParam()); }
  size_t Bytes() const { return qlm_bytes_per_pixel(Layout()); }
  std::string Name() const {
    return std::string(ConvertPathName(Path())) + " " + LayoutName(Layout());
  }
};

TEST_P(ConvertPaths, EveryPixelWord) {
  // All words, high byte first, as one row of 65,536 pixels cut into rows of 512.
  std::vector<unsigned char> words(2 * 65536);
  // Word v sits at bytes 2v and 2v+1, high byte first.
  for (uint32_t v = 0; v < 65536; ++v) {
    words[2 * v] = static_cast<unsigned char>(v >> 8);
    words[2 * v + 1] = static_cast<unsigned char>(v);
  }
  std::vector<unsigned char> got(Bytes() * 65536);
  // 128 calls of 512 pixels cover every word.
  for (size_t start = 0; start < 65536; start += 512) {
    qlm_decode_row(&words[2 * start], 512, Layout(), &got[Bytes() * start]);
  }
  for (uint32_t v = 0; v < 65536; ++v) {
    const std::vector<unsigned char> want = fixture::ExpectedPixel(v, Layout());
    ASSERT_EQ(memcmp(&got[Bytes() * v], want.data(), Bytes()), 0) << Name() << " word " << v;
  }
}

TEST_P(ConvertPaths, EveryWidthAndAlignmentWithinItsBytes) {
  const size_t kGuard = 64;
  // 32 spare bytes cover the source offset, at most 16, past 512 words.
  std::vector<unsigned char> source(2 * 512 + 32);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(i * 151 + 7);
  std::vector<unsigned char> want(4 * 512);
  // Room for 512 pixels of 4 bytes, up to 31 bytes of alignment shift, and a guard on each side.
  std::vector<unsigned char> buffer(4 * 512 + 32 + 2 * kGuard);
  const std::vector<unsigned char> untouched(buffer.size(), 0x5A);
  for (uint32_t width = 0; width <= 512; ++width) {
    // The source moves too, so loads are tried unaligned as well.
    const unsigned char* row = &source[width % 17];
    for (uint32_t k = 0; k < width; ++k) {
      const std::vector<unsigned char> pixel =
          fixture::ExpectedPixel(uint32_t(row[2 * k] << 8 | row[2 * k + 1]), Layout());
      memcpy(&want[Bytes() * k], pixel.data(), Bytes());
    }
    const size_t bytes = Bytes() * width;
    for (size_t align = 0; align < 32; ++align) {
      // Refilled on every try so a stray write at this alignment shows as a byte other than 0x5A.
      memset(buffer.data(), 0x5A, buffer.size());
      unsigned char* destination = buffer.data() + kGuard + align;
      qlm_decode_row(row, width, Layout(), destination);
      ASSERT_EQ(memcmp(destination, want.data(), bytes), 0)
          << Name() << " width " << width << " alignment " << align;
      // For width 1 in RGB8 at alignment 0, before is 64 and after is 2208 - 64 - 3 = 2141.
      const size_t before = kGuard + align, after = buffer.size() - before - bytes;
      ASSERT_EQ(memcmp(buffer.data(), untouched.data(), before), 0)
          << Name() << " wrote before its bytes at width " << width;
      ASSERT_EQ(memcmp(destination + bytes, untouched.data(), after), 0)
          << Name() << " wrote after its bytes at width " << width;
    }
  }
}

// Tests are named path_layout, for example sse2_RGB8, with no prefix.
INSTANTIATE_TEST_SUITE_P(, ConvertPaths,
                         testing::Combine(testing::ValuesIn(kPaths), testing::ValuesIn(kLayouts)),
                         [](const testing::TestParamInfo<ConvertPaths::ParamType>& param) {
                           return std::string(ConvertPathName(std::get<0>(param.param))) + "_" +
                                  LayoutName(std::get<1>(param.param));
                         });

TEST(ConvertPathChoice, TakesTheWidestPathAllItsInstructionsAllow) {
  struct Case {
    unsigned features;
    ConvertPath path;
    const char* name;  // as tools print it
  };
  // A path needs every instruction set below it: SSSE3 without SSE2 stays scalar, AVX2 without
  // SSSE3 stays SSE2, and AVX-512 VBMI without AVX2 stays SSSE3.
  const Case cases[] = {
      {0, kConvertPathScalar, "scalar"},
      {kCpuSsse3, kConvertPathScalar, "scalar"},
      {kCpuSse2, kConvertPathSse2, "sse2"},
      {kCpuSse2 | kCpuAvx2, kConvertPathSse2, "sse2"},
      {kCpuSse2 | kCpuSsse3, kConvertPathSsse3, "ssse3"},
      {kCpuSse2 | kCpuSsse3 | kCpuAvx512Vbmi, kConvertPathSsse3, "ssse3"},
      {kCpuSse2 | kCpuSsse3 | kCpuAvx2, kConvertPathAvx2, "avx2"},
      {kCpuSse2 | kCpuSsse3 | kCpuAvx2 | kCpuAvx512Vbmi, kConvertPathAvx512, "avx512"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConvertPathFor(c.features), c.path) << "features " << c.features;
    EXPECT_STREQ(ConvertPathName(c.path), c.name);
  }
  EXPECT_STREQ(ConvertPathName(kConvertPathUnchosen), "unchosen");
  // The best path is the one chosen for the features detected on this CPU.
  EXPECT_EQ(BestConvertPath(), ConvertPathFor(DetectCpuFeatures()));
}

TEST(ConvertPathChoice, IsMadeOnceAndCanBeForcedOnlyWhereSupported) {
  // Cleared so ChosenConvertPath makes its choice afresh.
  ForceConvertPath(kConvertPathUnchosen);
  ConvertPath chosen = ChosenConvertPath();
  EXPECT_EQ(chosen, BestConvertPath());
  EXPECT_NE(chosen, kConvertPathUnchosen);
  for (ConvertPath path : kPaths) {
    // Forcing succeeds exactly for the paths this CPU supports.
    EXPECT_EQ(ForceConvertPath(path), path <= BestConvertPath()) << ConvertPathName(path);
  }
  ForceConvertPath(kConvertPathUnchosen);
}

}  // namespace
