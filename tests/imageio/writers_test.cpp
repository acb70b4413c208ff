// Writing a decoded bitmap as BMP, PNG or PPM: the bytes of each, PNG read back by a decoder of
// the test's own on zlib (not the codec that wrote it), blocks a plug-in must not get away with,
// and the formats output names ask for.
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imageio/imageio.h"
#include "tests/imageio/picture_fixtures.h"

namespace {

using fixture::Bytes;

// A bitmap as a plug-in hands it over: a BITMAPINFOHEADER and bottom-up BGR rows padded to 4.
struct Blocks {
  // header holds the 40-byte BITMAPINFOHEADER and pixels the row data; bitmap() hands both out by
  // pointer, so a DecodedBitmap stays valid only while this Blocks lives and is not resized.
  Bytes header, pixels;
  DecodedBitmap bitmap() const {
    // An empty pixel block goes out as a null pointer with size 0, which the "no pixel block" case
    // and the zero-width picture rely on.
    return DecodedBitmap{header.data(), pixels.empty() ? nullptr : pixels.data(), pixels.size()};
  }
};

// Header fields sit at fixed offsets: size at 0, width at 4, height at 8, planes at 12, bits a
// pixel at 14, compression at 16; the resize leaves compression and every later field zero, and
// the refusal cases below change single bytes at these offsets.
Blocks Made(int32_t width, int32_t height) {
  Blocks blocks;
  fixture::Put32Le(40, &blocks.header);
  fixture::Put32Le(uint32_t(width), &blocks.header);
  fixture::Put32Le(uint32_t(height), &blocks.header);
  fixture::Put16Le(1, &blocks.header);
  fixture::Put16Le(24, &blocks.header);
  blocks.header.resize(40, 0);
  // Rows are rounded up to a multiple of 4 bytes: width 5 needs 15 bytes and gets 16, so a 5 x 3
  // bitmap holds 48 pixel bytes.
  const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
  blocks.pixels.resize(stride * size_t(height));
  // Padding bytes get pattern values too, not zero, so padding that reached a PNG or PPM would
  // change the bytes compared.
  for (size_t i = 0; i < blocks.pixels.size(); ++i) blocks.pixels[i] = uint8_t(i * 7 + 1);
  return blocks;
}

// The picture top row first, red-green-blue, as PNG and PPM hold it.
Bytes TopDownRgb(const Blocks& blocks, uint32_t width, uint32_t height) {
  const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
  Bytes rgb;
  // BMP rows run bottom-up, so this walks from row height-1 down to 0; the post-decrement test
  // keeps the unsigned counter from wrapping, and height 0 gives no rows.
  for (size_t y = height; y-- > 0;) {
    for (size_t x = 0; x < width; ++x) {
      const unsigned char* bgr = &blocks.pixels[y * stride + 3 * x];
      // BMP stores blue, green, red; the output wants red first.
      rgb.insert(rgb.end(), {bgr[2], bgr[1], bgr[0]});
    }
  }
  return rgb;
}

// PNG stores its integers big-endian.
uint32_t Be32(const Bytes& bytes, size_t at) {
  return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
         bytes[at + 3];
}

// The PNG Paeth predictor: the neighbor nearest to a + b - c, ties going to a, then b, then c.
int Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// An 8-bit, non-interlaced PNG of `channels` samples a pixel (3, RGB, or 4, RGBA): its size and
// samples, or false.
bool DecodePng(const Bytes& png, size_t channels, uint32_t* width, uint32_t* height, Bytes* rgb) {
  // 33 bytes covers the 8-byte signature and the IHDR chunk (4 length, 4 type, 13 data, 4 CRC);
  // the signature bytes themselves are not compared.
  if (png.size() < 33 || memcmp(png.data() + 12, "IHDR", 4) != 0) return false;
  *width = Be32(png, 16), *height = Be32(png, 20);
  // Byte 24 is the bit depth, 25 the color type (2 for RGB, 6 for RGBA), 28 the interlace method;
  // bytes 26 and 27 are not checked.
  if (png[24] != 8 || png[25] != (channels == 4 ? 6 : 2) || png[28] != 0) return false;
  Bytes compressed;
  bool ended = false;
  // Each chunk costs 12 bytes beyond its data (length, type, CRC); the walk stops when fewer than
  // 12 bytes remain.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = Be32(png, at);
    if (at + 12 + length > png.size()) return false;
    // The CRC covers the type and the data, 4 + length bytes.
    if (Be32(png, at + 8 + length) != fixture::Crc32(&png[at + 4], length + 4)) return false;
    if (memcmp(&png[at + 4], "IDAT", 4) == 0) {
      compressed.insert(compressed.end(), &png[at + 8], &png[at + 8 + length]);
    }
    // Overwritten on every chunk, so it ends true only when IEND is the last chunk.
    ended = memcmp(&png[at + 4], "IEND", 4) == 0;
    at += 12 + length;
  }
  const size_t stride = size_t(*width) * channels;
  // Each row starts with one filter byte: an RGB row 5 wide takes 16 bytes.
  Bytes raw((stride + 1) * *height);
  uLongf rawSize = uLongf(raw.size());
  // The stream must inflate to exactly the expected size; a shorter result fails the size check.
  if (!ended ||
      uncompress(raw.data(), &rawSize, compressed.data(), uLong(compressed.size())) != Z_OK ||
      rawSize != raw.size()) {
    return false;
  }
  rgb->assign(stride * *height, 0);
  for (size_t y = 0; y < *height; ++y) {
    const unsigned char filter = raw[y * (stride + 1)];
    const unsigned char* in = &raw[y * (stride + 1) + 1];
    unsigned char* out = &(*rgb)[y * stride];
    // The first row has no row above, so b and c read as 0 there.
    const unsigned char* above = y > 0 ? &(*rgb)[(y - 1) * stride] : nullptr;
    for (size_t i = 0; i < stride; ++i) {
      // a is the same sample one pixel left, taken from the output already reconstructed, not from
      // the filtered input.
      const int a = i >= channels ? out[i - channels] : 0, b = above != nullptr ? above[i] : 0;
      const int c = i >= channels && above != nullptr ? above[i - channels] : 0;
      // Filter types 0 to 4 are None, Sub, Up, Average and Paeth; any other value gives -1 and
      // fails the decode.
      const int predicted = filter == 0   ? 0
                            : filter == 1 ? a
                            : filter == 2 ? b
                            : filter == 3 ? (a + b) / 2
                            : filter == 4 ? Paeth(a, b, c)
                                          : -1;
      if (predicted < 0) return false;
      // The sum wraps modulo 256, as PNG filtering requires.
      out[i] = uint8_t(in[i] + predicted);
    }
  }
  return true;
}

TEST(EncodeBitmap, WritesBmpAndPpmByteForByte) {
  const Blocks blocks = Made(5, 3);  // rows of 15 bytes padded to 16
  Bytes file;
  BitmapSize size;
  std::string why;
  ASSERT_TRUE(EncodeBitmap(blocks.bitmap(), ImageFormat::kBmp, &file, &size, &why)) << why;
  Bytes bmp = {'B', 'M'};
  // File size 102: a 14-byte file header, the 40-byte info header and 48 pixel bytes.
  fixture::Put32Le(54 + 48, &bmp);
  fixture::Put32Le(0, &bmp);
  // The two reserved words are zero and pixels start at offset 54, right after both headers.
  fixture::Put32Le(54, &bmp);
  bmp.insert(bmp.end(), blocks.header.begin(), blocks.header.end());
  bmp.insert(bmp.end(), blocks.pixels.begin(), blocks.pixels.end());
  EXPECT_EQ(file, bmp);
  EXPECT_EQ(size.width, 5u);
  EXPECT_EQ(size.height, 3u);

  ASSERT_TRUE(EncodeBitmap(blocks.bitmap(), ImageFormat::kPpm, &file, &size, &why)) << why;
  // P6 magic, width and height, maxval 255, then top-down RGB rows with no padding.
  Bytes ppm = fixture::Text("P6\n5 3\n255\n");
  const Bytes rgb = TopDownRgb(blocks, 5, 3);
  ppm.insert(ppm.end(), rgb.begin(), rgb.end());
  EXPECT_EQ(file, ppm);
}

TEST(EncodeBitmap, WritesPngThatAnotherDecoderReads) {
  std::string why;
  if (!PngAvailable(&why)) GTEST_SKIP() << why;
  // Widths 1, 5 and 64 give rows of 3, 15 and 192 bytes, so padding of 1, 1 and 0; height 1 checks
  // a first row that has no row above.
  for (uint32_t width : {1u, 5u, 64u}) {
    for (uint32_t height : {1u, 3u}) {
      SCOPED_TRACE(testing::Message() << width << " x " << height);
      const Blocks blocks = Made(int32_t(width), int32_t(height));
      Bytes file, rgb;
      BitmapSize size;
      ASSERT_TRUE(EncodeBitmap(blocks.bitmap(), ImageFormat::kPng, &file, &size, &why)) << why;
      uint32_t w = 0, h = 0;
      // Read back with this file's own zlib decoder, not with the codec that wrote it.
      ASSERT_TRUE(DecodePng(file, 3, &w, &h, &rgb));
      EXPECT_EQ(w, width);
      EXPECT_EQ(h, height);
      EXPECT_EQ(rgb, TopDownRgb(blocks, width, height));
    }
  }
}

TEST(EncodeBitmap, TrustsNoBlockItWasNotPromised) {
  struct Case {
    const char* what;
    size_t at;  // a header byte to change, or past the header for none
    unsigned char value;
    long pixelDelta;
    const char* message;
  };
  // Little-endian fields make the numbers: height 3 with its top byte (11) set to 0xFF reads as
  // 0xFF000003, -16777213; width 5 with byte 7 set to 0x80 is 0x80000005, -2147483643; byte 6 set
  // to 1 makes width 0x00010005, 65541.
  const Case cases[] = {
      {"header size 12", 0, 12, 0, "not the 24-bit uncompressed kind"},
      {"2 planes", 12, 2, 0, "not the 24-bit uncompressed kind"},
      {"32 bits a pixel", 14, 32, 0, "not the 24-bit uncompressed kind"},
      {"bit fields", 16, 3, 0, "not the 24-bit uncompressed kind"},
      {"top-down", 11, 0xFF, 0, "impossible dimensions 5 x -16777213"},
      {"negative width", 7, 0x80, 0, "impossible dimensions -2147483643 x 3"},
      {"huge width", 6, 0x01, 0, "impossible dimensions 65541 x 3"},
      {"a pixel block one byte short", 40, 0, -1,
       "pixel block is 47 bytes; a 5 x 3 bitmap needs 48"},
      {"a pixel block one byte long", 40, 0, 1, "pixel block is 49 bytes"},
      {"no pixel block", 40, 0, -48, "pixel block is 0 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Blocks blocks = Made(5, 3);
    // An offset of 40 lies past the header, so those cases leave it as made.
    if (c.at < 40) blocks.header[c.at] = c.value;
    // The 48-byte block becomes 47, 49 or 0 bytes; growing fills with zero.
    blocks.pixels.resize(size_t(long(blocks.pixels.size()) + c.pixelDelta), 0);
    for (ImageFormat format : {ImageFormat::kBmp, ImageFormat::kPpm, ImageFormat::kPng}) {
      Bytes file;
      BitmapSize size;
      std::string why;
      // Every format must refuse each case, and with the same message.
      EXPECT_FALSE(EncodeBitmap(blocks.bitmap(), format, &file, &size, &why));
      EXPECT_NE(why.find(c.message), std::string::npos) << why;
    }
  }
}

TEST(EncodeBitmap, WritesPicturesOfNoPixelsWhereTheFormatAllows) {
  // Width 0 gives stride 0 and an empty pixel block, handed out as a null pointer.
  const Blocks blocks = Made(0, 7);
  Bytes file;
  BitmapSize size;
  std::string why;
  EXPECT_TRUE(EncodeBitmap(blocks.bitmap(), ImageFormat::kBmp, &file, &size, &why)) << why;
  // A BMP of no pixels is just its two headers, 54 bytes.
  EXPECT_EQ(file.size(), 54u);
  EXPECT_TRUE(EncodeBitmap(blocks.bitmap(), ImageFormat::kPpm, &file, &size, &why)) << why;
  EXPECT_EQ(file, fixture::Text("P6\n0 7\n255\n"));
  EXPECT_FALSE(EncodeBitmap(blocks.bitmap(), ImageFormat::kPng, &file, &size, &why));
  // The message expected depends on whether PNG support is present.
  EXPECT_NE(why.find(PngAvailable(&why) ? "a PNG cannot hold a picture of no pixels (0 x 7)"
                                        : "PNG is not available"),
            std::string::npos)
      << why;
}

// Thumbnails: any picture as an 8-bit PNG, RGBA where it has alpha, each sample rounded to the
// nearest of 8 bits.
TEST(EncodePicturePng, WritesRgbOrRgbaRoundedToEightBits) {
  std::string why;
  if (!PngAvailable(&why)) GTEST_SKIP() << why;
  // 16-bit samples and the 8-bit ones they round to: 128 and 129, 65406 and 65407 fall on
  // either side of a level's midpoint, 65535 and 0 are the ends.
  const uint16_t wide[] = {0, 128, 129, 32767, 32768, 65406, 65407, 65535, 257};
  // At 16 bits an 8-bit level v is v x 257, so 128 (0.498 of a level) rounds to 0 and 129 to 1,
  // 65406 to 254 and 65407 to 255, 32767 to 127 and 32768 to 128.
  const uint8_t narrow[] = {0, 0, 1, 127, 128, 254, 255, 255, 1};
  Picture picture;
  picture.width = 3, picture.height = 1;
  // 9 samples: three pixels of red, green, blue.
  picture.rgb.assign(wide, wide + 9);
  for (bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "with alpha" : "opaque");
    picture.alpha = alpha ? std::vector<uint16_t>{65535, 128, 32768} : std::vector<uint16_t>();
    Bytes file, samples;
    ASSERT_TRUE(EncodePicturePng(picture, &file, &why)) << why;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(DecodePng(file, alpha ? 4 : 3, &w, &h, &samples));
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 1u);
    Bytes expected;
    for (size_t p = 0; p < 3; ++p) {
      expected.insert(expected.end(), narrow + 3 * p, narrow + 3 * p + 3);
      if (alpha) expected.push_back(Bytes{255, 0, 128}[p]);
    }
    EXPECT_EQ(samples, expected);
  }
  // Width 0 with height left at 1, which the refusal message reports as 0 x 1.
  picture.width = 0, picture.rgb.clear(), picture.alpha.clear();
  Bytes file;
  EXPECT_FALSE(EncodePicturePng(picture, &file, &why));
  EXPECT_NE(why.find("a PNG cannot hold a picture of no pixels (0 x 1)"), std::string::npos) << why;
}

TEST(FormatForName, GoesByTheExtensionOfTheLastComponentInAnyCase) {
  struct Case {
    const char* name;
    const char* extension;
    bool known;
    ImageFormat format;
  };
  const Case cases[] = {
      {"out.bmp", "bmp", true, ImageFormat::kBmp},
      {"OUT.PNG", "PNG", true, ImageFormat::kPng},
      {"a/b.c/x.Ppm", "Ppm", true, ImageFormat::kPpm},
      {"x.pnm", "pnm", true, ImageFormat::kPpm},
      {"x.png.qlm", "qlm", false, ImageFormat::kBmp},
      {"folder.png/picture", "", false, ImageFormat::kBmp},
      {"folder.png\\picture", "", false, ImageFormat::kBmp},
      {"bmp", "", false, ImageFormat::kBmp},
      {"x.jpg", "jpg", false, ImageFormat::kBmp},
      {"x.", "", false, ImageFormat::kBmp},
      {"x.bmpx", "bmpx", false, ImageFormat::kBmp},
      // A name that is all extension is taken for what it says.
      {".png", "png", true, ImageFormat::kPng},
      {"dir/.PNG", "PNG", true, ImageFormat::kPng},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ExtensionOf keeps the name's case, while FormatForName matches in any case.
    EXPECT_EQ(ExtensionOf(c.name), c.extension);
    ImageFormat format = ImageFormat::kBmp;
    EXPECT_EQ(FormatForName(c.name, &format), c.known);
    if (c.known) {
      EXPECT_EQ(format, c.format);
    }
  }
  // Each format's word must name that format again.
  for (ImageFormat format : {ImageFormat::kBmp, ImageFormat::kPng, ImageFormat::kPpm}) {
    ImageFormat named = ImageFormat::kBmp;
    EXPECT_TRUE(FormatForWord(FormatWord(format), &named));
    EXPECT_EQ(named, format);
  }
  ImageFormat format;
  EXPECT_FALSE(FormatForWord("gif", &format));
  EXPECT_FALSE(FormatForWord("", &format));
}

}  // namespace
