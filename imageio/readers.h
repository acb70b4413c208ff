// What the picture readers and writers share among themselves, behind imageio.h: the caps on
// what a header may ask for, the words of their messages, each format's reader, and the codecs
// of the build (the Debian libraries, the Windows Imaging Component, or none).
#ifndef SPIQLM_IMAGEIO_READERS_H
#define SPIQLM_IMAGEIO_READERS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "common/common.h"
#include "imageio/imageio.h"

// A picture read for encoding may be at most this many pixels a side and this many pixels in
// all: room for a 60-megapixel photo, which --fit scales down, while a hostile header can
// never make a reader allocate more than 384 MiB for the picture (6 bytes a pixel).
constexpr uint32_t kMaxPictureSide = 32768;
constexpr uint64_t kMaxPicturePixels = uint64_t(1) << 26;

// A refusal: `text` in `*why`, and false.
inline bool Refuse(std::string* why, const std::string& text) {
  *why = text;
  return false;
}

// Fails, saying so in words, when a `format` picture of `width` x `height` is over the caps.
bool CheckPictureSize(const char* format, uint64_t width, uint64_t height, std::string* why);

// Gives `picture` its size and room for every sample, zeroed, and with `alpha` an alpha sample
// a pixel, opaque. The size must have passed CheckPictureSize.
void StartPicture(uint32_t width, uint32_t height, Picture* picture, bool alpha = false);

// Empties `picture->alpha` when every pixel is opaque, as Picture promises.
void DropOpaqueAlpha(Picture* picture);

// Plain colors from colors premultiplied by their alpha (associated alpha): each divided by its
// alpha, rounded, at most 65535; 0 where alpha is 0.
void Unpremultiply(Picture* picture);

// A sample of `maxValue` levels (1 to 65535) at 16 bits, rounded to nearest.
inline uint16_t WidenSample(uint32_t value, uint32_t maxValue) {
  return static_cast<uint16_t>((value * 65535u + maxValue / 2) / maxValue);
}

// Checks a PNG's header before a decoder allocates for the size it gives: over the caps, or
// more image data than the file's compressed bytes can expand to, is refused. A header that
// cannot be read is left to the decoder to refuse.
bool CheckPngHeader(const unsigned char* bytes, size_t size, std::string* why);

// The readers, each reached only for bytes that show its format's signature (ReadQlm: a file
// of a QLM image's exact size). Each fills `picture` but its `format`, and may leave `alpha`
// full of opaque samples: ReadPicture names the format, empties such an alpha, and empties the
// picture when a reader fails.
bool ReadBmp(const unsigned char* bytes, size_t size, Picture* picture, std::string* why);
bool ReadPnm(const unsigned char* bytes, size_t size, Picture* picture, std::string* why);
bool ReadPam(const unsigned char* bytes, size_t size, Picture* picture, std::string* why);
bool ReadQlm(const unsigned char* bytes, size_t size, Picture* picture, std::string* why);
// Through the build's codecs: a library each natively, the system's codecs on Windows, or a
// reader that says the format is not available in this build.
bool ReadPng(const unsigned char* bytes, size_t size, Picture* picture, std::string* why);
bool ReadJpeg(const unsigned char* bytes, size_t size, Picture* picture, std::string* why);
bool ReadWebp(const unsigned char* bytes, size_t size, Picture* picture, std::string* why);
bool ReadTiff(const unsigned char* bytes, size_t size, Picture* picture, std::string* why);
bool ReadGif(const unsigned char* bytes, size_t size, Picture* picture, std::string* why);
#ifdef _WIN32
// Any picture the system's codecs recognise, named in `format` by them. False with `*why` left
// empty when none recognises it.
bool ReadWithSystemCodecs(const unsigned char* bytes, size_t size, Picture* picture,
                          std::string* why);
#endif

// Whether the build has a codec for `format` ("PNG", "JPEG", "WebP", "TIFF", "GIF"; the
// formats of our own readers always); if not, `*why` says so in words for the user.
bool CodecAvailable(const char* format, std::string* why);

// How the PNG writer hands rows to zlib. kFiltered, the codec's default, picks a filter a row
// (the one whose differences sum smallest): right for pictures of all 256 levels. A bitmap the
// plug-in decoded has 32 levels a channel; their bytes unfiltered are few symbols with long
// repeats, and deflate them smaller and about 3.5 times faster than any filter does
// (docs/performance.md, "PNG settings").
enum class PngRows { kFiltered, kUnfiltered };

// A PNG file of 8-bit rows, top row first, of `channels` samples a pixel: 3 (RGB) or 4 (RGBA),
// without padding; zlib at its default level (6).
bool EncodePng(const unsigned char* samples, uint32_t width, uint32_t height, int channels,
               PngRows rows, std::vector<unsigned char>* file, std::string* why);

#endif  // SPIQLM_IMAGEIO_READERS_H
