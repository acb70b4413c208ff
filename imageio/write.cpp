// A decoded bitmap as a BMP, PNG or PPM file, and any picture as a PNG. The blocks come from a
// plug-in, so nothing in them is trusted until checked: they must describe a 24-bit bottom-up
// BI_RGB bitmap whose pixel block holds exactly its rows.
#include <ctype.h>
#include <string.h>

#include "imageio/readers.h"

namespace {

// 40 is both the info header's length and the value its first field must hold.
constexpr size_t kInfoHeaderBytes = 40;
constexpr size_t kFileHeaderBytes = 14;

// Appends least significant byte first, as BMP fields are stored: 54 becomes 36 00 00 00.
void PutU32(uint32_t value, std::vector<unsigned char>* out) {
  for (int shift = 0; shift < 32; shift += 8)
    out->push_back(static_cast<unsigned char>(value >> shift));
}

struct Layout {
  uint32_t width, height;
  size_t stride;
};

// Reads the info header's fields at these offsets: 0 size, 4 width, 8 height, 12 planes, 14 bits a
// pixel, 16 compression (0 for uncompressed). Every writer below relies on the Layout it fills.
bool CheckBlocks(const DecodedBitmap& bitmap, Layout* layout, std::string* why) {
  const unsigned char* header = bitmap.header;
  if (header == nullptr) return Refuse(why, "the plug-in returned no bitmap header");
  const int32_t width = int32_t(LittleU32(header + 4)), height = int32_t(LittleU32(header + 8));
  if (LittleU32(header) != kInfoHeaderBytes || LittleU16(header + 12) != 1 ||
      LittleU16(header + 14) != 24 || LittleU32(header + 16) != 0) {
    return Refuse(why, "the plug-in's bitmap is not the 24-bit uncompressed kind it must return");
  }
  // A negative height, which would mean a top-down bitmap, is refused along with over-large sides.
  if (width < 0 || height < 0 || uint32_t(width) > kMaxPictureSide ||
      uint32_t(height) > kMaxPictureSide) {
    return Refuse(why, "the plug-in's bitmap has impossible dimensions " + std::to_string(width) +
                           " x " + std::to_string(height));
  }
  layout->width = uint32_t(width);
  layout->height = uint32_t(height);
  // Each row is padded to a multiple of 4 bytes: width 5 takes 15 bytes, stored as 16; width 4
  // takes exactly 12.
  layout->stride = (size_t(layout->width) * 3 + 3) / 4 * 4;
  const size_t expected = layout->stride * layout->height;
  // The block must match exactly, so a 5 x 2 bitmap needs 32 bytes. A null pixel pointer passes
  // only when no bytes are expected.
  if (bitmap.pixelBytes != expected || (bitmap.pixels == nullptr && expected != 0)) {
    return Refuse(why, "the plug-in's pixel block is " + Thousands(bitmap.pixelBytes) +
                           " bytes; a " + std::to_string(width) + " x " + std::to_string(height) +
                           " bitmap needs " + Thousands(expected));
  }
  return true;
}

// Expects blocks that CheckBlocks accepted. The checked info header and the pixel block are copied
// unchanged behind a 14-byte file header, which holds "BM", the total size, a reserved word and
// the pixel offset of 54.
void WriteBmp(const DecodedBitmap& bitmap, std::vector<unsigned char>* file) {
  const size_t headers = kFileHeaderBytes + kInfoHeaderBytes;
  file->assign({'B', 'M'});
  PutU32(static_cast<uint32_t>(headers + bitmap.pixelBytes), file);
  PutU32(0, file);  // reserved
  PutU32(static_cast<uint32_t>(headers), file);
  file->insert(file->end(), bitmap.header, bitmap.header + kInfoHeaderBytes);
  file->insert(file->end(), bitmap.pixels, bitmap.pixels + bitmap.pixelBytes);
}

// Top row first, red-green-blue, unpadded: what PPM and PNG want.
std::vector<unsigned char> RgbRows(const DecodedBitmap& bitmap, const Layout& layout) {
  std::vector<unsigned char> rgb(size_t(layout.width) * layout.height * 3);
  unsigned char* out = rgb.data();
  for (uint32_t y = 0; y < layout.height; ++y) {
    // Stored rows run bottom-up, so output row y comes from stored row height - 1 - y. Only width
    // * 3 bytes are read from each row, which drops the padding.
    const unsigned char* bgr = bitmap.pixels + (layout.height - 1 - y) * layout.stride;
    for (uint32_t x = 0; x < layout.width; ++x, bgr += 3, out += 3) {
      out[0] = bgr[2], out[1] = bgr[1], out[2] = bgr[0];
    }
  }
  return rgb;
}

bool RefuseEmptyPng(uint32_t width, uint32_t height, std::string* why) {
  return Refuse(why, "a PNG cannot hold a picture of no pixels (" + std::to_string(width) + " x " +
                         std::to_string(height) + "); write BMP or PPM instead");
}

}  // namespace

bool CheckBitmap(const DecodedBitmap& bitmap, BitmapSize* size, std::string* why) {
  Layout layout;
  if (!CheckBlocks(bitmap, &layout, why)) return false;
  size->width = layout.width;
  size->height = layout.height;
  return true;
}

// Availability is checked first, so a missing system encoder is reported before anything else
// about the picture.
bool EncodePicturePng(const Picture& picture, std::vector<unsigned char>* file, std::string* why) {
  if (!PngAvailable(why)) return false;
  const uint32_t width = uint32_t(picture.width), height = uint32_t(picture.height);
  if (width == 0 || height == 0) return RefuseEmptyPng(width, height, why);
  const bool alpha = !picture.alpha.empty();
  const size_t pixels = size_t(width) * height, channels = alpha ? 4 : 3;
  std::vector<unsigned char> samples(pixels * channels);
  for (size_t i = 0; i < pixels; ++i) {
    for (size_t c = 0; c < channels; ++c) {
      const uint32_t value = c < 3 ? picture.rgb[3 * i + c] : picture.alpha[i];
      // Narrows 16 bits to 8 with rounding, the inverse of widening by 257: 32896 gives (32896 *
      // 255 + 32767) / 65535 = 128, and 65535 gives 255.
      samples[i * channels + c] = uint8_t((value * 255 + 32767) / 65535);
    }
  }
  return EncodePng(samples.data(), width, height, int(channels), PngRows::kFiltered, file, why);
}

bool EncodeBitmap(const DecodedBitmap& bitmap, ImageFormat format, std::vector<unsigned char>* file,
                  BitmapSize* size, std::string* why) {
  Layout layout;
  if (!CheckBlocks(bitmap, &layout, why)) return false;
  size->width = layout.width;
  size->height = layout.height;
  // PPM is P6, binary RGB with a maximum sample of 255, taking the same top-down rows as PNG.
  switch (format) {
    case ImageFormat::kBmp:
      WriteBmp(bitmap, file);
      return true;
    case ImageFormat::kPpm: {
      const std::string header =
          "P6\n" + std::to_string(layout.width) + " " + std::to_string(layout.height) + "\n255\n";
      std::vector<unsigned char> rgb = RgbRows(bitmap, layout);
      file->assign(header.begin(), header.end());
      file->insert(file->end(), rgb.begin(), rgb.end());
      return true;
    }
    case ImageFormat::kPng:
      if (!PngAvailable(why)) return false;
      if (layout.width == 0 || layout.height == 0) {
        return RefuseEmptyPng(layout.width, layout.height, why);
      }
      // Bitmaps ask for unfiltered rows, pictures for filtered ones. The temporary from RgbRows
      // lasts until EncodePng returns.
      return EncodePng(RgbRows(bitmap, layout).data(), layout.width, layout.height, 3,
                       PngRows::kUnfiltered, file, why);
  }
  return Refuse(why, "unknown output format");
}

// Matches case-insensitively, and both ppm and pnm mean PPM. An unknown word leaves *format
// unchanged.
bool FormatForWord(const std::string& word, ImageFormat* format) {
  std::string lower = word;
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (lower == "bmp") {
    *format = ImageFormat::kBmp;
  } else if (lower == "png") {
    *format = ImageFormat::kPng;
  } else if (lower == "ppm" || lower == "pnm") {
    *format = ImageFormat::kPpm;
  } else {
    return false;
  }
  return true;
}

// Only a dot after the last slash or backslash counts. "dir.d/file" has none, and "a.tar.gz" gives
// the dot before "gz".
size_t ExtensionDot(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return std::string::npos;
  }
  return dot;
}

std::string ExtensionOf(const std::string& name) {
  const size_t dot = ExtensionDot(name);
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

// A name with no extension gives an empty word, which matches no format.
bool FormatForName(const std::string& name, ImageFormat* format) {
  return FormatForWord(ExtensionOf(name), format);
}

// The reverse of FormatForWord: kPpm gives "ppm", never "pnm", and a value outside the enum gives
// "bmp".
const char* FormatWord(ImageFormat format) {
  switch (format) {
    case ImageFormat::kBmp:
      return "bmp";
    case ImageFormat::kPng:
      return "png";
    case ImageFormat::kPpm:
      return "ppm";
  }
  return "bmp";
}
