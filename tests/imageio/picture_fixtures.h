// Tiny picture files made in the tests, written from the formats' descriptions and nothing of
// the code under test: PNG (stored deflate blocks, our own CRC and Adler sums, Adam7 if asked),
// BMP with any header size or RLE data, uncompressed TIFF in strips or tiles, GIF (an LZW
// stream of literal codes), JPEG of flat 8 x 8 blocks (whose samples every decoder gives
// exactly), and the expected 16-bit samples of what they hold. No test framework and no
// library here, so the Windows checks use it too.
#ifndef SPIQLM_TESTS_PICTURE_FIXTURES_H
#define SPIQLM_TESTS_PICTURE_FIXTURES_H

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<unsigned char>;

inline void Put32Be(uint32_t value, Bytes* out) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(value >> shift));
}

inline void Put32Le(uint32_t value, Bytes* out) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back(uint8_t(value >> shift));
}

inline void Put16Le(uint32_t value, Bytes* out) {
  out->push_back(uint8_t(value));
  out->push_back(uint8_t(value >> 8));
}

inline uint32_t Crc32(const unsigned char* bytes, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline Bytes Chunk(const char* type, const Bytes& data) {
  Bytes chunk;
  Put32Be(uint32_t(data.size()), &chunk);
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  Put32Be(Crc32(chunk.data() + 4, chunk.size() - 4), &chunk);
  return chunk;
}

// A zlib stream of stored (uncompressed) blocks.
inline Bytes StoredZlib(const Bytes& raw) {
  Bytes out = {0x78, 0x01};
  size_t at = 0;
  do {
    const size_t length = raw.size() - at < 65535 ? raw.size() - at : 65535;
    out.push_back(at + length == raw.size() ? 1 : 0);
    Put16Le(uint32_t(length), &out);
    Put16Le(uint32_t(~length & 0xFFFF), &out);
    out.insert(out.end(), raw.begin() + long(at), raw.begin() + long(at + length));
    at += length;
  } while (at < raw.size());
  uint32_t a = 1, b = 0;
  for (unsigned char byte : raw) a = (a + byte) % 65521, b = (b + a) % 65521;
  Put32Be(b << 16 | a, &out);
  return out;
}

inline int Channels(int colorType) {
  return colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
}

// Filter-0 scanlines of the pixels of `samples` (channels per pixel, row-major) in the given
// columns and rows, packed at `depth` bits, 16-bit samples big-endian.
inline Bytes Scanlines(const std::vector<uint32_t>& samples, uint32_t width, int depth,
                       int channels, uint32_t x0, uint32_t dx, uint32_t y0, uint32_t dy,
                       uint32_t height) {
  Bytes raw;
  for (uint32_t y = y0; y < height; y += dy) {
    if (x0 >= width) break;
    raw.push_back(0);
    uint32_t bits = 0, filled = 0;
    for (uint32_t x = x0; x < width; x += dx) {
      for (int c = 0; c < channels; ++c) {
        const uint32_t value = samples[(size_t(y) * width + x) * size_t(channels) + size_t(c)];
        if (depth == 16) {
          raw.push_back(uint8_t(value >> 8));
          raw.push_back(uint8_t(value));
        } else if (depth == 8) {
          raw.push_back(uint8_t(value));
        } else {
          bits = bits << depth | value, filled += uint32_t(depth);
          if (filled == 8) raw.push_back(uint8_t(bits)), bits = filled = 0;
        }
      }
    }
    if (filled != 0) raw.push_back(uint8_t(bits << (8 - filled)));
  }
  return raw;
}

// A PNG of `samples`; `beforeData` holds chunks such as PLTE and tRNS.
inline Bytes Png(uint32_t width, uint32_t height, int depth, int colorType,
                 const std::vector<uint32_t>& samples, const Bytes& beforeData = Bytes(),
                 bool interlaced = false) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  Put32Be(width, &ihdr);
  Put32Be(height, &ihdr);
  ihdr.insert(ihdr.end(), {uint8_t(depth), uint8_t(colorType), 0, 0, uint8_t(interlaced)});
  Bytes chunk = Chunk("IHDR", ihdr);
  png.insert(png.end(), chunk.begin(), chunk.end());
  png.insert(png.end(), beforeData.begin(), beforeData.end());
  const int channels = Channels(colorType);
  Bytes raw;
  if (!interlaced) {
    raw = Scanlines(samples, width, depth, channels, 0, 1, 0, 1, height);
  } else {
    const uint32_t passes[7][4] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                   {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
    for (const auto& p : passes) {
      Bytes pass = Scanlines(samples, width, depth, channels, p[0], p[1], p[2], p[3], height);
      raw.insert(raw.end(), pass.begin(), pass.end());
    }
  }
  chunk = Chunk("IDAT", StoredZlib(raw));
  png.insert(png.end(), chunk.begin(), chunk.end());
  chunk = Chunk("IEND", Bytes());
  png.insert(png.end(), chunk.begin(), chunk.end());
  return png;
}

struct BmpFields {
  uint32_t headerSize = 40;
  int32_t width = 0, height = 0;  // height < 0: top row first
  uint32_t bits = 24, compression = 0, colorsUsed = 0;
  Bytes palette;                // as stored: 4 bytes an entry (3 with a 12-byte header)
  std::vector<uint32_t> masks;  // written after the header, or inside it when it is larger
  std::vector<Bytes> rows;      // as stored, first row first, without padding
};

inline Bytes Bmp(const BmpFields& fields) {
  Bytes header;
  Put32Le(fields.headerSize, &header);
  if (fields.headerSize == 12) {
    Put16Le(uint32_t(fields.width), &header);
    Put16Le(uint32_t(fields.height), &header);
    Put16Le(1, &header);
    Put16Le(fields.bits, &header);
  } else {
    Put32Le(uint32_t(fields.width), &header);
    Put32Le(uint32_t(fields.height), &header);
    Put16Le(1, &header);
    Put16Le(fields.bits, &header);
    Put32Le(fields.compression, &header);
    for (uint32_t field : {0u, 2835u, 2835u, fields.colorsUsed, 0u}) Put32Le(field, &header);
    for (uint32_t mask : fields.masks) Put32Le(mask, &header);
    header.resize(fields.headerSize > header.size() ? fields.headerSize : header.size(), 0);
  }
  Bytes pixels;
  for (const Bytes& row : fields.rows) {
    pixels.insert(pixels.end(), row.begin(), row.end());
    pixels.resize((pixels.size() + 3) / 4 * 4, 0);
  }
  Bytes file = {'B', 'M'};
  const uint32_t offset = uint32_t(14 + header.size() + fields.palette.size());
  Put32Le(uint32_t(offset + pixels.size()), &file);
  Put32Le(0, &file);
  Put32Le(offset, &file);
  file.insert(file.end(), header.begin(), header.end());
  file.insert(file.end(), fields.palette.begin(), fields.palette.end());
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

inline Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

inline void Put16Be(uint32_t value, Bytes* out) {
  out->push_back(uint8_t(value >> 8));
  out->push_back(uint8_t(value));
}

inline void Append(Bytes* out, const Bytes& tail) {
  out->insert(out->end(), tail.begin(), tail.end());
}

// Samples of `bits` each (1 to 16) packed from the high bit, 16-bit ones in `bigEndian` order
// or else little-endian, the last byte padded with zeros.
struct BitPacker {
  int bits;
  bool bigEndian;
  Bytes out;
  uint32_t pending = 0, filled = 0;

  void Put(uint32_t value) {
    if (bits == 16) {
      if (bigEndian) {
        Put16Be(value, &out);
      } else {
        Put16Le(value, &out);
      }
      return;
    }
    pending = pending << bits | value, filled += uint32_t(bits);
    while (filled >= 8) filled -= 8, out.push_back(uint8_t(pending >> filled));
  }
  void EndRow() {
    if (filled > 0) out.push_back(uint8_t(pending << (8 - filled)));
    pending = filled = 0;
  }
};

// An uncompressed baseline TIFF: `samples` holds `samplesPerPixel` values a pixel, row-major.
struct TiffFields {
  uint32_t width = 0, height = 0;
  int bits = 8;
  uint32_t photometric = 2, planar = 1, samplesPerPixel = 3;
  std::vector<uint32_t> extraSamples;  // ExtraSamples values: 1 associated, 2 unassociated alpha
  std::vector<uint32_t> colormap;      // red, then green, then blue entries, 16 bits each
  std::vector<uint32_t> samples;
  uint32_t rowsPerStrip = 0;  // 0: one strip
  uint32_t tileSide = 0;      // a multiple of 16 for tiles instead of strips
  bool bigEndian = false;
};

inline Bytes Tiff(const TiffFields& f) {
  const bool tiled = f.tileSide != 0;
  const uint32_t planes = f.planar == 2 ? f.samplesPerPixel : 1;
  const uint32_t perPixel = f.planar == 2 ? 1 : f.samplesPerPixel;
  const uint32_t pieceWidth = tiled ? f.tileSide : f.width;
  const uint32_t pieceHeight = tiled                ? f.tileSide
                               : f.rowsPerStrip > 0 ? f.rowsPerStrip
                                                    : (f.height > 0 ? f.height : 1);
  const uint32_t across = (f.width + pieceWidth - 1) / pieceWidth;
  const uint32_t down = (f.height + pieceHeight - 1) / pieceHeight;
  // Each strip or tile, plane by plane; a tile's parts past the picture are zeros.
  std::vector<Bytes> pieces;
  for (uint32_t plane = 0; plane < planes; ++plane) {
    for (uint32_t py = 0; py < down; ++py) {
      for (uint32_t px = 0; px < across; ++px) {
        BitPacker packer{f.bits, f.bigEndian, {}};
        const uint32_t rows =
            tiled ? pieceHeight : std::min(pieceHeight, f.height - py * pieceHeight);
        for (uint32_t r = 0; r < rows; ++r) {
          for (uint32_t c = 0; c < pieceWidth; ++c) {
            const uint32_t x = px * pieceWidth + c, y = py * pieceHeight + r;
            for (uint32_t k = 0; k < perPixel; ++k) {
              const bool inside = x < f.width && y < f.height;
              const size_t at = (size_t(y) * f.width + x) * f.samplesPerPixel + plane + k;
              packer.Put(inside ? f.samples[at] : 0);
            }
          }
          packer.EndRow();
        }
        pieces.push_back(packer.out);
      }
    }
  }
  const uint32_t count = uint32_t(pieces.size());
  std::vector<uint32_t> offsets(count), byteCounts(count);
  uint32_t at = 8;  // the pixel data follows the header; the directory follows it
  for (uint32_t i = 0; i < count; ++i) {
    offsets[i] = at, byteCounts[i] = uint32_t(pieces[i].size());
    at += byteCounts[i];
  }
  struct Entry {
    uint16_t tag, type;  // type 3 SHORT, 4 LONG
    std::vector<uint32_t> values;
  };
  std::vector<Entry> entries = {
      {256, 4, {f.width}},
      {257, 4, {f.height}},
      {258, 3, std::vector<uint32_t>(f.samplesPerPixel, uint32_t(f.bits))},
      {259, 3, {1}},
      {262, 3, {f.photometric}},
      {277, 3, {f.samplesPerPixel}},
      {284, 3, {f.planar}},
  };
  if (tiled) {
    entries.insert(
        entries.end(),
        {{322, 4, {f.tileSide}}, {323, 4, {f.tileSide}}, {324, 4, offsets}, {325, 4, byteCounts}});
  } else {
    entries.insert(entries.end(),
                   {{273, 4, offsets}, {278, 4, {pieceHeight}}, {279, 4, byteCounts}});
  }
  if (!f.colormap.empty()) entries.push_back({320, 3, f.colormap});
  if (!f.extraSamples.empty()) entries.push_back({338, 3, f.extraSamples});
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  auto put16 = [&](uint32_t value, Bytes* out) {
    f.bigEndian ? Put16Be(value, out) : Put16Le(value, out);
  };
  auto put32 = [&](uint32_t value, Bytes* out) {
    f.bigEndian ? Put32Be(value, out) : Put32Le(value, out);
  };
  // The header, the pixel data, then the directory and the values too long for its entries.
  const size_t directory = at + at % 2;
  size_t extra = directory + 2 + 12 * entries.size() + 4;
  Bytes file = f.bigEndian ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
  put32(uint32_t(directory), &file);
  for (const Bytes& piece : pieces) Append(&file, piece);
  file.resize(directory, 0);
  Bytes overflow;
  put16(uint32_t(entries.size()), &file);
  for (const Entry& entry : entries) {
    put16(entry.tag, &file);
    put16(entry.type, &file);
    put32(uint32_t(entry.values.size()), &file);
    Bytes values;
    for (uint32_t value : entry.values)
      entry.type == 3 ? put16(value, &values) : put32(value, &values);
    if (values.size() <= 4) {
      values.resize(4, 0);
      Append(&file, values);
    } else {
      put32(uint32_t(extra + overflow.size()), &file);
      Append(&overflow, values);
      overflow.resize((overflow.size() + 1) / 2 * 2, 0);
    }
  }
  put32(0, &file);  // no next directory
  Append(&file, overflow);
  return file;
}

// A GIF frame: its place on the screen, its palette indexes row by row, and what its graphic
// control extension says (transparent index, or -1 for none).
struct GifFrame {
  uint32_t left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> indexes;
  int transparent = -1;
  bool interlaced = false;
  Bytes localPalette;  // 3 bytes an entry, a power of two of them; empty for the global one
};

// LZW data of 9-bit literal codes, the table cleared before it would grow, in sub-blocks.
inline Bytes GifLzw(const std::vector<uint8_t>& indexes) {
  constexpr uint32_t kClear = 256, kEnd = 257;
  Bytes packed;
  uint32_t pending = 0, filled = 0;
  auto put = [&](uint32_t code) {
    pending |= code << filled, filled += 9;
    while (filled >= 8) packed.push_back(uint8_t(pending)), pending >>= 8, filled -= 8;
  };
  for (size_t i = 0; i < indexes.size(); ++i) {
    if (i % 254 == 0) put(kClear);
    put(indexes[i]);
  }
  if (indexes.empty()) put(kClear);
  put(kEnd);
  if (filled > 0) packed.push_back(uint8_t(pending));
  Bytes blocks = {8};  // the minimum code size
  for (size_t at = 0; at < packed.size(); at += 255) {
    const size_t length = std::min<size_t>(255, packed.size() - at);
    blocks.push_back(uint8_t(length));
    blocks.insert(blocks.end(), packed.begin() + long(at), packed.begin() + long(at + length));
  }
  blocks.push_back(0);
  return blocks;
}

inline uint8_t PaletteBits(size_t entries) {
  uint8_t bits = 0;
  while ((size_t(2) << bits) < entries) ++bits;
  return bits;  // the size field: 2^(bits + 1) entries
}

// A GIF of `frames` on a screen of `width` x `height`, with a global `palette` (3 bytes an
// entry, padded here to a power of two of them) unless it is empty.
inline Bytes Gif(uint32_t width, uint32_t height, Bytes palette,
                 const std::vector<GifFrame>& frames) {
  if (!palette.empty()) palette.resize(3 * (size_t(2) << PaletteBits(palette.size() / 3)), 0);
  Bytes gif = Text("GIF89a");
  Put16Le(width, &gif);
  Put16Le(height, &gif);
  gif.push_back(uint8_t(palette.empty() ? 0 : 0x80 | PaletteBits(palette.size() / 3)));
  gif.insert(gif.end(), {0, 0});  // background index, aspect
  Append(&gif, palette);
  for (const GifFrame& frame : frames) {
    const bool transparent = frame.transparent >= 0;
    gif.insert(gif.end(), {0x21, 0xF9, 4, uint8_t(transparent ? 1 : 0), 10, 0,
                           uint8_t(transparent ? frame.transparent : 0), 0});
    gif.push_back(0x2C);
    for (uint32_t field : {frame.left, frame.top, frame.width, frame.height}) Put16Le(field, &gif);
    const bool local = !frame.localPalette.empty();
    gif.push_back(uint8_t((local ? 0x80 | PaletteBits(frame.localPalette.size() / 3) : 0) |
                          (frame.interlaced ? 0x40 : 0)));
    Append(&gif, frame.localPalette);
    std::vector<uint8_t> stored;
    const uint32_t passes[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    for (const auto& pass : passes) {
      for (uint32_t y = frame.interlaced ? pass[0] : 0; y < frame.height;
           y += frame.interlaced ? pass[1] : 1) {
        stored.insert(stored.end(), frame.indexes.begin() + long(y * frame.width),
                      frame.indexes.begin() + long((y + 1) * frame.width));
      }
      if (!frame.interlaced) break;
    }
    Append(&gif, GifLzw(stored));
  }
  gif.push_back(0x3B);
  return gif;
}

// A baseline JPEG of 8 x 8 blocks each of one flat value a component (`blocks`: a value a
// component a block, blocks row-major), quantized by 1 so only DC terms are coded: every
// decoder gives back exactly those values. Three components are YCbCr, or with `adobeRgb` RGB
// (the Adobe marker with transform 0), so no color conversion intervenes either.
inline Bytes FlatJpeg(uint32_t blocksAcross, uint32_t blocksDown, int components,
                      const std::vector<uint8_t>& blocks, bool adobeRgb = false) {
  // The DC table of the format's own example: a code length for each of the 12 categories.
  const uint8_t dcCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  Bytes jpeg = {0xFF, 0xD8};
  if (adobeRgb) {
    jpeg.insert(jpeg.end(), {0xFF, 0xEE, 0, 14, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0});
  }
  jpeg.insert(jpeg.end(), {0xFF, 0xDB, 0, 67, 0});
  jpeg.insert(jpeg.end(), 64, 1);
  jpeg.insert(jpeg.end(), {0xFF, 0xC0, 0, uint8_t(8 + 3 * components), 8});
  Put16Be(blocksDown * 8, &jpeg);
  Put16Be(blocksAcross * 8, &jpeg);
  jpeg.push_back(uint8_t(components));
  for (int c = 0; c < components; ++c) jpeg.insert(jpeg.end(), {uint8_t(c + 1), 0x11, 0});
  jpeg.insert(jpeg.end(), {0xFF, 0xC4, 0, 3 + 16 + 12, 0x00});
  jpeg.insert(jpeg.end(), dcCounts, dcCounts + 16);
  for (uint8_t category = 0; category < 12; ++category) jpeg.push_back(category);
  // The AC table holds one code, "0", for end-of-block.
  jpeg.insert(jpeg.end(), {0xFF, 0xC4, 0, 3 + 16 + 1, 0x10, 1});
  jpeg.insert(jpeg.end(), 15, 0);
  jpeg.push_back(0x00);
  jpeg.insert(jpeg.end(), {0xFF, 0xDA, 0, uint8_t(6 + 2 * components), uint8_t(components)});
  for (int c = 0; c < components; ++c) jpeg.insert(jpeg.end(), {uint8_t(c + 1), 0x00});
  jpeg.insert(jpeg.end(), {0, 63, 0});
  // Category c's code: the canonical codes of the counts above.
  const uint32_t codes[12] = {0x0, 0x2, 0x3, 0x4, 0x5, 0x6, 0xE, 0x1E, 0x3E, 0x7E, 0xFE, 0x1FE};
  const int lengths[12] = {2, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9};
  uint64_t bits = 0;
  int filled = 0;
  auto put = [&](uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) {
      bits = bits << 1 | ((value >> i) & 1), ++filled;
      if (filled == 8) {
        jpeg.push_back(uint8_t(bits));
        if (uint8_t(bits) == 0xFF) jpeg.push_back(0);  // stuffed
        bits = 0, filled = 0;
      }
    }
  };
  std::vector<int> previous(size_t(components), 0);
  for (size_t b = 0; b < size_t(blocksAcross) * blocksDown; ++b) {
    for (size_t c = 0; c < size_t(components); ++c) {
      const int dc = 8 * (int(blocks[b * size_t(components) + c]) - 128);
      const int diff = dc - previous[c];
      previous[c] = dc;
      const int magnitude = diff < 0 ? -diff : diff;
      int category = 0;
      while ((1 << category) <= magnitude) ++category;
      put(codes[category], lengths[category]);
      if (category > 0) put(uint32_t(diff < 0 ? diff + (1 << category) - 1 : diff), category);
      put(0, 1);  // end of block
    }
  }
  if (filled > 0) put(0x7F, 8 - filled);  // padded with ones
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  return jpeg;
}

}  // namespace fixture

#endif  // SPIQLM_TESTS_PICTURE_FIXTURES_H
