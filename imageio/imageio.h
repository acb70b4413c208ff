// imageio: the pictures people have, for the tools. Reading PNG, JPEG, WebP, TIFF, GIF, BMP,
// PNM, PAM and QLM pictures (for encoding them as QLM files, which libqlm does, and for
// thumbnails), compositing their transparency, scaling them down, and writing them or a decoded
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

// A picture as read, every format widened to 16 bits a channel so that nothing of a deep input
// is lost before the writer rounds it: `rgb` is libqlm's QLM_RGB16 layout, rows of 6 x width
// bytes. Colors are never premultiplied by their alpha.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint16_t> rgb;  // top row first; red, green, blue, each 0 to 65535
  // One sample a pixel, 0 transparent to 65535 opaque; empty when the picture has no alpha
  // channel or every pixel is opaque, so an empty `alpha` means opaque throughout.
  std::vector<uint16_t> alpha;
  // The format the picture was read as: "PNG", "JPEG", "WebP", "TIFF", "GIF", "BMP", "PNM",
  // "PAM" or "QLM" (on Windows, also what else the system's codecs read, e.g. "HEIF").
  const char* format = nullptr;
};

// Reads a picture of any format named above, recognised by its first bytes (never by its name);
// a QLM file, which has no signature, by its exact size alone. A file of several pictures (an
// animation, a multi-page TIFF) gives its first, as a viewer first shows it. Transparency is
// kept in `alpha`, for Flatten. On failure returns false with a reason in `*why` that names the
// format and what was wrong, for the user, and leaves `*picture` empty. Pictures of more than
// 32,768 pixels a side or 2^26 pixels in all are refused from their header.
bool ReadPicture(const unsigned char* bytes, size_t size, Picture* picture, std::string* why);

// The name of the picture format whose signature the first `size` bytes show: the names of
// Picture::format but "QLM" (which has no signature), and formats not read here such as "PSD",
// "HEIF" or "JPEG XL"; nullptr for bytes of no format known here. Whether this build reads it is
// another matter (FormatReadable).
const char* PictureFormatOf(const unsigned char* bytes, size_t size);

// "a" or "an", as `word` (a format's name) is said: "a PNG", "an OpenEXR".
std::string Article(const char* word);

// Whether this build reads pictures of `format` (a name PictureFormatOf gives, or "QLM"); if
// not, `*why` says so in words for the user.
bool FormatReadable(const char* format, std::string* why);

// Composites every pixel onto the color `red`, `green`, `blue` (each 0 to 65535): each channel
// becomes (color x alpha + background x (65535 - alpha)) / 65535, rounded, and `alpha` is
// emptied. Returns whether any pixel was less than opaque, so the caller can say so.
bool Flatten(uint16_t red, uint16_t green, uint16_t blue, Picture* picture);

// Whether the first `size` bytes of a picture file may start one ReadPicture reads, so a long
// stream of something else is refused before the rest is read; `ended` says they are all of
// it, and ReadPicture then judges them whole. False with ReadPicture's own reason.
bool MayBePicture(const unsigned char* bytes, size_t size, bool ended, std::string* why);

// Scales `picture` down with an area-averaging filter so that neither side exceeds `maxSide`,
// keeping the aspect ratio; a picture that fits is left as it is. With alpha, each output pixel's
// alpha is the mean of the alphas under it and its color the mean of their colors weighted by
// alpha, so transparent pixels lend it no color; `alpha` stays empty when it was.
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

// An 8-bit PNG file of `picture`: RGBA when it has alpha, RGB otherwise, each sample cut to 8
// bits with rounding. Fails, saying why, for a picture of no pixels (which PNG cannot hold) or
// where this build has no PNG codec.
bool EncodePicturePng(const Picture& picture, std::vector<unsigned char>* file, std::string* why);

// The picture's size a plug-in's blocks give. Fails, saying why, when they do not describe a
// 24-bit bottom-up bitmap whose pixel block holds exactly its rows.
struct BitmapSize {
  uint32_t width = 0;
  uint32_t height = 0;
};
bool CheckBitmap(const DecodedBitmap& bitmap, BitmapSize* size, std::string* why);

// The bytes of a file holding `bitmap` in `format`, and the picture's size. Fails, saying why,
// when CheckBitmap does, when the format is not available in this build, or cannot hold the
// picture (PNG of no pixels). A PNG's rows are left unfiltered, which suits the 32 levels a
// channel of a decoded QLM image.
bool EncodeBitmap(const DecodedBitmap& bitmap, ImageFormat format, std::vector<unsigned char>* file,
                  BitmapSize* size, std::string* why);

#endif  // SPIQLM_IMAGEIO_IMAGEIO_H
