// libqlm's reading side through its public header: the header, the exact size, whole-file and
// row decoding in every layout and stride, and the exact status of every refusal.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/pixel_word.h"
#include "qlm.h"

using namespace qlm;  // the library's internals, which these tests reach into

namespace {

// A layout value that is no layout; within the enumeration's range, as a C caller may pass it.
const qlm_layout kNoLayout = static_cast<qlm_layout>(5);

// Builds a file in memory: width then height as big-endian 16-bit words, then the given pixel
// bytes unchanged, with no check that their count fits the sides. Only the low 16 bits of each
// side survive, so File(513, 1, ...) starts 0x02 0x01 0x00 0x01.
std::vector<unsigned char> File(uint32_t width, uint32_t height,
                                const std::vector<unsigned char>& pixels) {
  std::vector<unsigned char> file(4 + pixels.size());
  file[0] = uint8_t(width >> 8), file[1] = uint8_t(width);
  file[2] = uint8_t(height >> 8), file[3] = uint8_t(height);
  std::copy(pixels.begin(), pixels.end(), file.begin() + 4);
  return file;
}

// The sides are big-endian, so 0x01 0x40 reads as 320 and 0x00 0xF0 as 240. 512 is accepted and
// 513 refused on either side, and a PNG signature's first four bytes give 35152 x 20039, which is
// refused.
TEST(ReadHeader, ParsesAndLimitsBothSides) {
  struct Case {
    std::vector<unsigned char> bytes;
    int status;
    uint32_t width, height;
  };
  const Case cases[] = {
      {{0x01, 0x40, 0x00, 0xF0}, QLM_OK, 320, 240},
      {{0x02, 0x00, 0x02, 0x00}, QLM_OK, 512, 512},
      {{0x00, 0x00, 0x00, 0x00}, QLM_OK, 0, 0},
      {{0x00, 0x05, 0x00, 0x03, 0xAA}, QLM_OK, 5, 3},  // the length is not looked at
      {{0x02, 0x01, 0x00, 0x10}, QLM_ERR_TOO_LARGE, 513, 16},
      {{0x00, 0x10, 0x02, 0x01}, QLM_ERR_TOO_LARGE, 16, 513},
      {{0xFF, 0xFF, 0x00, 0x01}, QLM_ERR_TOO_LARGE, 65535, 1},
      {{0x89, 'P', 'N', 'G'}, QLM_ERR_TOO_LARGE, 35152, 20039},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    // Filled with 7s so that a field the call did not write would not match, even on a refused
    // header.
    qlm_info info = {7, 7};
    EXPECT_EQ(qlm_read_header(c.bytes.data(), c.bytes.size(), &info), c.status);
    // A side above the limit is still given, for messages that say what the header says.
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
  }
}

TEST(ReadHeader, RefusesTooFewBytesAndNullPointersLeavingInfoAlone) {
  const unsigned char bytes[4] = {0, 1, 0, 1};
  // Sizes 0 to 3 are each short of the four header bytes, and info must keep its 7.
  for (size_t size = 0; size < 4; ++size) {
    qlm_info info = {7, 7};
    EXPECT_EQ(qlm_read_header(bytes, size, &info), QLM_ERR_TRUNCATED) << size;
    EXPECT_EQ(info.width, 7u);
  }
  // Left unset because a null argument must be refused before info is touched.
  qlm_info info;
  EXPECT_EQ(qlm_read_header(nullptr, 4, &info), QLM_ERR_ARGUMENT);
  EXPECT_EQ(qlm_read_header(bytes, 4, nullptr), QLM_ERR_ARGUMENT);
}

// The size is 4 + 2 * width * height: 2 x 1 gives 4 + 4 = 8, and 512 x 512 gives 4 + 524288 =
// 524292. A zero side leaves only the four header bytes.
TEST(FileSize, IsTheHeaderAndTwoBytesAPixelExactly) {
  struct Case {
    uint32_t width, height;
    uint64_t fileSize;
    int status;
  };
  const Case cases[] = {
      {2, 1, 8, QLM_OK},
      {2, 1, 9, QLM_ERR_TRAILING},
      {2, 1, 7, QLM_ERR_TRUNCATED},
      {0, 0, 4, QLM_OK},
      {0, 9, 4, QLM_OK},
      {0, 0, 0, QLM_ERR_TRUNCATED},
      {512, 512, 524292, QLM_OK},
      {512, 384, 393220, QLM_OK},
      // A file of 4 GiB more than the picture is not taken for it.
      {2, 1, (uint64_t(1) << 32) + 8, QLM_ERR_TRAILING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " in " << c.fileSize);
    const qlm_info info = {c.width, c.height};
    EXPECT_EQ(qlm_check_size(&info, c.fileSize), c.status);
    // qlm_file_size is compared only where fileSize is the picture's own size.
    if (c.status == QLM_OK) {
      EXPECT_EQ(qlm_file_size(&info), c.fileSize);
    }
  }
  const qlm_info largest = {QLM_MAX_SIDE, QLM_MAX_SIDE};
  // The two constants must agree: the largest accepted picture's size is the largest file.
  EXPECT_EQ(qlm_file_size(&largest), size_t(QLM_MAX_FILE_SIZE));
  // Sides past the limit, as a refused header gives them: still the product, never wrapped.
  const qlm_info widest = {65535, 65535};
  // The cast comes before the multiply, so the product is taken in 64 bits: 2 * 65535 * 65535 + 4
  // = 8589672454.
  const uint64_t product = 4 + 2 * uint64_t(65535) * 65535;
  // Where size_t is 32 bits, 8589672454 does not fit and the size is expected to saturate at
  // SIZE_MAX.
  EXPECT_EQ(qlm_file_size(&widest), product <= SIZE_MAX ? size_t(product) : SIZE_MAX);
  EXPECT_EQ(qlm_check_size(&widest, product), QLM_OK);
  // Sides no 64-bit size can count, as a caller may fill a qlm_info: never a wrapped size.
  const qlm_info huge = {0xFFFFFFFF, 0x80000001};
  EXPECT_EQ(qlm_file_size(&huge), SIZE_MAX);
  // The true size is 2^64 + 2^32 + 2, which wraps in 64 bits to 2^32 + 2 = 4294967298. That
  // wrapped value, and even UINT64_MAX, must read as too short.
  EXPECT_EQ(qlm_check_size(&huge, 4294967298u), QLM_ERR_TRUNCATED);
  EXPECT_EQ(qlm_check_size(&huge, UINT64_MAX), QLM_ERR_TRUNCATED);
  // With no info there is no size, and the check refuses the argument.
  EXPECT_EQ(qlm_file_size(nullptr), 0u);
  EXPECT_EQ(qlm_check_size(nullptr, 4), QLM_ERR_ARGUMENT);
}

TEST(BytesPerPixel, NamesEveryLayout) {
  EXPECT_EQ(qlm_bytes_per_pixel(QLM_RGB8), 3u);
  EXPECT_EQ(qlm_bytes_per_pixel(QLM_BGR8), 3u);
  EXPECT_EQ(qlm_bytes_per_pixel(QLM_RGBA8), 4u);
  EXPECT_EQ(qlm_bytes_per_pixel(QLM_BGRA8), 4u);
  EXPECT_EQ(qlm_bytes_per_pixel(QLM_RGB16), 6u);
  // A value outside the layouts gives 0.
  EXPECT_EQ(qlm_bytes_per_pixel(kNoLayout), 0u);
}

// Expand5(c) is c << 3 | c >> 2: 1 gives 0x08 | 0 = 0x08, 16 gives 0x80 | 0x04 = 0x84, and 31
// gives 0xF8 | 0x07 = 0xFF.
TEST(Expand5, RepeatsTheTopBits) {
  EXPECT_EQ(Expand5(0), 0);
  EXPECT_EQ(Expand5(1), 0x08);
  EXPECT_EQ(Expand5(16), 0x84);
  EXPECT_EQ(Expand5(31), 0xFF);
}

// Each case is one big-endian word. For 0x1234, green is bits 15-11 = 2, giving 0x10; red is bits
// 10-6 = 8, giving 0x42; blue is bits 5-1 = 26, giving 0xD6.
TEST(DecodeRow, PixelWordsInEveryLayout) {
  struct Case {
    unsigned char word[2];
    unsigned char red, green, blue;
  };
  const Case cases[] = {
      {{0xF8, 0x00}, 0x00, 0xFF, 0x00},  // green
      {{0x07, 0xC0}, 0xFF, 0x00, 0x00},  // red
      {{0x00, 0x3E}, 0x00, 0x00, 0xFF},  // blue
      {{0x00, 0x01}, 0x00, 0x00, 0x00},  // bit 0 is not color
      {{0xFF, 0xFE}, 0xFF, 0xFF, 0xFF}, {{0xFF, 0xFF}, 0xFF, 0xFF, 0xFF},
      {{0x12, 0x34}, 0x42, 0x10, 0xD6}, {{0x84, 0x21}, 0x84, 0x84, 0x84},
      {{0x00, 0x02}, 0x00, 0x00, 0x08},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.word[0]) << " " << int(c.word[1]));
    // Indexed by the layout value itself, so QLM_RGB8 to QLM_BGRA8 must be 0 to 3 in this order.
    // The trailing 0xAA in each entry is one byte past the pixel and must stay unwritten.
    const std::vector<std::vector<unsigned char>> want = {{c.red, c.green, c.blue, 0xAA},
                                                          {c.blue, c.green, c.red, 0xAA},
                                                          {c.red, c.green, c.blue, 0xFF, 0xAA},
                                                          {c.blue, c.green, c.red, 0xFF, 0xAA}};
    for (qlm_layout layout : {QLM_RGB8, QLM_BGR8, QLM_RGBA8, QLM_BGRA8}) {
      std::vector<unsigned char> out(want[layout].size(), 0xAA);
      qlm_decode_row(c.word, 1, layout, out.data());
      EXPECT_EQ(out, want[layout]) << "layout " << layout << " (0xAA: not written)";
    }
  }
}

TEST(DecodeRow, WritesNothingForALayoutItCannotDecodeTo) {
  const unsigned char words[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  // Neither the 16-bit layout nor a value outside the layouts is decoded to, so all 12 bytes must
  // keep their 0xAA.
  for (qlm_layout layout : {QLM_RGB16, kNoLayout}) {
    std::vector<unsigned char> out(12, 0xAA);
    qlm_decode_row(words, 2, layout, out.data());
    EXPECT_EQ(out, std::vector<unsigned char>(12, 0xAA)) << layout;
  }
  // A null source or a null destination only has to return without touching memory.
  unsigned char out[3];
  qlm_decode_row(nullptr, 1, QLM_RGB8, out);
  qlm_decode_row(words, 1, QLM_RGB8, nullptr);
}

TEST(DecodeRow, TakesRowsLongerThanAnyPicture) {
  // Longer than the pieces the kernels are handed, so a piece's end falls inside the row.
  const uint32_t width = (uint32_t(1) << 20) + 37;
  // The bytes follow i * 29 + 3 modulo 256, so neighbouring words differ and a pixel written from
  // the wrong place shows.
  std::vector<unsigned char> words(2 * size_t(width));
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<unsigned char>(i * 29 + 3);
  // One byte past the row's 4 * width is kept at 0xAA to catch a write past the last pixel.
  std::vector<unsigned char> out(4 * size_t(width) + 1, 0xAA);
  qlm_decode_row(words.data(), width, QLM_BGRA8, out.data());
  // The first pixel, the one at 2^20 and the last pixel are checked.
  for (size_t k : {size_t(0), size_t(1) << 20, size_t(width) - 1}) {
    const uint32_t word = uint32_t(words[2 * k] << 8 | words[2 * k + 1]);
    // BGRA order: blue, green, red, then 255. The word fits in 16 bits, so green needs no mask.
    const unsigned char want[4] = {Expand5(word >> 1 & 31), Expand5(word >> 11),
                                   Expand5(word >> 6 & 31), 0xFF};
    EXPECT_EQ(memcmp(&out[4 * k], want, 4), 0) << "pixel " << k;
  }
  EXPECT_EQ(out.back(), 0xAA);
}

// A 2 x 2 picture: top row p q, bottom row s t.
const std::vector<unsigned char> kTwoByTwo =
    File(2, 2, {0xF8, 0x00, 0x07, 0xC0, 0x00, 0x3E, 0xFF, 0xFF});

// Stride 8 is 2 pixels of 3 bytes plus 2 of padding. p is green, q is red, s is blue, and 0xFFFF
// gives t as white.
TEST(Decode, PutsRowYAtYTimesStrideAndLeavesPaddingAlone) {
  // Top-down with two bytes of padding a row.
  std::vector<unsigned char> rgb(2 * 8, 0xAA);
  ASSERT_EQ(qlm_decode(kTwoByTwo.data(), kTwoByTwo.size(), QLM_RGB8, rgb.data(), 8), QLM_OK);
  EXPECT_EQ(rgb, (std::vector<unsigned char>{0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0xAA, 0xAA,  //
                                             0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA}));
  // Bottom-up, a Windows DIB's rows: the last row of the buffer first, by a negative stride.
  std::vector<unsigned char> dib(2 * 8, 0);
  // Starting at byte 8 with stride -8, picture row 0 lands in bytes 8-15 and row 1 in bytes 0-7.
  // The buffer therefore begins with s and t in BGR.
  ASSERT_EQ(qlm_decode(kTwoByTwo.data(), kTwoByTwo.size(), QLM_BGR8, dib.data() + 8, -8), QLM_OK);
  EXPECT_EQ(dib, (std::vector<unsigned char>{0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0, 0,  //
                                             0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0, 0}));
  // Rows packed without padding, with alpha.
  std::vector<unsigned char> rgba(2 * 8, 0);
  // Stride 8 is exactly 2 pixels of 4 bytes.
  ASSERT_EQ(qlm_decode(kTwoByTwo.data(), kTwoByTwo.size(), QLM_RGBA8, rgba.data(), 8), QLM_OK);
  EXPECT_EQ(rgba, (std::vector<unsigned char>{0, 255, 0, 255, 255, 0, 0, 255,  //
                                              0, 0, 255, 255, 255, 255, 255, 255}));
}

TEST(Decode, RefusesWithItsStatusAndWritesNothing) {
  const std::vector<unsigned char>& file = kTwoByTwo;
  // 1026 bytes is 2 * 513, so the size matches and only the width is refused.
  const std::vector<unsigned char> tooLarge = File(513, 1, std::vector<unsigned char>(1026));
  struct Case {
    const char* what;
    const void* file;
    size_t size;
    qlm_layout layout;
    bool pixels;
    ptrdiff_t stride;
    int status;
  };
  // Width 2 needs 8 bytes a row in RGBA8, so 7 is too few; in RGB8 it needs 6, so a stride of -5
  // is too few.
  const Case cases[] = {
      {"null file", nullptr, file.size(), QLM_RGB8, true, 6, QLM_ERR_ARGUMENT},
      {"null pixels", file.data(), file.size(), QLM_RGB8, false, 6, QLM_ERR_ARGUMENT},
      {"16-bit layout", file.data(), file.size(), QLM_RGB16, true, 12, QLM_ERR_ARGUMENT},
      {"no layout", file.data(), file.size(), kNoLayout, true, 6, QLM_ERR_ARGUMENT},
      {"stride short by one", file.data(), file.size(), QLM_RGBA8, true, 7, QLM_ERR_ARGUMENT},
      {"negative stride short", file.data(), file.size(), QLM_RGB8, true, -5, QLM_ERR_ARGUMENT},
      {"one byte short", file.data(), file.size() - 1, QLM_RGB8, true, 6, QLM_ERR_TRUNCATED},
      {"one byte over", file.data(), file.size() + 1, QLM_RGB8, true, 6, QLM_ERR_TRAILING},
      {"no header", file.data(), 3, QLM_RGB8, true, 6, QLM_ERR_TRUNCATED},
      {"513 wide", tooLarge.data(), tooLarge.size(), QLM_RGB8, true, 6, QLM_ERR_TOO_LARGE},
  };
  // A copy one zero byte longer, so that the "one byte over" case passes a size whose last byte
  // really exists.
  std::vector<unsigned char> extended = file;
  extended.push_back(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> pixels(64, 0xAA);
    // The pointer a negative stride starts from: the last row.
    unsigned char* start = pixels.data() + (c.stride < 0 ? 32 : 0);
    // Cases on the test file read from the longer copy; the null and too-large cases keep their
    // own pointer.
    const void* bytes = c.file == file.data() ? extended.data() : c.file;
    EXPECT_EQ(qlm_decode(bytes, c.size, c.layout, c.pixels ? start : nullptr, c.stride), c.status);
    // Each refusal, whatever its status, must leave all 64 bytes at 0xAA.
    EXPECT_EQ(pixels, std::vector<unsigned char>(64, 0xAA));
  }
}

TEST(Decode, PicturesOfNoPixelsNeedNoBuffer) {
  // Each run has one zero side: 0 x 7, or 7 x 0.
  for (uint32_t width : {0u, 7u}) {
    const uint32_t height = width == 0 ? 7 : 0;
    const std::vector<unsigned char> file = File(width, height, {});
    // A null buffer is accepted because no pixel is written. Stride 0 is still refused when rows
    // are 7 pixels wide.
    EXPECT_EQ(qlm_decode(file.data(), file.size(), QLM_RGB8, nullptr, 0),
              width == 0 ? QLM_OK : QLM_ERR_ARGUMENT)
        << width;
    // The stride rule holds whatever the rows: 7 pixels of 3 bytes do not fit in 20.
    EXPECT_EQ(qlm_decode(file.data(), file.size(), QLM_RGB8, nullptr, 20),
              width == 0 ? QLM_OK : QLM_ERR_ARGUMENT);
    // 21 is exactly 7 * 3, so it passes even for a width-0 picture.
    EXPECT_EQ(qlm_decode(file.data(), file.size(), QLM_RGB8, nullptr, 21), QLM_OK);
  }
}

TEST(StatusText, NamesEveryStatus) {
  const int statuses[] = {QLM_OK,           QLM_ERR_ARGUMENT,  QLM_ERR_TRUNCATED,
                          QLM_ERR_TRAILING, QLM_ERR_TOO_LARGE, QLM_ERR_BUFFER,
                          QLM_ERR_NOMEM};
  std::vector<std::string> texts;
  // Every status must have its own text; no two of the seven may share one.
  for (int status : statuses) texts.push_back(qlm_strerror(status));
  for (size_t i = 0; i < texts.size(); ++i) {
    for (size_t j = i + 1; j < texts.size(); ++j) EXPECT_NE(texts[i], texts[j]);
  }
  EXPECT_STREQ(qlm_strerror(QLM_OK), "success");
  EXPECT_STREQ(qlm_strerror(QLM_ERR_TRAILING), "more bytes than the picture needs");
  // Codes outside the statuses, above or below them, give one common text.
  EXPECT_STREQ(qlm_strerror(99), "unknown status");
  EXPECT_STREQ(qlm_strerror(-1), "unknown status");
}

TEST(Version, IsTheHeadersNumbers) {
  // The version string is the header's three numbers joined by dots.
  EXPECT_EQ(std::string(qlm_version()), std::to_string(QLM_VERSION_MAJOR) + "." +
                                            std::to_string(QLM_VERSION_MINOR) + "." +
                                            std::to_string(QLM_VERSION_PATCH));
}

}  // namespace
