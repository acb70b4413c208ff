// imageio: the pictures people have, for the tools. Reading PNG, BMP and PNM pictures (for
// encoding them as QLM files, which libqlm does), scaling them down, and writing a decoded
// bitmap as BMP, PNG or PPM; which format a file name asks for.
//
// Everything here works on bytes in memory; reading input files and writing output files
// safely is the caller's business. Failures return false with a reason for the user in
// `*why`; nothing here prints.
#ifndef SPIQLM_IMAGEIO_IMAGEIO_H
#define SPIQLM_IMAGEIO_IMAGEIO_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// A picture read for encoding, every format widened to 16 bits a channel so that nothing of a
// deep input is lost before the writer rounds it: libqlm's QLM_RGB16 layout, rows of
// 6 x width bytes.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint16_t> rgb;  // top row first; red, green, blue, each 0 to 65535
};

// Reads a PNG, BMP or PNM picture, recognised by its first bytes (never by its name). On
// failure returns false with a reason in `*why` that names what was wrong, for the user, and
// leaves `*picture` empty. Transparent pixels come composited on black. Pictures of more than
// 32,768 pixels a side or 2^26 pixels in all are refused from their header.
bool ReadPicture(const unsigned char* bytes, size_t size, Picture* picture, std::string* why);

// Whether the first `size` bytes of a picture file may start one ReadPicture reads, so a long
// stream of something else is refused before the rest is read; `ended` says they are all of
// it, and ReadPicture then judges them whole. False with ReadPicture's own reason.
bool MayBePicture(const unsigned char* bytes, size_t size, bool ended, std::string* why);

// Scales `picture` down with an area-averaging filter so that neither side exceeds `maxSide`,
// keeping the aspect ratio; a picture that fits is left as it is.
void FitWithin(int maxSide, Picture* picture);

// A bitmap as the plug-in hands it over, locked: its 40-byte BITMAPINFOHEADER and its pixel
// block (bottom-up rows, blue-green-red, rows padded to 4 bytes).
struct DecodedBitmap {
  const unsigned char* header;
  const unsigned char* pixels;
  size_t pixelBytes;
};

enum class ImageFormat { kBmp, kPng, kPpm };

// Where a name's extension starts: the last dot of its last component (after the last / or \),
// which may be its first character (".png" is all extension, and a file so named is taken for a
// PNG); npos for a name without one.
size_t ExtensionDot(const std::string& name);
// The extension without its dot; empty when there is none.
std::string ExtensionOf(const std::string& name);

// The format an output name asks for by its extension (case-insensitive); false for a name
// without one of ours.
bool FormatForName(const std::string& name, ImageFormat* format);
// The format a word names ("bmp", "png", "ppm"), as given to --format.
bool FormatForWord(const std::string& word, ImageFormat* format);
// "bmp", "png" or "ppm".
const char* FormatWord(ImageFormat format);

// Whether this build reads and writes PNG; if not, `*why` says so in words for the user.
bool PngAvailable(std::string* why);

// The picture's size a plug-in's blocks give. Fails, saying why, when they do not describe a
// 24-bit bottom-up bitmap whose pixel block holds exactly its rows.
struct BitmapSize {
  uint32_t width = 0;
  uint32_t height = 0;
};
bool CheckBitmap(const DecodedBitmap& bitmap, BitmapSize* size, std::string* why);

// The bytes of a file holding `bitmap` in `format`, and the picture's size. Fails, saying why,
// when CheckBitmap does, when the format is not available in this build, or cannot hold the
// picture (PNG of no pixels).
bool EncodeBitmap(const DecodedBitmap& bitmap, ImageFormat format, std::vector<unsigned char>* file,
                  BitmapSize* size, std::string* why);

#endif  // SPIQLM_IMAGEIO_IMAGEIO_H
