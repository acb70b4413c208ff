// The picture readers behind `spihost encode`: every layout they take, read to the 16-bit
// sample, and what they say about files they refuse.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/common.h"
#include "imageio/imageio.h"
#include "tests/imageio/picture_cases.h"

namespace {

using fixture::Bytes;
using fixture::Text;

// Takes head by value so the caller's bytes stay as they were; tail is appended after them. Both
// the byte literals and Text results go through here.
Bytes Join(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The largest difference between two runs of samples of the same length.
int Farthest(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
  int farthest = 0;
  // The loop stops at the shorter run, so only the shared prefix is compared and two empty runs
  // give 0; callers assert equal sizes first so that nothing is left unchecked.
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    farthest = std::max(farthest, std::abs(int(a[i]) - int(b[i])));
  return farthest;
}

// The format a case's name starts with, as Picture::format names it.
const char* FormatNamed(const std::string& name) {
  // Each row maps a case-name prefix to the format string the reader reports; the three PNM
  // prefixes all map to "PNM".
  const char* const kNames[][2] = {{"png", "PNG"},   {"bmp", "BMP"},   {"pbm", "PNM"},
                                   {"pgm", "PNM"},   {"ppm", "PNM"},   {"pam", "PAM"},
                                   {"qlm", "QLM"},   {"tiff", "TIFF"}, {"gif", "GIF"},
                                   {"jpeg", "JPEG"}, {"webp", "WebP"}};
  // A prefix counts only when a space follows it, so "pbm x" matches "pbm" and "pbmx" matches
  // nothing; a name equal to a prefix meets the terminating '\0' there and does not match either.
  for (const auto& known : kNames)
    if (name.compare(0, strlen(known[0]), known[0]) == 0 && name[strlen(known[0])] == ' ')
      return known[1];
  // No known prefix gives the empty string, so such a case then expects picture.format to read as
  // "".
  return "";
}

// Every fixture case either reads to its exact dimensions and samples or, where its codec is
// missing from the build, is refused with a reason naming that format.
TEST(ReadPicture, ReadsEveryLayoutToTheSample) {
  for (const fixture::ReadCase& c : fixture::PictureCases()) {
    SCOPED_TRACE(c.name);
    // A file without a known signature gets nullptr here and skips the availability check, going
    // straight to the reader.
    const char* format = PictureFormatOf(c.file.data(), c.file.size());
    std::string why;
    Picture picture;
    if (format != nullptr && !FormatReadable(format, &why)) {
      // A build without a format's codec says so, whatever the picture.
      EXPECT_FALSE(ReadPicture(c.file.data(), c.file.size(), &picture, &why));
      EXPECT_NE(why.find(std::string(format) + " is not available"), std::string::npos) << why;
      continue;
    }
    // ASSERT ends the whole test at the first unreadable case, so the cases after it are not run.
    ASSERT_TRUE(ReadPicture(c.file.data(), c.file.size(), &picture, &why)) << why;
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    // Sizes are asserted before the samples are compared, so Farthest below always sees runs of
    // equal length.
    ASSERT_EQ(picture.rgb.size(), c.rgb.size());
    ASSERT_EQ(picture.alpha.size(), c.alpha.size());
    // A tolerance of 0 demands equal samples; any other value lets each sample differ by at most
    // that much, alpha included.
    if (c.tolerance == 0) {
      EXPECT_EQ(picture.rgb, c.rgb);
      EXPECT_EQ(picture.alpha, c.alpha);
    } else {
      EXPECT_LE(Farthest(picture.rgb, c.rgb), c.tolerance);
      EXPECT_LE(Farthest(picture.alpha, c.alpha), c.tolerance);
    }
    EXPECT_STREQ(picture.format, FormatNamed(c.name));
  }
}

TEST(ReadPicture, InterlacedAndPlainPngAgree) {
  std::string why;
  if (!PngAvailable(&why)) GTEST_SKIP() << why;
  // 13 * 11 * 4 = 572 samples, four for each of the 143 pixels, which matches colour type 6 (RGBA)
  // in the PNG header.
  const std::vector<uint32_t> samples = fixture::Pattern(13 * 11 * 4, 16, 5);
  const Bytes plain = fixture::Png(13, 11, 16, 6, samples);
  // The trailing true asks the fixture for an interlaced file of the same samples; the empty Bytes
  // fills the argument before it.
  const Bytes interlaced = fixture::Png(13, 11, 16, 6, samples, Bytes(), true);
  Picture a, b;
  ASSERT_TRUE(ReadPicture(plain.data(), plain.size(), &a, &why)) << why;
  ASSERT_TRUE(ReadPicture(interlaced.data(), interlaced.size(), &b, &why)) << why;
  // Only rgb is compared; a mismatch means the interlaced rows were put back in the wrong places.
  EXPECT_EQ(a.rgb, b.rgb);
}

// Row count is the absolute height, because a negative height marks a top-down BMP, and a negative
// width yields empty rows so such a header can still be built. Bmp24(4, 2) gives two rows of 12
// bytes, each byte 0x40.
fixture::BmpFields Bmp24(int32_t width, int32_t height) {
  fixture::BmpFields fields;
  fields.width = width, fields.height = height;
  const int32_t rows = height < 0 ? -height : height;
  fields.rows.assign(size_t(rows), Bytes(size_t(width < 0 ? 0 : width) * 3, 0x40));
  return fields;
}

Bytes WithByte(Bytes bytes, size_t at, unsigned char value) {
  bytes[at] = value;
  return bytes;
}

// Writes value little-endian, low byte first: 0x400046 at 10 becomes 46 00 40 00 at bytes 10 to
// 13.
Bytes WithU32Le(Bytes bytes, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
  return bytes;
}

// Drops drop bytes from the end, so Truncated(bmp, bmp.size() - 16) keeps only the first 16.
Bytes Truncated(Bytes bytes, size_t drop) {
  bytes.resize(bytes.size() - drop);
  return bytes;
}

struct BadCase {
  const char* what;
  Bytes file;
  const char* message;  // a part of the reason given
};

// Puts the given header lines between the P7 magic and ENDHDR; the lines are passed without a
// magic or end line of their own.
Bytes Pam(const std::string& header) {
  return Text("P7\n" + header + "ENDHDR\n");
}

std::vector<BadCase> BadBmpAndPnm() {
  const Bytes bmp = fixture::Bmp(Bmp24(4, 2));  // rows of 12 bytes
  fixture::BmpFields rle = Bmp24(4, 2);
  // Compression 1 is RLE8; the palette of 8 bytes holds the 2 colours colorsUsed names, at 4 bytes
  // each.
  rle.bits = 8, rle.compression = 1, rle.colorsUsed = 2, rle.palette = Bytes(8, 0);
  rle.rows = {Bytes{4, 1, 0, 0}};  // a run, the end of the bottom row, and then nothing
  fixture::BmpFields rleTopDown = rle, rle4Bits = rle, rlePastPalette = rle;
  rleTopDown.height = -2;
  rle4Bits.bits = 4;
  // A run of one pixel of colour 5 then the end marker; the first RLE row is the bottom one, so in
  // a 2-row picture the pixel is (0, 1).
  rlePastPalette.rows = {Bytes{1, 5, 0, 1}};
  fixture::BmpFields twoBits = Bmp24(4, 2);
  twoBits.bits = 2;
  fixture::BmpFields indexed = Bmp24(2, 1);
  indexed.bits = 8, indexed.colorsUsed = 2, indexed.palette = Bytes(8, 0);
  // The second pixel uses index 2 of a 2-colour palette, which is pixel (1, 0) in the expected
  // message.
  indexed.rows = {Bytes{1, 2}};
  fixture::BmpFields gappy = Bmp24(1, 1);
  // Mask 0xF00F has two separate runs of set bits, which the reader refuses.
  gappy.bits = 16, gappy.compression = 3, gappy.masks = {0xF00F, 0x0FF0, 0},
  gappy.rows = {Bytes(2)};
  fixture::BmpFields fields24 = Bmp24(1, 1);
  fields24.compression = 3, fields24.masks = {0xFF0000, 0xFF00, 0xFF};
  fixture::BmpFields palette = Bmp24(1, 1);
  // Four bits a pixel allow 16 colours, but only 7 are given.
  palette.bits = 4, palette.palette = Bytes(7 * 4, 0), palette.rows = {Bytes{0}};
  Bytes shortPalette = fixture::Bmp(palette);
  // 14 + 40 + 28 = 82 bytes: the file header, the info header and the 7 colours, so the palette
  // read reports 7 of 16.
  shortPalette.resize(14 + 40 + 7 * 4);  // no pixels either
  // The 4x2 bmp is 54 header bytes plus 24 pixel bytes. Offsets 10, 14, 18, 22 and 30 hold the
  // pixel offset, header size, width, height and compression. 0x400046 is 4,194,374, past a
  // 66-byte file. Width 8192 and height 8193 make 67,117,056 pixels, past 8192 * 8192 =
  // 67,108,864. Byte 122 is 'z' and byte 50 is '2', which a plain PBM does not allow. 99999999999
  // does not fit in 32 bits and is reported as 4,294,967,296.
  return {
      {"a BMP of 16 bytes", Truncated(bmp, bmp.size() - 16), "truncated BMP header: 16 bytes"},
      {"a BMP header cut short", Truncated(bmp, bmp.size() - 30), "truncated BMP header: 30 of 54"},
      {"an unknown BMP header size", WithByte(bmp, 14, 20), "BMP header of 20 bytes"},
      {"RLE data cut short", fixture::Bmp(rle), "truncated BMP RLE data: it ends at row 1 of 2"},
      {"RLE data past the end", WithU32Le(fixture::Bmp(rle), 10, 0x400046),
       "truncated BMP: its RLE data would start at byte 4,194,374 of 66"},
      {"RLE top-down", fixture::Bmp(rleTopDown), "RLE-compressed and top-down"},
      {"RLE8 on 4 bits", fixture::Bmp(rle4Bits), "BMP RLE8 needs 8 bits a pixel, not 4"},
      {"RLE past the palette", fixture::Bmp(rlePastPalette),
       "BMP pixel (0, 1) uses color 5 of a 2-color palette"},
      {"BMP compression 4", WithByte(bmp, 30, 4), "BMP compression 4 is not read"},
      {"2 bits a pixel", fixture::Bmp(twoBits), "BMP of 2 bits a pixel is not read"},
      {"negative width", fixture::Bmp(Bmp24(-3, 1)), "BMP width -3 is negative"},
      {"too wide", fixture::Bmp(Bmp24(32769, 0)), "BMP picture is 32,769 x 0"},
      {"too many pixels", WithU32Le(WithU32Le(bmp, 18, 8192), 22, 8193),
       "BMP picture is 8,192 x 8,193; pictures of at most 32,768 pixels a side and 67,108,864"},
      {"truncated pixels", Truncated(bmp, 1), "truncated BMP pixel data: 23 of 24 bytes"},
      {"pixels offset inside the headers", WithByte(bmp, 10, 20), "offset 20 lies inside"},
      {"a color past the palette", fixture::Bmp(indexed), "BMP pixel (1, 0) uses color 2 of a 2"},
      {"masks with gaps", fixture::Bmp(gappy), "one run of at most 16 set bits"},
      {"masks on 24 bits", fixture::Bmp(fields24), "masks need 16 or 32 bits a pixel, not 24"},
      {"truncated palette", shortPalette, "truncated BMP palette: 7 of 16 colors"},
      {"PPM maxval 0", Text("P6 1 1 0\n\1\2\3"), "PPM maxval 0 is out of range (1 to 65535)"},
      {"PPM maxval 65536", Text("P6 1 1 65536\n"), "PPM maxval 65,536 is out of range"},
      {"PGM maxval past 2^32", Text("P5 1 1 99999999999\n"), "PGM maxval 4,294,967,296"},
      {"PPM without height", Text("P6 12"), "truncated PPM header: the height is missing"},
      {"PGM width not a number", Text("P2 x 1 255\n"), "PGM header: its width is not a number"},
      {"no space after magic", Text("P61 1 255\n"), "no space after its magic number"},
      {"no samples", Text("P6 1 1 255"), "truncated PPM data: no samples follow"},
      {"raw sample over maxval", Text("P5 1 1 100\n\xC8"), "PGM sample 200 exceeds its maxval 100"},
      {"plain sample over maxval", Text("P3 1 1 9\n1 2 10"), "PPM sample 10 exceeds its maxval 9"},
      {"raw pixels cut short", Text("P6 2 2 255\nabcde"), "truncated PPM pixel data: 5 of 12"},
      {"16-bit pixels cut short", Text("P5 2 1 1000\n\1\2\3"), "truncated PGM pixel data: 3 of 4"},
      {"plain samples cut short", Text("P2 2 2 9\n1 2 3"), "truncated PGM data: 3 of 4 samples"},
      {"plain junk", Text("P2 2 1 9\n1 z"), "PGM data has a byte 122 where a sample should be"},
      {"plain bitmap junk", Text("P1 2 1\n12"), "PBM data has a byte 50 where"},
      {"PNM too large", Text("P4 40000 1\n"), "PBM picture is 40,000 x 1; pictures of at most"},
      {"PAM without its end", Text("P7\nWIDTH 1\n"), "truncated PAM header: it has no ENDHDR"},
      {"PAM without a depth", Text("P7\nWIDTH 1\nHEIGHT 1\nMAXVAL 255\nENDHDR\n"),
       "malformed PAM header: it has no DEPTH"},
      {"PAM tuple type not read", Pam("WIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\n"),
       "PAM tuple type CMYK is not read"},
      {"PAM depth not its tuple type's",
       Pam("WIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB\n"),
       "PAM tuple type RGB has depth 3, not the header's 4"},
      {"PAM depth 5", Pam("WIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\n"),
       "PAM depth 5 without a tuple type is not read"},
      {"PAM keyword unknown", Pam("WIDTH 1\nCOLORS 3\n"),
       "a line starts \"COLORS\", which is not one of its keywords"},
      {"PAM width not a number", Pam("WIDTH x\n"), "its WIDTH is not a number"},
      {"PAM maxval 0", Pam("WIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 0\n"), "PAM maxval 0 is out of"},
      {"PAM sample over maxval", Join(Pam("WIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 100\n"), {200}),
       "PAM sample 200 exceeds its maxval 100"},
      {"PAM pixels cut short", Join(Pam("WIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 300\n"), {1, 2, 3}),
       "truncated PAM pixel data: 3 of 4 bytes"},
      {"PAM too large", Pam("WIDTH 40000\nHEIGHT 40000\nDEPTH 1\nMAXVAL 1\n"),
       "PAM picture is 40,000 x 40,000"},
      {"an empty file", Bytes(),
       "not a picture of a format read here (PNG, JPEG, WebP, TIFF, GIF, BMP, PNM, PAM or QLM): "
       "the file is empty"},
      {"unknown bytes", Text("hello"), "its first bytes are 68 65 6C 6C"},
      {"PSD", Text("8BPS"), "a PSD picture, which is not read here"},
      {"HEIF", Join({0, 0, 0, 24}, Text("ftypheic")), "a HEIF picture, which is not read here"},
      {"a QLM file a byte short", Bytes{0, 1, 0, 1, 0x12}, "its first bytes are 00 01 00 01"},
  };
}

// Checks each case for a false return, a reason holding the expected fragment, and a Picture left
// empty.
void ExpectRefused(const std::vector<BadCase>& cases) {
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    Picture picture;
    // A nonzero width before the call lets the width check below prove that a refusal resets the
    // picture instead of leaving it untouched.
    picture.width = 7;
    std::string why;
    EXPECT_FALSE(ReadPicture(c.file.data(), c.file.size(), &picture, &why));
    EXPECT_NE(why.find(c.message), std::string::npos) << why;
    EXPECT_EQ(picture.width, 0);
    EXPECT_TRUE(picture.rgb.empty());
  }
}

TEST(ReadPicture, RefusesBadBmpPnmAndPamSayingWhy) {
  ExpectRefused(BadBmpAndPnm());
}

// Places in a PNG the fixture builds: the IHDR chunk's data begins at 16 and its CRC at 29;
// the IDAT chunk's length is at 33, its data at 41, and its stored block's bytes at 48.
constexpr size_t kIhdrWidth = 16, kIhdrCrc = 29, kIdatLength = 33, kIdatData = 41, kRaw = 48;

Bytes PngOf(uint32_t width, uint32_t height) {
  // Colour type 2 at 8 bits, so three samples a pixel, all 9.
  return fixture::Png(width, height, 8, 2, std::vector<uint32_t>(size_t(width) * height * 3, 9));
}

// A change to the image data with the chunk's CRC mended, so the decoder meets the damage.
Bytes WithImageByte(Bytes png, size_t at, unsigned char value) {
  png[at] = value;
  // Only the two low bytes of the big-endian IDAT length are read, which holds for the small PNGs
  // built here.
  const size_t length = size_t(png[kIdatLength + 2]) << 8 | png[kIdatLength + 3];
  // The CRC covers the chunk type and its data, which start 4 bytes after the length field, hence
  // length + 4 bytes.
  const uint32_t crc = fixture::Crc32(png.data() + kIdatLength + 4, length + 4);
  // The mended CRC is stored big-endian right after the chunk's data.
  for (int i = 0; i < 4; ++i) png[kIdatData + length + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
  return png;
}

TEST(ReadPicture, RefusesBadPngSayingWhy) {
  std::string why;
  if (!PngAvailable(&why)) {
    // Without the codec, any PNG is refused with a reason that names PNG.
    ExpectRefused({{"any PNG", PngOf(1, 1), "PNG is not available"}});
    return;
  }
  const Bytes png = PngOf(3, 2);
  Bytes lying = PngOf(1, 1);  // says 8192 x 8192 and holds 1 pixel's data
  // Bytes 2 and 3 of each 4-byte big-endian field become 0x20 0x00, so width and height both read
  // 8192; their high bytes are already zero.
  for (size_t at : {kIhdrWidth, kIhdrWidth + 4}) lying[at + 2] = 0x20, lying[at + 3] = 0;
  // The last 12 bytes are the data-less IEND chunk, so size - 13 is the last byte of the IDAT CRC,
  // and dropping 12 removes IEND whole. Filter 9 is past the five PNG filter types. 0x07 as the
  // first byte after the 2-byte zlib header marks a final deflate block of the reserved type 3.
  ExpectRefused({
      {"CRC error in IHDR", WithByte(png, kIhdrCrc, png[kIhdrCrc] ^ 1),
       "PNG: CRC error in the IHDR chunk"},
      {"CRC error in IDAT", WithByte(png, png.size() - 13, png[png.size() - 13] ^ 1),
       "PNG: CRC error in the IDAT chunk"},
      {"cut in its image data", Truncated(png, 20), "truncated PNG: the file ends before"},
      {"no end chunk", Truncated(png, 12), "truncated PNG: the file ends before"},
      {"an unknown row filter", WithImageByte(png, kRaw, 9),
       "PNG image data is corrupt: a row has an unknown filter type"},
      {"a broken deflate stream", WithImageByte(png, kIdatData + 2, 0x07),
       "PNG image data is corrupt: its compressed stream is broken"},
      {"too wide", PngOf(32769, 1), "PNG picture is 32,769 x 1"},
      {"more data than the file holds", lying,
       "bytes cannot hold the image data of a 8,192 x 8,192 picture"},
  });
}

// A case's file by its name; empty where this build has no such case.
Bytes CaseFile(const std::string& name) {
  // The first case with that exact name wins; an empty result makes the loop further down skip any
  // case built on it.
  for (const fixture::ReadCase& c : fixture::PictureCases())
    if (c.name == name) return c.file;
  return Bytes();
}

// Sets the inline value of a little-endian TIFF's first-directory entry `tag`.
Bytes WithTiffValue(Bytes tiff, uint16_t tag, uint32_t value) {
  // The first directory's offset sits at byte 4, its entry count at that offset, and then 12-byte
  // entries whose inline value starts 8 bytes in. A tag that is not there leaves the file
  // unchanged.
  const size_t directory = LittleU32(&tiff[4]);
  for (size_t i = 0; i < LittleU16(&tiff[directory]); ++i) {
    const size_t entry = directory + 2 + 12 * i;
    if (LittleU16(&tiff[entry]) == tag) return WithU32Le(tiff, entry + 8, value);
  }
  return tiff;
}

TEST(ReadPicture, RefusesDamagedJpegWebpTiffAndGifSayingWhy) {
  struct FormatCase {
    const char* format;
    BadCase bad;
  };
  std::vector<uint8_t> blocks = {10, 200, 30, 40, 50, 60};
  const Bytes jpeg = fixture::FlatJpeg(3, 2, 1, blocks);
  size_t frame = 0;  // the SOF0 marker: precision, height, width follow its length
  while (frame + 1 < jpeg.size() && !(jpeg[frame] == 0xFF && jpeg[frame + 1] == 0xC0)) ++frame;
  const Bytes palette = {0, 0, 0, 255, 255, 255, 9, 9, 9, 1, 2, 3};
  fixture::GifFrame first;
  first.width = 5, first.height = 3, first.indexes = std::vector<uint8_t>(15, 2);
  // GIF widths are little-endian at bytes 6 and 7, so 0x40 then 0x9C gives 40,000.
  const Bytes gif = fixture::Gif(5, 3, palette, {first});
  const size_t gifData = 13 + 12 + 8 + 10 + 2;  // the screen, palette, extension, descriptor
  fixture::TiffFields fields;
  fields.width = 4, fields.height = 2, fields.samples = std::vector<uint32_t>(24, 7);
  const Bytes tiff = fixture::Tiff(fields);
  fixture::TiffFields wide = fields, deep = fields;
  // A 1-bit, one-sample grey strip whose width alone is past the 32,768 limit.
  wide.width = 40000, wide.height = 1, wide.bits = 1, wide.photometric = 1;
  wide.samplesPerPixel = 1, wide.samples = std::vector<uint32_t>(40000, 1);
  deep.bits = 12;
  Bytes canvas = Text("RIFF");
  // RIFF size 22 = 4 for WEBP, plus 8 for the VP8X chunk header, plus its 10 data bytes.
  fixture::Put32Le(22, &canvas);
  canvas = Join(canvas, Text("WEBPVP8X"));
  fixture::Put32Le(10, &canvas);
  // The 0x02 flag marks animation; the 24-bit width-minus-one and height-minus-one fields of
  // 0x3FFF give 16,384.
  canvas = Join(canvas, {0x02, 0, 0, 0, 0xFF, 0x3F, 0, 0xFF, 0x3F, 0});  // animated, 16384 a side
  Bytes lossless = Text("RIFF");
  fixture::Put32Le(20, &lossless);
  // 0x2E stands where the VP8L signature byte 0x2F belongs.
  lossless = Join(Join(lossless, Text("WEBPVP8L")), {8, 0, 0, 0, 0x2E, 1, 2, 3, 4, 5, 6, 7});
  const Bytes still = CaseFile("webp library: lossless with alpha");
  const Bytes animation = CaseFile("webp library: animation, its first frame");
  const FormatCase cases[] = {
      {"JPEG", {"JPEG cut short", Truncated(jpeg, 12), "truncated JPEG: the file ends before"}},
      {"JPEG",
       {"JPEG of 12-bit samples", WithByte(jpeg, frame + 4, 12),
        "JPEG: Unsupported JPEG data precision 12"}},
      {"JPEG",
       {"JPEG too wide", WithByte(WithByte(jpeg, frame + 7, 0x9C), frame + 8, 0x40),
        "JPEG picture is 40,000 x 16"}},
      {"JPEG", {"JPEG of no picture", Bytes{0xFF, 0xD8, 0xFF, 0xD9}, "JPEG: JPEG datastream"}},
      {"GIF",
       {"GIF cut short", Truncated(gif, 6), "truncated GIF: the file ends before its first"}},
      {"GIF",
       {"GIF without a color table", fixture::Gif(5, 3, Bytes(), {first}),
        "GIF's first frame has no color table"}},
      {"GIF", {"GIF of no frame", fixture::Gif(5, 3, palette, {}), "GIF holds no picture"}},
      {"GIF",
       {"GIF of an unknown record", Join(Truncated(gif, gif.size() - 13 - 12), Bytes(9, 0)),
        "GIF is corrupt: a byte of no record's kind stands where"}},
      {"GIF",
       {"GIF screen too wide", WithByte(WithByte(gif, 6, 0x40), 7, 0x9C),
        "GIF picture is 40,000 x 3"}},
      {"GIF",
       {"GIF code past its table", WithByte(WithByte(gif, gifData, 0xFF), gifData + 1, 0xFF),
        "GIF image data is corrupt"}},
      {"TIFF", {"TIFF without its directory", Truncated(tiff, 30), "TIFF: cannot open it"}},
      {"TIFF", {"TIFF too wide", fixture::Tiff(wide), "TIFF picture is 40,000 x 1"}},
      {"TIFF",
       {"TIFF of 12-bit samples", fixture::Tiff(deep),
        "TIFF: Sorry, can not handle images with 12-bit samples"}},
      {"TIFF",
       {"TIFF strip past the end", WithTiffValue(tiff, 273, 0xFFFFFF), "TIFF: cannot read it"}},
      {"WebP", {"WebP canvas too large", canvas, "WebP picture is 16,384 x 16,384"}},
      {"WebP", {"WebP lossless of a bad signature", lossless, "WebP is corrupt"}},
      {"WebP", {"WebP cut short", Truncated(still, still.size() / 2), "truncated WebP"}},
      {"WebP",
       {"WebP animation cut short", Truncated(animation, animation.size() / 2), "truncated WebP"}},
  };
  for (const FormatCase& c : cases) {
    std::string why;
    // A case whose file is empty (its fixture is not in this build) or whose codec is absent is
    // not checked.
    if (c.bad.file.empty() || !FormatReadable(c.format, &why)) continue;
    // Cases go one at a time so each is skipped or checked by its own format.
    ExpectRefused({c.bad});
  }
}

// The names a file's first bytes give, for a tool that says "this is a PNG picture" of a file
// named otherwise; a QLM file, which has no signature, is none of them.
TEST(PictureFormatOf, NamesTheFormatItsSignatureShows) {
  const struct {
    Bytes head;
    const char* format;
  } cases[] = {
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, "PNG"},
      {{0xFF, 0xD8, 0xFF, 0xE1}, "JPEG"},
      {Join({'R', 'I', 'F', 'F', 9, 9, 9, 9}, Text("WEBP")), "WebP"},
      {Join({'R', 'I', 'F', 'F', 9, 9, 9, 9}, Text("WAVE")), nullptr},
      {{'I', 'I', 42, 0}, "TIFF"},
      {{'M', 'M', 0, 43}, "TIFF"},  // BigTIFF
      {Text("GIF87a"), "GIF"},
      {Text("GIF88a"), nullptr},
      {Text("BM"), "BMP"},
      {Text("P4"), "PNM"},
      {Text("P7\n"), "PAM"},
      {Text("P7 332"), nullptr},  // an XV thumbnail, not PAM
      {Text("P8"), nullptr},
      {Text("8BPS"), "PSD"},
      {Join({0, 0, 0, 28}, Text("ftypavif")), "AVIF"},
      {Join({0, 0, 0, 28}, Text("ftypmif1")), "HEIF"},
      {{0xFF, 0x0A}, "JPEG XL"},
      {Join({0, 0, 0, 12}, Join(Text("jP  "), {'\r', '\n', 0x87, '\n'})), "JPEG 2000"},
      {Text("qoif"), "QOI"},
      {{0, 1, 0, 1, 0x12, 0x34}, nullptr},  // a QLM file
      {Bytes(), nullptr},
  };
  for (const auto& c : cases) {
    // Traces the head bytes as raw text, so the failing case can be told apart.
    SCOPED_TRACE(std::string(c.head.begin(), c.head.end()));
    const char* format = PictureFormatOf(c.head.data(), c.head.size());
    // EXPECT_STREQ also passes when both pointers are null, which the cases of unknown signature
    // rely on.
    EXPECT_STREQ(format, c.format);
  }
}

// A stream's first block is judged before more is read: what starts as a picture read here,
// or is all there is, goes on to the readers; anything else stops with the readers' reason.
TEST(MayBePicture, StopsAStreamOnlyWhereNoReaderWouldTakeIt) {
  struct Case {
    const char* name;
    Bytes head;
    bool ended;
    bool goesOn;
    const char* reason;
  };
  // 4096 zeros follow each signature, so a decision rests on the signature alone and not on what
  // comes after it.
  const Bytes zeros(4096, 0);
  const Case cases[] = {
      {"PNG", Join({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, zeros), false, true, ""},
      {"BMP", Join(Text("BM"), zeros), false, true, ""},
      {"PGM", Join(Text("P5\n"), zeros), false, true, ""},
      {"plain PBM", Join(Text("P1"), zeros), false, true, ""},
      {"GIF", Join(Text("GIF89a"), zeros), false, true, ""},
      {"PAM", Join(Text("P7\n"), zeros), false, true, ""},
      {"JPEG", Join({0xFF, 0xD8, 0xFF}, zeros), false, true, ""},
      {"TIFF", Join(Text("MM"), Join({0, 42}, zeros)), false, true, ""},
      {"WebP", Join({'R', 'I', 'F', 'F', 1, 0, 0, 0, 'W', 'E', 'B', 'P'}, zeros), false, true, ""},
      {"zeros", zeros, false, false,
       "not a picture of a format read here (PNG, JPEG, WebP, TIFF, GIF, BMP, PNM, PAM or QLM): "
       "its first bytes are 00 00 00 00"},
      {"PSD", Join(Text("8BPS"), zeros), false, false, "a PSD picture, which is not read here"},
      {"OpenEXR", Join({0x76, 0x2F, 0x31, 0x01}, zeros), false, false,
       "an OpenEXR picture, which is not read here"},
      {"a PNG signature cut", Join({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, 'x'}, zeros), false,
       false, "not a picture of a format read here"},
      // All of the stream: the readers judge it whole (a QLM file among them).
      {"zeros, ended", zeros, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_EQ(MayBePicture(c.head.data(), c.head.size(), c.ended, &why), c.goesOn);
    // An empty reason is found in any string, so cases that go on set no rule on why.
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    if (!c.goesOn) {
      Picture picture;
      std::string readers;
      EXPECT_FALSE(ReadPicture(c.head.data(), c.head.size(), &picture, &readers));
      // A stream that is stopped must carry word for word the reason ReadPicture gives for the
      // same bytes.
      EXPECT_EQ(why, readers) << "the readers' own words";
    }
  }
}

TEST(ReadPicture, TakesTheLargestSidesItPromises) {
  std::string why;
  Picture picture;
  const Bytes wide = fixture::Bmp(Bmp24(32768, 1));
  ASSERT_TRUE(ReadPicture(wide.data(), wide.size(), &picture, &why)) << why;
  EXPECT_EQ(picture.width, 32768);
  // Three samples a pixel for a 24-bit BMP of one row.
  EXPECT_EQ(picture.rgb.size(), size_t(32768) * 3);
  const Bytes tall = Text("P4 1 32768\n");
  // Raw PBM rows are padded to whole bytes, so 32,768 rows of one pixel take 32,768 bytes.
  Bytes rows = Join(tall, Bytes(32768, 0));
  ASSERT_TRUE(ReadPicture(rows.data(), rows.size(), &picture, &why)) << why;
  EXPECT_EQ(picture.height, 32768);
  // 8192 x 8193 is past the pixel count, refused from the header alone.
  EXPECT_FALSE(ReadPicture(Text("P4 8192 8193\n").data(), 13, &picture, &why));
  EXPECT_NE(why.find("8,192 x 8,193"), std::string::npos) << why;
}

}  // namespace
