// libqlm's writing side: pixels of any layout to the nearest QLM codes, plain or dithered.
//
// A viewer shows a 5-bit code c as (c << 3) | (c >> 2) at 8 bits, so the code written for a
// channel is the one whose shown value lies nearest the input, not merely the input's top 5
// bits: 8-bit 7 becomes code 1 (shown as 8), not 0. Channels are compared at 16 bits, an 8-bit
// one v as v x 257, the shown values likewise.
#include <stdlib.h>
#include <string.h>

#include "lib/pixel_word.h"
#include "lib/rows.h"
#include "qlm.h"

namespace {

// A code's value as the viewer shows it, at 16 bits.
int32_t Widened(uint32_t code) {
  return int32_t(qlm::Expand5(code) * 257u);
}

// The 5-bit code nearest `value` (0 to 65535); halfway goes up. Nearest is the input's top 5
// bits or one of their neighbours, since widening moves a code by less than one step.
uint32_t NearestCode(int32_t value) {
  uint32_t code = uint32_t(value) >> 11;
  if (code < 31 && 2 * value >= Widened(code) + Widened(code + 1)) ++code;
  if (code > 0 && 2 * value < Widened(code - 1) + Widened(code)) --code;
  return code;
}

// Sixteenths of a rounding error, rounded to whole units, half away from zero.
int32_t Sixteenths(int32_t error) {
  return error >= 0 ? (error + 8) / 16 : -((8 - error) / 16);
}

// Pixel x's red, green and blue at 16 bits.
void ReadPixel(const unsigned char* row, uint32_t x, qlm_layout layout, int32_t rgb[3]) {
  if (layout == QLM_RGB16) {
    uint16_t channels[3];
    memcpy(channels, row + 6 * size_t(x), sizeof channels);  // no alignment asked of the caller
    for (int c = 0; c < 3; ++c) rgb[c] = channels[c];
    return;
  }
  const size_t bytes = layout == QLM_RGB8 || layout == QLM_BGR8 ? 3 : 4;
  const unsigned char* pixel = row + bytes * x;
  const bool blueFirst = layout == QLM_BGR8 || layout == QLM_BGRA8;
  rgb[0] = pixel[blueFirst ? 2 : 0] * 257;
  rgb[1] = pixel[1] * 257;
  rgb[2] = pixel[blueFirst ? 0 : 2] * 257;
}

// Error terms of Floyd-Steinberg dithering, in sixteenths: 7/16 of each sample's error goes
// right, 3/16, 5/16 and 1/16 to the row below (left, under, right). One column of slack on each
// side of both rows.
struct Diffusion {
  int32_t* rows;  // both rows' block, null when not dithering
  int32_t* here;
  int32_t* below;
  size_t count;  // entries in each row
};

bool StartDiffusion(uint32_t width, Diffusion* diffusion) {
  diffusion->count = (size_t(width) + 2) * 3;
  const size_t rowBytes = diffusion->count * sizeof(int32_t);
  diffusion->rows = static_cast<int32_t*>(malloc(2 * rowBytes));
  if (diffusion->rows == nullptr) return false;
  // Zeroed row by row, which also keeps the compiler from turning malloc and memset into one
  // calloc: the tests count and fail this code's malloc calls, not calloc's.
  diffusion->here = diffusion->rows;
  diffusion->below = diffusion->rows + diffusion->count;
  memset(diffusion->here, 0, rowBytes);
  memset(diffusion->below, 0, rowBytes);
  return true;
}

void NextRow(Diffusion* diffusion) {
  int32_t* done = diffusion->here;
  diffusion->here = diffusion->below;
  diffusion->below = done;
  memset(done, 0, diffusion->count * sizeof(int32_t));
}

// The code for one channel at column `at` of the error rows, spreading its error when dithering.
uint32_t Quantize(int32_t value, size_t at, Diffusion* diffusion) {
  if (diffusion->here != nullptr) value += Sixteenths(diffusion->here[at]);
  value = value < 0 ? 0 : value > 65535 ? 65535 : value;
  const uint32_t code = NearestCode(value);
  if (diffusion->here != nullptr) {
    const int32_t error = value - Widened(code);
    diffusion->here[at + 3] += 7 * error;
    diffusion->below[at - 3] += 3 * error;
    diffusion->below[at] += 5 * error;
    diffusion->below[at + 3] += error;
  }
  return code;
}

}  // namespace

extern "C" int qlm_encode(const void* pixels, uint32_t width, uint32_t height, ptrdiff_t stride,
                          qlm_layout layout, unsigned flags, void* file, size_t size) {
  const size_t pixelBytes = qlm_bytes_per_pixel(layout);
  if (file == nullptr || pixelBytes == 0 || (flags & ~QLM_ENCODE_DITHER) != 0) {
    return QLM_ERR_ARGUMENT;
  }
  if (width > QLM_MAX_SIDE || height > QLM_MAX_SIDE) return QLM_ERR_TOO_LARGE;
  if (qlm::StrideReach(stride) < width * pixelBytes) return QLM_ERR_ARGUMENT;
  const bool empty = width == 0 || height == 0;
  if (pixels == nullptr && !empty) return QLM_ERR_ARGUMENT;
  const qlm_info info = {width, height};
  if (size < qlm_file_size(&info)) return QLM_ERR_BUFFER;
  Diffusion diffusion = {nullptr, nullptr, nullptr, 0};
  if ((flags & QLM_ENCODE_DITHER) != 0 && !empty && !StartDiffusion(width, &diffusion)) {
    return QLM_ERR_NOMEM;
  }
  unsigned char* out = static_cast<unsigned char*>(file);
  *out++ = static_cast<unsigned char>(width >> 8);
  *out++ = static_cast<unsigned char>(width);
  *out++ = static_cast<unsigned char>(height >> 8);
  *out++ = static_cast<unsigned char>(height);
  for (uint32_t y = 0; y < height && !empty; ++y) {
    const unsigned char* row = qlm::RowAt(pixels, y, stride);
    for (uint32_t x = 0; x < width; ++x) {
      int32_t rgb[3];
      ReadPixel(row, x, layout, rgb);
      const size_t at = (size_t(x) + 1) * 3;
      const uint32_t red = Quantize(rgb[0], at, &diffusion);
      const uint32_t green = Quantize(rgb[1], at + 1, &diffusion);
      const uint32_t blue = Quantize(rgb[2], at + 2, &diffusion);
      const uint32_t word = green << 11 | red << 6 | blue << 1;
      *out++ = static_cast<unsigned char>(word >> 8);
      *out++ = static_cast<unsigned char>(word);
    }
    if (diffusion.here != nullptr) NextRow(&diffusion);
  }
  free(diffusion.rows);
  return QLM_OK;
}
