// The codecs of a build for a system other than Windows: which of the Debian libraries
// imageio/CMakeLists.txt found (SPIQLM_HAVE_*), and for each it did not, a reader that says its
// format is not available here.
#include <string.h>

#include "imageio/readers.h"

namespace {

struct Codec {
  const char* format;
  bool built;
  const char* library;
};

const Codec kCodecs[] = {
    {"PNG", SPIQLM_HAVE_PNG, "libspng"},   {"JPEG", SPIQLM_HAVE_JPEG, "libjpeg-turbo"},
    {"WebP", SPIQLM_HAVE_WEBP, "libwebp"}, {"TIFF", SPIQLM_HAVE_TIFF, "libtiff"},
    {"GIF", SPIQLM_HAVE_GIF, "giflib"},
};

[[maybe_unused]] bool Unavailable(const char* format, std::string* why) {
  CodecAvailable(format, why);
  *why = Article(format) + " " + format + " picture, but " + *why;
  return false;
}

}  // namespace

bool CodecAvailable(const char* format, std::string* why) {
  for (const Codec& codec : kCodecs) {
    if (codec.built || strcmp(codec.format, format) != 0) continue;
    *why = std::string(format) + " is not available in this build of spihost (built without " +
           codec.library + ")";
    // PNG is also an output format, where these are the others.
    if (strcmp(format, "PNG") == 0) *why += "; use BMP or PNM";
    return false;
  }
  return true;
}

bool PngAvailable(std::string* why) {
  return CodecAvailable("PNG", why);
}

#if !SPIQLM_HAVE_PNG
bool ReadPng(const unsigned char*, size_t, Picture*, std::string* why) {
  return Unavailable("PNG", why);
}

bool EncodePng(const unsigned char*, uint32_t, uint32_t, int, PngRows, std::vector<unsigned char>*,
               std::string* why) {
  return PngAvailable(why);
}
#endif
#if !SPIQLM_HAVE_JPEG
bool ReadJpeg(const unsigned char*, size_t, Picture*, std::string* why) {
  return Unavailable("JPEG", why);
}
#endif
#if !SPIQLM_HAVE_WEBP
bool ReadWebp(const unsigned char*, size_t, Picture*, std::string* why) {
  return Unavailable("WebP", why);
}
#endif
#if !SPIQLM_HAVE_TIFF
bool ReadTiff(const unsigned char*, size_t, Picture*, std::string* why) {
  return Unavailable("TIFF", why);
}
#endif
#if !SPIQLM_HAVE_GIF
bool ReadGif(const unsigned char*, size_t, Picture*, std::string* why) {
  return Unavailable("GIF", why);
}
#endif
