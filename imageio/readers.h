// What the picture readers and writers share among themselves, behind imageio.h: the caps on
// what a header may ask for, the words of their messages, and the PNG codec of the build
// (libspng, the Windows Imaging Component, or none).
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

// Gives `picture` its size and room for every sample, zeroed. The size must have passed
// CheckPictureSize.
void StartPicture(uint32_t width, uint32_t height, Picture* picture);

// A sample of `maxValue` levels (1 to 65535) at 16 bits, rounded to nearest.
inline uint16_t WidenSample(uint32_t value, uint32_t maxValue) {
  return static_cast<uint16_t>((value * 65535u + maxValue / 2) / maxValue);
}

// Checks a PNG's header before a decoder allocates for the size it gives: over the caps, or
// more image data than the file's compressed bytes can expand to, is refused. A header that
// cannot be read is left to the decoder to refuse.
bool CheckPngHeader(const unsigned char* bytes, size_t size, std::string* why);

bool ReadBmp(const unsigned char* bytes, size_t size, Picture* picture, std::string* why);
bool ReadPnm(const unsigned char* bytes, size_t size, Picture* picture, std::string* why);
// Reached only for bytes that start with the PNG signature.
bool ReadPng(const unsigned char* bytes, size_t size, Picture* picture, std::string* why);

// A PNG file of 8-bit RGB rows, top row first, `width` x 3 bytes each without padding.
bool EncodePng(const unsigned char* rgb, uint32_t width, uint32_t height,
               std::vector<unsigned char>* file, std::string* why);

#endif  // SPIQLM_IMAGEIO_READERS_H
