// The decoded picture as the host takes it: a 24-bit bottom-up Windows DIB in two blocks. Its
// pixels are libqlm's QLM_BGR8 layout: three bytes a pixel, blue, green, red.
//
// Information block (44 bytes, little-endian): a BITMAPINFOHEADER (biSize 40, biWidth, biHeight
// positive for bottom-up rows, biPlanes 1, biBitCount 24, biCompression BI_RGB, biSizeImage =
// stride x height, the rest 0) and 4 zero bytes after it.
//
// Pixel block: height rows of `Stride(width)` bytes, the picture's top row last; the padding
// after 3 x width bytes stays zero.
#ifndef SPIQLM_PLUGIN_DIB_H
#define SPIQLM_PLUGIN_DIB_H

#include <stdint.h>

constexpr int32_t kBitmapInfoSize = 44;
constexpr int32_t kBitmapInfoHeaderSize = 40;
constexpr int32_t kBitmapBitsPerPixel = 24;

// Bytes per pixel-block row: 3 bytes per pixel rounded up to a multiple of 4.
inline int32_t Stride(int32_t width) {
  return (3 * width + 3) & ~3;
}

// Writes the non-zero fields into a zero-filled 44-byte block.
void FillBitmapInfo(unsigned char* info, int32_t width, int32_t height);

// Where picture row `row` (0 = top) starts inside the pixel block.
inline unsigned char* RowAddress(unsigned char* pixels, int32_t height, int32_t stride,
                                 int32_t row) {
  return pixels + static_cast<intptr_t>(height - 1 - row) * stride;
}

#endif  // SPIQLM_PLUGIN_DIB_H
