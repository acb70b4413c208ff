// Pictures every reader must take, each with the 16-bit samples it holds: every PNG color type
// and bit depth (palettes, tRNS, alpha, interlacing), the BMP layouts, header sizes, alpha and
// RLE, each PNM and PAM kind, TIFF layouts, GIF frames, flat JPEGs and QLM files. Shared by the
// unit tests, the fuzz seeds and the Windows checks (whose codecs differ). Where
// SPIQLM_LIBRARY_CASES is defined (native builds with the libraries), pictures made by the
// libraries' own encoders join them (tests/imageio/library_cases.h).
#ifndef SPIQLM_TESTS_PICTURE_CASES_H
#define SPIQLM_TESTS_PICTURE_CASES_H

#include "tests/imageio/picture_fixtures.h"

namespace fixture {

// Describes one picture to read: the file's bytes, plus the width, height and 16-bit samples a
// reader must produce. The constructor takes everything except the tolerance and ownReadersOnly,
// which stay 0 and empty unless set afterwards.
struct ReadCase {
  ReadCase(std::string name_, Bytes file_, int width_, int height_, std::vector<uint16_t> rgb_,
           std::vector<uint16_t> alpha_ = {})
      : name(std::move(name_)),
        file(std::move(file_)),
        width(width_),
        height(height_),
        rgb(std::move(rgb_)),
        alpha(std::move(alpha_)) {}
  // Says which layout the file exercises.
  std::string name;
  // The file's bytes as a reader is given them.
  Bytes file;
  // The expected size. rgb holds 3 * width * height samples, and alpha, when not empty, holds
  // width * height.
  int width, height;
  std::vector<uint16_t> rgb;    // top row first
  std::vector<uint16_t> alpha;  // empty: opaque throughout
  int tolerance = 0;            // how far a lossy format's sample may stray, at 16 bits
  // Why the Windows codecs may give other samples (a layout or convention of our readers'
  // own), or empty when every decoder of the format gives these.
  std::string ownReadersOnly;
};

// Alpha as ReadPicture keeps it: none when every pixel is opaque.
inline std::vector<uint16_t> Kept(std::vector<uint16_t> alpha) {
  // Returns the vector unchanged at the first sample below 65535; an empty input stays empty.
  for (uint16_t sample : alpha)
    if (sample != 65535) return alpha;
  return {};
}

// A sample of `depth` bits at 16; every depth PNG allows divides 65535 evenly.
inline uint32_t Scale(uint32_t value, int depth) {
  // For example, depth 2 takes 1 to 21845 and 3 to 65535, depth 4 takes 7 to 30583, depth 8
  // multiplies by 257, and depth 16 keeps the value. The product fits in 32 bits, since 65535 *
  // 65535 is below 2^32.
  return value * 65535u / ((1u << depth) - 1);
}

// A pattern of samples below 2^depth that reaches both ends of the range.
inline std::vector<uint32_t> Pattern(size_t count, int depth, uint32_t seed) {
  // Spreads the values with a fixed multiplier, the added seed and the remainder by 2^depth, so
  // each seed always gives the same pattern.
  std::vector<uint32_t> samples(count);
  const uint32_t top = (1u << depth) - 1;
  for (size_t i = 0; i < count; ++i) samples[i] = uint32_t(i * 2654435761u + seed) % (top + 1);
  // The first two samples are forced to 0 and to the top, so every pattern of two or more reaches
  // both ends.
  if (count > 1) samples[0] = 0, samples[1] = top;
  return samples;
}

inline void AddPngCases(std::vector<ReadCase>* cases) {
  const uint32_t w = 5, h = 3, n = w * h;
  // PNG color types are 0 gray, 2 RGB, 4 gray with alpha and 6 RGB with alpha. Only gray allows
  // depths below 8, so there are 11 pairs of type and depth, each plain and interlaced: 22 cases.
  for (int colorType : {0, 2, 4, 6}) {
    for (int depth : {1, 2, 4, 8, 16}) {
      if (colorType != 0 && depth < 8) continue;
      for (bool interlaced : {false, true}) {
        // At 9 x 7 every one of Adam7's seven passes has pixels, whereas 5 x 3 leaves pass 3
        // empty, since that pass starts at row 4.
        const uint32_t iw = interlaced ? 9 : w, ih = interlaced ? 7 : h;
        const int channels = Channels(colorType);
        // One Pattern covers every channel of every pixel in order, so pixel p's samples start at
        // p * channels.
        std::vector<uint32_t> samples = Pattern(size_t(iw * ih) * size_t(channels), depth, 7);
        ReadCase c{"png type " + std::to_string(colorType) + " depth " + std::to_string(depth) +
                       (interlaced ? " interlaced" : ""),
                   Png(iw, ih, depth, colorType, samples, Bytes(), interlaced),
                   int(iw),
                   int(ih),
                   {}};
        for (uint32_t p = 0; p < iw * ih; ++p) {
          const uint32_t* s = &samples[size_t(p) * size_t(channels)];
          // Gray types repeat their one value as red, green and blue. Alpha is the second sample
          // of type 4 and the fourth of type 6; otherwise the pixel is opaque.
          const bool gray = colorType == 0 || colorType == 4;
          const uint32_t alpha = colorType == 4   ? Scale(s[1], depth)
                                 : colorType == 6 ? Scale(s[3], depth)
                                                  : 65535;
          for (int k = 0; k < 3; ++k) c.rgb.push_back(uint16_t(Scale(s[gray ? 0 : k], depth)));
          c.alpha.push_back(uint16_t(alpha));
        }
        c.alpha = Kept(c.alpha);
        cases->push_back(c);
      }
    }
  }
  // Palettes at each depth, the first entries partly transparent by tRNS.
  for (int depth : {1, 2, 4, 8}) {
    // Depth 8 uses 20 entries rather than 256, so the indexes are reduced below that; lower depths
    // use every entry.
    const uint32_t entries = depth == 8 ? 20 : 1u << depth;
    Bytes plte, trns = {0, 128, 200};
    for (uint32_t e = 0; e < entries; ++e) {
      // Palette entry e is (e * 40 + 3, 255 - e * 11, e * 7), so entry 2 is (83, 233, 14).
      plte.insert(plte.end(), {uint8_t(e * 40 + 3), uint8_t(255 - e * 11), uint8_t(e * 7)});
    }
    std::vector<uint32_t> indexes = Pattern(n, depth, 3);
    for (uint32_t& index : indexes) index %= entries;
    Bytes chunks = Chunk("PLTE", plte);
    // tRNS may list no more entries than PLTE, so depth 1's two-entry palette goes without the
    // three alpha values.
    if (entries > 2) {
      Bytes t = Chunk("tRNS", trns);
      chunks.insert(chunks.end(), t.begin(), t.end());
    }
    ReadCase c{"png palette depth " + std::to_string(depth),
               Png(w, h, depth, 3, indexes, chunks),
               int(w),
               int(h),
               {}};
    for (uint32_t index : indexes) {
      // Indexes 0, 1 and 2 take alpha 0, 128 and 200, times 257. Later entries, and every entry at
      // depth 1, are opaque.
      const uint32_t alpha = entries > 2 && index < 3 ? trns[index] * 257u : 65535;
      for (int k = 0; k < 3; ++k) c.rgb.push_back(uint16_t(plte[3 * index + size_t(k)] * 257u));
      c.alpha.push_back(uint16_t(alpha));
    }
    c.alpha = Kept(c.alpha);
    cases->push_back(c);
  }
  // tRNS naming one gray level or one color: those pixels are transparent.
  {
    // A 16-bit tRNS level of 0x1234 clears pixels 0 and 2 but keeps their color; 0xFEDC stays
    // opaque.
    std::vector<uint32_t> gray = {0x1234, 0xFEDC, 0x1234};
    ReadCase c{"png gray 16 with a transparent level",
               Png(3, 1, 16, 0, gray, Chunk("tRNS", {0x12, 0x34})),
               3,
               1,
               {0x1234, 0x1234, 0x1234, 0xFEDC, 0xFEDC, 0xFEDC, 0x1234, 0x1234, 0x1234},
               {0, 65535, 0}};
    cases->push_back(c);
    // tRNS names red 10, green 20 and blue 30 in 16-bit fields. The second pixel differs only in
    // blue, at 31, so it stays opaque.
    std::vector<uint32_t> rgb = {10, 20, 30, 10, 20, 31};
    ReadCase d{"png rgb 8 with a transparent color",
               Png(2, 1, 8, 2, rgb, Chunk("tRNS", {0, 10, 0, 20, 0, 30})),
               2,
               1,
               {10 * 257, 20 * 257, 30 * 257, 10 * 257, 20 * 257, 31 * 257},
               {0, 65535}};
    cases->push_back(d);
  }
}

// Lets rows be written as plain numbers; each number is narrowed to a byte.
inline Bytes Row(std::initializer_list<unsigned> bytes) {
  return Bytes(bytes.begin(), bytes.end());
}

// RLE8 and RLE4 (bottom row first): runs, pixels as they are (padded to whole 16-bit words),
// end of row, a move, and end of picture; pixels never written are transparent.
inline void AddBmpRleCases(std::vector<ReadCase>* cases) {
  // T serves as both the color and the alpha of any pixel the RLE data never reaches.
  const uint16_t T = 0;
  BmpFields rle8;
  // Compression 1 is BI_RLE8 and 2, below, is BI_RLE4. colorsUsed 4 limits the palette to four
  // entries.
  rle8.width = 5, rle8.height = 3, rle8.bits = 8, rle8.compression = 1, rle8.colorsUsed = 4;
  // Entries are blue, green, red and a reserved byte, so entry 0 shows as red 30, green 20, blue
  // 10; the next three are pure red, green and blue.
  rle8.palette = {10, 20, 30, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
  // The bytes come in pairs. 2 1 is a run of two 1s. 0 3 takes three pixels as they are, padded to
  // four bytes. 0 0 ends a row, 0 2 2 0 moves two pixels right, and 0 1 ends the picture.
  rle8.rows = {Row({2, 1, 0, 3, 2, 3, 0, 0, 0, 0,  // bottom: 1 1, then 2 3 0 as they are
                    1, 3, 0, 0,                    // middle: 3, and the row ends early
                    0, 2, 2, 0, 3, 2, 0, 1})};     // top: two to the right, 2 2 2, the end
  std::vector<uint16_t> color[4] = {
      {30 * 257, 20 * 257, 10 * 257}, {65535, 0, 0}, {0, 65535, 0}, {0, 0, 65535}};
  // Expected indexes, top row first, with -1 for pixels never written.
  const int rows8[3][5] = {{-1, -1, 2, 2, 2}, {3, -1, -1, -1, -1}, {1, 1, 2, 3, 0}};
  ReadCase c{"bmp RLE8 with a move and an early end of row", Bmp(rle8), 5, 3, {}, {}};
  for (const auto& row : rows8) {
    for (int index : row) {
      const std::vector<uint16_t> rgb = index < 0 ? std::vector<uint16_t>(3, T) : color[index];
      c.rgb.insert(c.rgb.end(), rgb.begin(), rgb.end());
      c.alpha.push_back(index < 0 ? T : 65535);
    }
  }
  cases->push_back(c);
  BmpFields rle4;
  rle4.width = 6, rle4.height = 2, rle4.bits = 4, rle4.compression = 2;
  // Entries are (16e, e, 255 - e) in blue, green, red order, so index e shows as red (255 - e) *
  // 257, green e * 257 and blue 16e * 257.
  for (unsigned e = 0; e < 16; ++e)
    rle4.palette.insert(rle4.palette.end(), {uint8_t(16 * e), uint8_t(e), uint8_t(255 - e), 0});
  // An RLE4 run alternates a byte's two nibbles, so 4 0x12 gives 1 2 1 2. 0 5 takes five nibbles
  // from three bytes, and a fourth byte pads them to a whole word.
  rle4.rows = {Row({4, 0x12, 2, 0xF0, 0, 0,              // bottom: 1 2 1 2, 15 0
                    0, 5, 0xAB, 0xCD, 0xE0, 0, 1, 0x77,  // top: A B C D E as they are, 7
                    0, 1})};
  ReadCase d{"bmp RLE4, pixels as they are padded to a word", Bmp(rle4), 6, 2, {}, {}};
  // Every pixel is written, so no alpha is expected; the top row comes first.
  for (unsigned e : {10u, 11u, 12u, 13u, 14u, 7u, 1u, 2u, 1u, 2u, 15u, 0u})
    d.rgb.insert(d.rgb.end(),
                 {uint16_t((255 - e) * 257), uint16_t(e * 257), uint16_t(16 * e * 257)});
  cases->push_back(d);
}

inline void AddBmpCases(std::vector<ReadCase>* cases) {
  // Palette entries are 4 bytes (blue, green, red, reserved): black, then white.
  const Bytes twoColors = {0, 0, 0, 0, 255, 255, 255, 0};
  const uint16_t k = 0, W = 65535;
  BmpFields one;
  one.width = 9, one.height = 2, one.bits = 1, one.palette = twoColors;
  one.rows = {Row({0x80, 0x80}), Row({0x55, 0x00})};  // bottom row first
  std::vector<uint16_t> rgb1;
  // The expected bits run top row first: 0x55 0x00 gives 010101010 and 0x80 0x80 gives 100000001.
  // The ninth bit comes from the top of the second byte.
  for (char bit : std::string("010101010"
                              "100000001"))
    rgb1.insert(rgb1.end(), 3, bit == '1' ? W : k);
  cases->push_back({"bmp 1 bit bottom-up", Bmp(one), 9, 2, rgb1});
  BmpFields four;
  // A negative height stores the rows top-down.
  four.width = 3, four.height = -2, four.bits = 4;
  for (unsigned e = 0; e < 16; ++e)
    four.palette.insert(four.palette.end(), {uint8_t(e), 0, uint8_t(16 * e), 0});
  // Each byte holds two nibbles, high first. 0x01 0xF0 gives 0, 1, 15, with the last nibble
  // unused; 0xA5 0x30 gives 10, 5, 3.
  four.rows = {Row({0x01, 0xF0}), Row({0xA5, 0x30})};
  auto p4 = [](unsigned e) {
    return std::vector<uint16_t>{uint16_t(16 * e * 257), 0, uint16_t(e * 257)};
  };
  std::vector<uint16_t> rgb4;
  for (unsigned e : {0u, 1u, 15u, 10u, 5u, 3u}) {
    std::vector<uint16_t> px = p4(e);
    rgb4.insert(rgb4.end(), px.begin(), px.end());
  }
  cases->push_back({"bmp 4 bits top-down", Bmp(four), 3, 2, rgb4});
  BmpFields eight;
  // With colorsUsed 3, only three palette entries are stored. Indexes 2, 0 and 1 take (9, 8, 7),
  // (3, 2, 1) and (6, 5, 4) from entries stored blue first.
  eight.width = 3, eight.height = 1, eight.bits = 8, eight.colorsUsed = 3;
  eight.palette = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
  eight.rows = {Row({2, 0, 1})};
  cases->push_back(
      {"bmp 8 bits, 3 colors",
       Bmp(eight),
       3,
       1,
       {9 * 257, 8 * 257, 7 * 257, 3 * 257, 2 * 257, 1 * 257, 6 * 257, 5 * 257, 4 * 257}});
  // Header sizes 40, 108 and 124 are the BITMAPINFOHEADER, V4 and V5 layouts; each is read in both
  // row orders.
  for (uint32_t headerSize : {40u, 108u, 124u}) {
    for (bool topDown : {false, true}) {
      BmpFields s;
      s.headerSize = headerSize;
      s.width = 5, s.height = topDown ? -2 : 2;
      Bytes top = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};  // blue, green, red
      Bytes bottom = {250, 251, 252, 253, 254, 255, 0, 1, 2, 3, 4, 5, 6, 7, 8};
      s.rows = topDown ? std::vector<Bytes>{top, bottom} : std::vector<Bytes>{bottom, top};
      ReadCase c{"bmp 24 bits, header " + std::to_string(headerSize) +
                     (topDown ? " top-down" : " bottom-up"),
                 Bmp(s),
                 5,
                 2,
                 {}};
      // Expected rows run top first whatever the storage order, and each pixel's blue, green, red
      // bytes are reversed to red, green, blue.
      for (const Bytes* row : {&top, &bottom}) {
        for (size_t i = 0; i < row->size(); i += 3) {
          for (size_t ch : {size_t(2), size_t(1), size_t(0)})
            c.rgb.push_back(uint16_t((*row)[i + ch] * 257));
        }
      }
      cases->push_back(c);
    }
  }
  BmpFields core;
  // A 12-byte header takes 3-byte palette entries, so indexes 1 and 0 give (60, 50, 40), then (30,
  // 20, 10).
  core.headerSize = 12, core.width = 2, core.height = 1, core.bits = 8;
  core.palette = {10, 20, 30, 40, 50, 60};  // two 3-byte entries, then the pixels
  core.rows = {Row({1, 0})};
  cases->push_back({"bmp 8 bits, 12-byte header",
                    Bmp(core),
                    2,
                    1,
                    {60 * 257, 50 * 257, 40 * 257, 30 * 257, 20 * 257, 10 * 257}});
  BmpFields x32;
  x32.width = 2, x32.height = 1, x32.bits = 32;
  x32.rows = {Row({1, 2, 3, 0x77, 200, 100, 50, 0})};  // a fourth byte not 0 everywhere: alpha
  cases->push_back({"bmp 32 bits with alpha in the fourth byte",
                    Bmp(x32),
                    2,
                    1,
                    {3 * 257, 2 * 257, 1 * 257, 50 * 257, 100 * 257, 200 * 257},
                    {0x77 * 257, 0}});
  // The same pixels with every fourth byte 0 read as having no alpha, not as all clear.
  x32.rows = {Row({1, 2, 3, 0, 200, 100, 50, 0})};
  cases->push_back({"bmp 32 bits, fourth byte 0 everywhere: opaque",
                    Bmp(x32),
                    2,
                    1,
                    {3 * 257, 2 * 257, 1 * 257, 50 * 257, 100 * 257, 200 * 257}});
  BmpFields a32;
  // Compression 6 is BI_ALPHABITFIELDS, which adds a fourth mask for alpha.
  a32.width = 2, a32.height = 1, a32.bits = 32, a32.compression = 6;
  a32.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  a32.rows = {Row({1, 2, 3, 0x80, 4, 5, 6, 0xFF})};
  cases->push_back({"bmp 32 bits BI_ALPHABITFIELDS",
                    Bmp(a32),
                    2,
                    1,
                    {3 * 257, 2 * 257, 1 * 257, 6 * 257, 5 * 257, 4 * 257},
                    {0x80 * 257, 65535}});
  BmpFields v5;
  v5.headerSize = 124, v5.width = 1, v5.height = 2, v5.bits = 16, v5.compression = 3;
  v5.masks = {0x7C00, 0x03E0, 0x001F, 0x8000};  // 1-5-5-5 with one bit of alpha
  // Words are little-endian. 0xFC00 has the alpha bit and all of red; 0x03FF has no alpha bit but
  // all of green and blue.
  v5.rows = {Row({0x00, 0xFC}),
             Row({0xFF, 0x03})};  // bottom: opaque red; top: clear, green and blue
  cases->push_back(
      {"bmp 16 bits with an alpha mask, header 124", Bmp(v5), 1, 2, {0, W, W, W, 0, 0}, {0, W}});
  BmpFields x555;
  // Without bit fields, 16 bits read as 5-5-5.
  x555.width = 2, x555.height = 1, x555.bits = 16;
  x555.rows = {Row({0x1F, 0x7C, 0xE0, 0x03})};  // 0x7C1F: red and blue full; 0x03E0: green
  cases->push_back({"bmp 16 bits 5-5-5", Bmp(x555), 2, 1, {W, 0, W, 0, W, 0}});
  BmpFields x565;
  x565.width = 2, x565.height = 1, x565.bits = 16, x565.compression = 3;
  x565.masks = {0xF800, 0x07E0, 0x001F};
  x565.rows = {Row({0x20, 0x00, 0x1F, 0xF8})};  // green 1 of 63; red full, blue full
  // Green at 1 of 63 scales to 65535 / 63 = 1040.2, so 1040.
  cases->push_back({"bmp 16 bits 5-6-5 bit fields", Bmp(x565), 2, 1, {0, 1040, 0, W, 0, W}});
  BmpFields x10;
  x10.headerSize = 124, x10.width = 1, x10.height = 1, x10.bits = 32, x10.compression = 3;
  // With 10-bit masks, the word 0xFFF00401 gives red 1023, green 1, blue 1 and alpha 3 of 3. The
  // pixel is therefore opaque, and no alpha is kept.
  x10.masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
  x10.rows = {Row({0x01, 0x04, 0xF0, 0xFF})};  // red 0x3FF, green 1, blue 1
  // 1 of 1023 is 64.06 levels; (65535 + 511) / 1023 is that value rounded to nearest, 64.
  cases->push_back({"bmp 32 bits 10-10-10 bit fields, header 124",
                    Bmp(x10),
                    1,
                    1,
                    {W, uint16_t((65535u + 511) / 1023), uint16_t((65535u + 511) / 1023)}});
  BmpFields empty;
  // The fields stay at their defaults, and the expected picture has no pixels.
  cases->push_back({"bmp 0 x 0", Bmp(empty), 0, 0, {}});
  AddBmpRleCases(cases);
}

inline void AddPnmCases(std::vector<ReadCase>* cases) {
  const uint16_t k = 0, W = 65535;
  // In PBM 1 is black. The comment line and the newlines between rows are skipped.
  cases->push_back({"pbm plain",
                    Text("P1\n# comment\n3 2\n1 0 1\n0 1 0\n"),
                    3,
                    2,
                    {k, k, k, W, W, W, k, k, k, W, W, W, k, k, k, W, W, W}});
  // Plain PBM digits need no whitespace between them, so 01 is white, then black.
  cases->push_back({"pbm plain, digits unspaced", Text("P1 2 1 01"), 2, 1, {W, W, W, k, k, k}});
  Bytes p4 = Text("P4 10 2\n");
  p4.insert(p4.end(), {0x80, 0x40, 0x00, 0x3F});  // each row padded to whole bytes
  std::vector<uint16_t> rgb4;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 10; ++x) {
      // Row 0 is 0x80 0x40, which sets bits 0 and 9. Row 1's 0x3F sets only padding bits past the
      // tenth.
      const bool black = y == 0 ? x == 0 || x == 9 : false;
      for (int c = 0; c < 3; ++c) rgb4.push_back(black ? k : W);
    }
  }
  cases->push_back({"pbm raw", p4, 10, 2, rgb4});
  // Plain samples may be split by any whitespace; 7 of 15 is 7 * 65535 / 15 = 30583.
  cases->push_back({"pgm plain, maxval 15",
                    Text("P2 3 1 15\n0 15\n  7\n"),
                    3,
                    1,
                    {k, k, k, W, W, W, 30583, 30583, 30583}});
  Bytes p5 = Text("P5 2 1 255\n");
  p5.insert(p5.end(), {0x00, 0x80});
  // At maxval 255 each sample is one byte, and 0x80 becomes 0x8080.
  cases->push_back({"pgm raw, maxval 255", p5, 2, 1, {k, k, k, 0x8080, 0x8080, 0x8080}});
  Bytes p5w = Text("P5 2 1 65535\n");
  p5w.insert(p5w.end(), {0x12, 0x34, 0xFF, 0xFE});
  // Above maxval 255 each sample takes two bytes, most significant first.
  cases->push_back(
      {"pgm raw, maxval 65535", p5w, 2, 1, {0x1234, 0x1234, 0x1234, 0xFFFE, 0xFFFE, 0xFFFE}});
  cases->push_back(
      {"ppm plain, maxval 65535", Text("P3\n1 1\n65535\n1 65534 300\n"), 1, 1, {1, 65534, 300}});
  Bytes p6 = Text("P6\n# made by hand\n1 1\n1000\n");
  p6.insert(p6.end(), {0x03, 0xE8, 0x01, 0xF4, 0x00, 0x00});  // 1000, 500, 0
  // 1000 of 1000 is 65535, and 500 of 1000 is 32767.5, which is expected as 32768, so halves round
  // up.
  cases->push_back({"ppm raw, maxval 1000", p6, 1, 1, {W, 32768, 0}});
  Bytes p6one = Text("P6 2 1 1\n");
  p6one.insert(p6one.end(), {1, 0, 1, 0, 1, 0});
  // Maxval 1 still takes one byte a sample.
  cases->push_back({"ppm raw, maxval 1", p6one, 2, 1, {W, k, W, k, W, k}});
}

inline void AddPamCases(std::vector<ReadCase>* cases) {
  const uint16_t W = 65535;
  // Wraps the header lines between P7 and ENDHDR, then appends the raw samples.
  auto pam = [](const std::string& header, const Bytes& samples) {
    Bytes file = Text("P7\n" + header + "ENDHDR\n");
    file.insert(file.end(), samples.begin(), samples.end());
    return file;
  };
  cases->push_back({"pam RGB_ALPHA",
                    pam("WIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n",
                        {255, 0, 0, 128, 0, 0, 255, 255}),
                    2,
                    1,
                    {W, 0, 0, 0, 0, W},
                    {128 * 257, W}});
  cases->push_back({"pam GRAYSCALE 16 bits, fields in another order, a comment",
                    pam("# made by hand\nHEIGHT 2\nWIDTH 1\nMAXVAL 65535\nDEPTH 1\n"
                        "TUPLTYPE GRAYSCALE\n",
                        {0x12, 0x34, 0xFF, 0xFE}),
                    1,
                    2,
                    {0x1234, 0x1234, 0x1234, 0xFFFE, 0xFFFE, 0xFFFE}});
  // In PAM's BLACKANDWHITE, 1 is white, unlike PBM. The pairs are (1, 1), white and opaque, and
  // (0, 0), black and clear.
  cases->push_back(
      {"pam BLACKANDWHITE_ALPHA",
       pam("WIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE_ALPHA\n", {1, 1, 0, 0}),
       2,
       1,
       {W, W, W, 0, 0, 0},
       {W, 0}});
  cases->push_back(
      {"pam GRAYSCALE_ALPHA",
       pam("WIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\n", {0x80, 0x40}),
       1,
       1,
       {0x8080, 0x8080, 0x8080},
       {0x4040}});
  // Depth 3 with no TUPLTYPE reads as RGB. With maxval 1000 each sample is two bytes, as in the
  // PPM case.
  cases->push_back(
      {"pam of depth 3 without a tuple type, maxval 1000",
       pam("WIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 1000\n", {0x03, 0xE8, 0x01, 0xF4, 0, 0}),
       1,
       1,
       {W, 32768, 0}});
}

// A QLM channel of `word` (5 bits at `shift`) as shown, at 16 bits.
inline uint16_t QlmChannel(uint32_t word, int shift) {
  // Widens 5 bits to 8 by repeating the top bits below them, then to 16 bits by multiplying by
  // 257: 31 gives 255, then 65535, and 1 gives 8, then 2056.
  const uint32_t c = (word >> shift) & 31;
  return uint16_t(((c << 3) | (c >> 2)) * 257);
}

inline void AddQlmCases(std::vector<ReadCase>* cases) {
  // Each word tests one field. Red comes from bits 6 to 10 (0x07C0), green from 11 to 15, and blue
  // from 1 to 5. 0x0040 is red 1 alone, 0x1234 a mix, and 0xFFFF every bit, bit 0 included, which
  // shows white.
  const std::vector<uint32_t> words = {0x07C0, 0xF800, 0x003E, 0x0040, 0x1234, 0xFFFF};
  // The header holds width 6 and height 1 as big-endian 16-bit numbers, and each word follows with
  // its most significant byte first.
  Bytes file = {0, 6, 0, 1};
  ReadCase c{"qlm 6 x 1", {}, 6, 1, {}};
  for (uint32_t word : words) {
    file.insert(file.end(), {uint8_t(word >> 8), uint8_t(word)});
    c.rgb.insert(c.rgb.end(), {QlmChannel(word, 6), QlmChannel(word, 11), QlmChannel(word, 1)});
  }
  c.file = file;
  cases->push_back(c);
  // Four zero bytes make a header of width 0 and height 0, with no pixels.
  cases->push_back({"qlm 0 x 0", Bytes(4, 0), 0, 0, {}});
}

// Expected samples of a TIFF's pixels: `samples` holds `perPixel` values of `bits` a pixel; the
// first `colors` are gray or RGB (or a palette index), alpha follows when `alpha`.
inline ReadCase TiffCase(const std::string& name, const TiffFields& fields, int colors,
                         bool alpha) {
  // The expected samples are derived from the same fields the TIFF is written from.
  ReadCase c{name, Tiff(fields), int(fields.width), int(fields.height), {}};
  const uint32_t max = (1u << fields.bits) - 1;
  const size_t entries = size_t(1) << fields.bits;
  bool narrowMap = true;
  // A color map whose values all fit in 8 bits is taken as 8-bit and scaled by 257. Any value
  // above 255 means the entries are 16-bit and used as they are.
  for (uint32_t value : fields.colormap) narrowMap = narrowMap && value <= 255;
  for (size_t p = 0; p < size_t(fields.width) * fields.height; ++p) {
    const uint32_t* s = &fields.samples[p * fields.samplesPerPixel];
    uint32_t rgb[3];
    for (int k = 0; k < 3; ++k) {
      if (fields.photometric == 3) {
        // The color map holds every red, then every green, then every blue, 2^bits entries apiece.
        const uint32_t value = fields.colormap[size_t(k) * entries + s[0]];
        rgb[k] = narrowMap ? value * 257 : value;
      } else {
        const uint32_t v = s[colors == 1 ? 0 : k];
        // Photometric 0 is WhiteIsZero, so values are inverted before scaling. Depths 1, 4, 8 and
        // 16 divide 65535 evenly.
        rgb[k] = (fields.photometric == 0 ? max - v : v) * 65535 / max;
      }
    }
    // Alpha, when present, is the sample right after the colors.
    const uint32_t a = alpha ? s[colors] * 65535 / max : 65535;
    const bool associated = !fields.extraSamples.empty() && fields.extraSamples[0] == 1;
    for (uint32_t value : rgb) {
      // Associated alpha divided out, rounded, at most 65535.
      const double plain = associated ? (a == 0 ? 0 : double(value) * 65535 / a + 0.5) : value;
      c.rgb.push_back(uint16_t(plain > 65535 ? 65535 : plain));
    }
    c.alpha.push_back(uint16_t(a));
  }
  c.alpha = Kept(c.alpha);
  return c;
}

inline void AddTiffCases(std::vector<ReadCase>* cases) {
  auto fields = [](uint32_t width, uint32_t height, int bits, uint32_t photometric,
                   uint32_t perPixel, uint32_t seed) {
    TiffFields f;
    // Photometric 0 is WhiteIsZero, 1 BlackIsZero, 2 RGB and 3 palette.
    f.width = width, f.height = height, f.bits = bits, f.photometric = photometric;
    f.samplesPerPixel = perPixel;
    // Each call's samples come from Pattern with its own seed, so the cases differ.
    f.samples = Pattern(size_t(width) * height * perPixel, bits, seed);
    return f;
  };
  TiffFields rgb = fields(5, 3, 8, 2, 3, 1);
  // Strips of 2 rows over 3 rows leave a last strip of one row.
  rgb.rowsPerStrip = 2;
  cases->push_back(TiffCase("tiff RGB 8 bits in strips of 2 rows", rgb, 3, false));
  cases->push_back(TiffCase("tiff RGB 16 bits", fields(3, 2, 16, 2, 3, 2), 3, false));
  TiffFields bigEndian = fields(2, 2, 16, 1, 1, 14);
  bigEndian.bigEndian = true;
  cases->push_back(TiffCase("tiff gray 16 bits big-endian", bigEndian, 1, false));
  cases->back().ownReadersOnly = "Wine's codec swaps the bytes of a big-endian file's samples";
  cases->push_back(TiffCase("tiff gray 1 bit, 0 is white", fields(10, 2, 1, 0, 1, 3), 1, false));
  cases->push_back(TiffCase("tiff gray 4 bits", fields(3, 3, 4, 1, 1, 4), 1, false));
  cases->push_back(TiffCase("tiff gray 16 bits", fields(2, 2, 16, 1, 1, 5), 1, false));
  TiffFields palette = fields(4, 2, 4, 3, 1, 6);
  // Pattern at depth 16 puts 65535 in the map, so the map is read as 16-bit colors.
  palette.colormap = Pattern(3 * 16, 16, 7);
  cases->push_back(TiffCase("tiff palette 4 bits, 16-bit colors", palette, 1, false));
  cases->back().ownReadersOnly = "the system's palettes hold 8-bit colors";
  TiffFields narrow = fields(3, 1, 8, 3, 1, 8);
  // 3 * 256 values below 256 give an 8-bit reading of the map, scaled by 257.
  narrow.colormap = Pattern(3 * 256, 8, 9);
  cases->push_back(TiffCase("tiff palette 8 bits, a color map of 8-bit values", narrow, 1, false));
  cases->back().ownReadersOnly = "8-bit values in a color map are libtiff's reading";
  TiffFields rgba = fields(3, 2, 8, 2, 4, 10);
  // Extra sample 2 is unassociated alpha; 1, below, is associated, premultiplied alpha.
  rgba.extraSamples = {2};
  cases->push_back(TiffCase("tiff RGBA 8 bits, unassociated alpha", rgba, 3, true));
  TiffFields premultiplied = fields(3, 1, 16, 2, 4, 11);
  premultiplied.extraSamples = {1};
  // Three pixels of 16-bit RGBA: one at half alpha, one fully clear and one opaque.
  premultiplied.samples = {0x4000, 0x2000, 0x1000, 0x8000, 0, 0, 0, 0, 0xFFFF, 0x7FFF, 1, 0xFFFF};
  cases->push_back(TiffCase("tiff RGBA 16 bits, associated alpha", premultiplied, 3, true));
  TiffFields planes = fields(3, 2, 8, 1, 2, 12);
  // Planar configuration 2 stores gray and alpha as separate planes.
  planes.planar = 2, planes.extraSamples = {2};
  cases->push_back(TiffCase("tiff gray and alpha in separate planes", planes, 1, true));
  cases->back().ownReadersOnly = "Wine's codec reads no separate planes";
  TiffFields tiles = fields(20, 18, 8, 2, 3, 13);
  // 16-pixel tiles over 20 x 18 make 2 x 2 tiles; those on the right and bottom lie only partly
  // inside the picture.
  tiles.tileSide = 16;
  cases->push_back(TiffCase("tiff RGB 8 bits in 16 x 16 tiles", tiles, 3, false));
}

inline void AddGifCases(std::vector<ReadCase>* cases) {
  // The palette has eight entries, so 3-bit Pattern indexes always fall inside it.
  const Bytes palette = {0, 0, 0,   255, 255, 255, 255, 0,  0,  0,  255, 0,
                         0, 0, 255, 10,  20,  30,  40,  50, 60, 70, 80,  90};
  auto expect = [&](ReadCase* c, uint32_t width, uint32_t height, const GifFrame& frame,
                    const Bytes& colors) {
    // The screen starts black and clear. Only the frame's pixels that are not its transparent
    // index are painted, and those become opaque. Kept drops alpha when they cover the whole
    // screen.
    c->rgb.assign(size_t(width) * height * 3, 0);
    c->alpha.assign(size_t(width) * height, 0);
    for (uint32_t y = 0; y < frame.height; ++y) {
      for (uint32_t x = 0; x < frame.width; ++x) {
        const uint8_t index = frame.indexes[y * frame.width + x];
        if (int(index) == frame.transparent) continue;
        // The frame's left and top place its pixels on the screen.
        const size_t at = size_t(frame.top + y) * width + frame.left + x;
        for (size_t k = 0; k < 3; ++k) c->rgb[3 * at + k] = uint16_t(colors[3 * index + k] * 257);
        c->alpha[at] = 65535;
      }
    }
    c->alpha = Kept(c->alpha);
  };
  auto frameOf = [](uint32_t left, uint32_t top, uint32_t width, uint32_t height, uint32_t seed) {
    GifFrame frame;
    frame.left = left, frame.top = top, frame.width = width, frame.height = height;
    for (uint32_t v : Pattern(size_t(width) * height, 3, seed)) frame.indexes.push_back(uint8_t(v));
    return frame;
  };
  GifFrame plain = frameOf(0, 0, 5, 3, 1);
  ReadCase c{"gif 8 colors", Gif(5, 3, palette, {plain}), 5, 3, {}};
  expect(&c, 5, 3, plain, palette);
  cases->push_back(c);
  GifFrame interlaced = frameOf(0, 0, 4, 9, 2);
  // Nine rows give every interlace pass a row, and the first pass two (rows 0 and 8); index 1 is
  // transparent.
  interlaced.interlaced = true, interlaced.transparent = 1;
  c = {"gif interlaced, with a transparent index", Gif(4, 9, palette, {interlaced}), 4, 9, {}};
  expect(&c, 4, 9, interlaced, palette);
  cases->push_back(c);
  GifFrame placed = frameOf(2, 1, 3, 2, 3);
  // A local palette replaces the global one for this frame. The screen around the 3 x 2 frame
  // stays clear, so alpha is kept.
  placed.localPalette = {200, 0, 0, 0, 200, 0, 0, 0, 200, 9, 9, 9,
                         1,   2, 3, 4, 5,   6, 7, 8, 9,   0, 0, 0};
  c = {"gif frame at an offset on a larger screen, own palette",
       Gif(6, 4, palette, {placed}),
       6,
       4,
       {}};
  expect(&c, 6, 4, placed, placed.localPalette);
  cases->push_back(c);
  GifFrame first = frameOf(0, 0, 3, 3, 4), second = frameOf(0, 0, 3, 3, 5);
  c = {"gif animation: its first frame", Gif(3, 3, palette, {first, second}), 3, 3, {}};
  // Only the first frame counts; the second has a different seed.
  expect(&c, 3, 3, first, palette);
  cases->push_back(c);
  GifFrame many = frameOf(0, 0, 20, 15, 6);
  c = {"gif of 300 pixels, its code table cleared twice", Gif(20, 15, palette, {many}), 20, 15, {}};
  expect(&c, 20, 15, many, palette);
  cases->push_back(c);
}

inline void AddJpegCases(std::vector<ReadCase>* cases) {
  // 3 x 2 blocks of 8 x 8 make 24 x 16 pixels, and each block is one color.
  const uint32_t across = 3, down = 2;
  const struct {
    const char* name;
    int components;
    bool neutral;  // YCbCr of no chroma: gray, as every decoder converts it
  } kinds[] = {{"jpeg gray, flat blocks", 1, false},
               {"jpeg YCbCr without chroma, flat blocks", 3, true},
               {"jpeg RGB (Adobe, untransformed), flat blocks", 3, false}};
  for (const auto& kind : kinds) {
    const size_t components = size_t(kind.components);
    std::vector<uint8_t> blocks;
    for (uint32_t v : Pattern(size_t(across) * down * components, 8, 3))
      blocks.push_back(uint8_t(v));
    // Neutral YCbCr keeps Y and sets Cb and Cr to 128, so each pixel shows its Y as gray.
    for (size_t b = 0; kind.neutral && b < blocks.size(); b += 3)
      blocks[b + 1] = blocks[b + 2] = 128;
    ReadCase c{kind.name,
               FlatJpeg(across, down, kind.components, blocks, !kind.neutral),
               int(across * 8),
               int(down * 8),
               {}};
    for (uint32_t y = 0; y < down * 8; ++y) {
      for (uint32_t x = 0; x < across * 8; ++x) {
        // Each pixel takes its 8 x 8 block's value. The gray and neutral cases spread the first
        // component over all three channels, while untransformed RGB uses each component as its
        // own channel.
        const size_t block = size_t(y / 8) * across + x / 8;
        for (size_t k = 0; k < 3; ++k) {
          const size_t sample = components == 1 || kind.neutral ? 0 : k;
          c.rgb.push_back(uint16_t(blocks[block * components + sample] * 257));
        }
      }
    }
    // Only the untransformed RGB kind is marked as particular to our own readers.
    if (components == 3 && !kind.neutral) {
      c.ownReadersOnly = "Wine's codec takes every 3-component JPEG for YCbCr";
    }
    cases->push_back(c);
  }
}

#ifdef SPIQLM_LIBRARY_CASES
// Pictures made by the libraries' own encoders (tests/imageio/library_cases.cpp).
void AddLibraryCases(std::vector<ReadCase>* cases);
#endif

// Gathers every format's cases in a fixed order, with the library-made ones last when they are
// built in.
inline std::vector<ReadCase> PictureCases() {
  std::vector<ReadCase> cases;
  AddPngCases(&cases);
  AddBmpCases(&cases);
  AddPnmCases(&cases);
  AddPamCases(&cases);
  AddQlmCases(&cases);
  AddTiffCases(&cases);
  AddGifCases(&cases);
  AddJpegCases(&cases);
#ifdef SPIQLM_LIBRARY_CASES
  AddLibraryCases(&cases);
#endif
  return cases;
}

}  // namespace fixture

#endif  // SPIQLM_TESTS_PICTURE_CASES_H
