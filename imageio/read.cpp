// Which reader a picture goes to, from its first bytes, and what the readers share.
#include <stdio.h>
#include <string.h>

#include "imageio/readers.h"
#include "qlm.h"

namespace {

bool StartsWith(const unsigned char* bytes, size_t size, const char* prefix, size_t length) {
  return size >= length && memcmp(bytes, prefix, length) == 0;
}

// An ISO base media file (HEIF, AVIF) of one of `brands`: its first box is "ftyp" with the
// major brand after it.
bool FileTypeBox(const unsigned char* bytes, size_t size,
                 std::initializer_list<const char*> brands) {
  if (size < 12 || memcmp(bytes + 4, "ftyp", 4) != 0) return false;
  for (const char* brand : brands)
    if (memcmp(bytes + 8, brand, 4) == 0) return true;
  return false;
}

using Reader = bool (*)(const unsigned char*, size_t, Picture*, std::string*);

struct Format {
  const char* name;
  Reader read;  // nullptr for a format not read here (on Windows, left to the system's codecs)
  bool (*shows)(const unsigned char* bytes, size_t size);
};

// Every signature here starts with a byte above 2 or is longer than 4 bytes, so none can be a
// QLM file (whose first byte, the width's high byte, is 0 to 2, and whose file is 4 bytes when
// a side is 0): the formats and QLM never compete for a file.
const Format kFormats[] = {
    {"PNG",
     [](const unsigned char* b, size_t n, Picture* p, std::string* why) {
       return CheckPngHeader(b, n, why) && ReadPng(b, n, p, why);
     },
     [](const unsigned char* b, size_t n) { return StartsWith(b, n, "\x89PNG\r\n\x1A\n", 8); }},
    {"JPEG", ReadJpeg,
     [](const unsigned char* b, size_t n) { return StartsWith(b, n, "\xFF\xD8\xFF", 3); }},
    {"WebP", ReadWebp,
     [](const unsigned char* b, size_t n) {
       return StartsWith(b, n, "RIFF", 4) && n >= 12 && memcmp(b + 8, "WEBP", 4) == 0;
     }},
    {"TIFF", ReadTiff,
     [](const unsigned char* b, size_t n) {
       // Classic and BigTIFF, either byte order.
       return StartsWith(b, n, "II*\0", 4) || StartsWith(b, n, "MM\0*", 4) ||
              StartsWith(b, n, "II+\0", 4) || StartsWith(b, n, "MM\0+", 4);
     }},
    {"GIF", ReadGif,
     [](const unsigned char* b, size_t n) {
       return StartsWith(b, n, "GIF87a", 6) || StartsWith(b, n, "GIF89a", 6);
     }},
    {"BMP", ReadBmp, [](const unsigned char* b, size_t n) { return StartsWith(b, n, "BM", 2); }},
    {"PNM", ReadPnm,
     [](const unsigned char* b, size_t n) {
       return n >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6';
     }},
    {"PAM", ReadPam,
     [](const unsigned char* b, size_t n) {
       return StartsWith(b, n, "P7\n", 3) || StartsWith(b, n, "P7\r", 3);
     }},
    // Formats people may hand us that are not read here, so the message can name them.
    {"PSD", nullptr, [](const unsigned char* b, size_t n) { return StartsWith(b, n, "8BPS", 4); }},
    {"HEIF", nullptr,
     [](const unsigned char* b, size_t n) {
       return FileTypeBox(b, n, {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"});
     }},
    {"AVIF", nullptr,
     [](const unsigned char* b, size_t n) {
       return FileTypeBox(b, n, {"avif", "avis"});
     }},
    {"JPEG XL", nullptr,
     [](const unsigned char* b, size_t n) {
       return StartsWith(b, n, "\xFF\x0A", 2) || StartsWith(b, n, "\0\0\0\x0CJXL \r\n\x87\n", 12);
     }},
    {"JPEG 2000", nullptr,
     [](const unsigned char* b, size_t n) {
       return StartsWith(b, n, "\0\0\0\x0CjP  \r\n\x87\n", 12) ||
              StartsWith(b, n, "\xFF\x4F\xFF\x51", 4);
     }},
    {"QOI", nullptr, [](const unsigned char* b, size_t n) { return StartsWith(b, n, "qoif", 4); }},
    {"OpenEXR", nullptr,
     [](const unsigned char* b, size_t n) { return StartsWith(b, n, "\x76\x2F\x31\x01", 4); }},
    {"GIMP XCF", nullptr,
     [](const unsigned char* b, size_t n) { return StartsWith(b, n, "gimp xcf", 8); }},
};

const Format* FormatOf(const unsigned char* bytes, size_t size) {
  for (const Format& format : kFormats)
    if (format.shows(bytes, size)) return &format;
  return nullptr;
}

// A QLM file has no signature; its exact size is the best sign of one.
bool IsQlm(const unsigned char* bytes, size_t size) {
  qlm_info info;
  return qlm_read_header(bytes, size, &info) == QLM_OK && qlm_check_size(&info, size) == QLM_OK;
}

std::string FirstBytes(const unsigned char* bytes, size_t size) {
  if (size == 0) return "the file is empty";
  std::string text = "its first bytes are";
  for (size_t i = 0; i < size && i < 4; ++i) {
    char hex[4];
    snprintf(hex, sizeof hex, " %02X", bytes[i]);
    text += hex;
  }
  return text;
}

// Why bytes that no reader takes are refused.
std::string NotRead(const unsigned char* bytes, size_t size) {
  if (const Format* other = FormatOf(bytes, size)) {
    return Article(other->name) + " " + other->name + " picture, which is not read here";
  }
  return "not a picture of a format read here (PNG, JPEG, WebP, TIFF, GIF, BMP, PNM, PAM or "
         "QLM): " +
         FirstBytes(bytes, size);
}

}  // namespace

bool ReadPicture(const unsigned char* bytes, size_t size, Picture* picture, std::string* why) {
  *picture = Picture();
  const Format* format = FormatOf(bytes, size);
  Reader read = format != nullptr ? format->read : nullptr;
  const char* name = format != nullptr ? format->name : nullptr;
  if (format == nullptr && IsQlm(bytes, size)) read = ReadQlm, name = "QLM";
  bool done;
  if (read != nullptr) {
    done = read(bytes, size, picture, why);
    picture->format = name;
  } else {
#ifdef _WIN32
    // The system's codecs may know what we do not; they name the format themselves.
    why->clear();
    done = ReadWithSystemCodecs(bytes, size, picture, why);
    if (!done && why->empty()) *why = NotRead(bytes, size);
#else
    done = false;
    *why = NotRead(bytes, size);
#endif
  }
  if (!done) {
    *picture = Picture();
    return false;
  }
  DropOpaqueAlpha(picture);
  return true;
}

const char* PictureFormatOf(const unsigned char* bytes, size_t size) {
  const Format* format = FormatOf(bytes, size);
  return format != nullptr ? format->name : nullptr;
}

bool FormatReadable(const char* format, std::string* why) {
  for (const Format& known : kFormats) {
    if (strcmp(known.name, format) != 0) continue;
    if (known.read == nullptr) {
      *why = Article(format) + " " + format + " picture is not read here";
      return false;
    }
    return CodecAvailable(format, why);
  }
  if (strcmp(format, "QLM") == 0) return true;
  *why = std::string("no picture format is called ") + format;
  return false;
}

bool MayBePicture(const unsigned char* bytes, size_t size, bool ended, std::string* why) {
  const Format* format = FormatOf(bytes, size);
#ifdef _WIN32
  // Any other bytes may be a picture the system's codecs read.
  if (format == nullptr || format->read == nullptr) return true;
#endif
  if (ended || size < 8 || (format != nullptr && format->read != nullptr)) return true;
  *why = NotRead(bytes, size);
  return false;
}

std::string Article(const char* word) {
  return strchr("AEIOUaeiou", word[0]) != nullptr && word[0] != '\0' ? "an" : "a";
}

bool CheckPictureSize(const char* format, uint64_t width, uint64_t height, std::string* why) {
  if (width <= kMaxPictureSide && height <= kMaxPictureSide &&
      width * height <= kMaxPicturePixels) {
    return true;
  }
  *why = std::string(format) + " picture is " + Sides(width, height) + "; pictures of at most " +
         Thousands(kMaxPictureSide) + " pixels a side and " + Thousands(kMaxPicturePixels) +
         " pixels in all are read";
  return false;
}

bool CheckPngHeader(const unsigned char* bytes, size_t size, std::string* why) {
  // Deflate expands at most about 1,032 times.
  const uint64_t kMostInflation = 1100;
  if (size < 33 || memcmp(bytes + 12, "IHDR", 4) != 0) return true;
  const uint64_t width = BigU32(bytes + 16), height = BigU32(bytes + 20);
  if (!CheckPictureSize("PNG", width, height, why)) return false;
  const uint64_t depth = bytes[24];
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return true;
  uint64_t channels;
  switch (bytes[25]) {
    case 0:  // gray
    case 3:  // palette indexes
      channels = 1;
      break;
    case 2:
      channels = 3;
      break;
    case 4:
      channels = 2;
      break;
    case 6:
      channels = 4;
      break;
    default:
      return true;
  }
  // Each row starts with a filter byte.
  const uint64_t rawBytes = height * (1 + (width * depth * channels + 7) / 8);
  if (rawBytes / kMostInflation <= size) return true;
  *why = "truncated PNG: " + Thousands(size) + " bytes cannot hold the image data of a " +
         Sides(width, height) + " picture";
  return false;
}

void StartPicture(uint32_t width, uint32_t height, Picture* picture, bool alpha) {
  picture->width = static_cast<int>(width);
  picture->height = static_cast<int>(height);
  picture->rgb.assign(size_t(width) * height * 3, 0);
  picture->alpha.assign(alpha ? size_t(width) * height : 0, 65535);
}

void DropOpaqueAlpha(Picture* picture) {
  for (uint16_t sample : picture->alpha)
    if (sample != 65535) return;
  picture->alpha.clear();
}

void Unpremultiply(Picture* picture) {
  for (size_t i = 0; i < picture->alpha.size(); ++i) {
    const uint32_t alpha = picture->alpha[i];
    for (size_t c = 0; c < 3; ++c) {
      uint16_t& sample = picture->rgb[3 * i + c];
      const uint32_t plain = alpha == 0 ? 0 : (uint32_t(sample) * 65535 + alpha / 2) / alpha;
      sample = uint16_t(plain < 65535 ? plain : 65535);
    }
  }
}

bool Flatten(uint16_t red, uint16_t green, uint16_t blue, Picture* picture) {
  bool seeThrough = false;
  const uint32_t background[3] = {red, green, blue};
  for (size_t i = 0; i < picture->alpha.size(); ++i) {
    const uint32_t alpha = picture->alpha[i];
    if (alpha == 65535) continue;
    seeThrough = true;
    for (size_t c = 0; c < 3; ++c) {
      uint16_t& sample = picture->rgb[3 * i + c];
      sample = uint16_t(
          (uint64_t(sample) * alpha + uint64_t(background[c]) * (65535 - alpha) + 32767) / 65535);
    }
  }
  picture->alpha.clear();
  return seeThrough;
}
