// The reference kernel: one pixel at a time, shifts and masks only.
#include "lib/convert_row.h"
#include "lib/pixel_word.h"

namespace qlm {

template <RowLayout L>
void ConvertRowScalar(const unsigned char* source, int32_t width, unsigned char* destination) {
  constexpr int kBytes = PixelBytes(L);
  // A width of zero or below writes nothing, so the SSE2 and SSSE3 kernels can hand their leftover
  // pixels, possibly none, to this loop.
  for (int32_t k = 0; k < width; ++k) {
    // The first byte is the word's high byte: green is bits 11-15, red 6-10, blue 1-5, and bit 0
    // is not read. For example, bytes F8 00 give word 0xF800, which is green 31, red 0 and blue 0.
    const uint32_t word = static_cast<uint32_t>(source[2 * k] << 8 | source[2 * k + 1]);
    const uint8_t blue = Expand5((word >> 1) & 31);
    const uint8_t green = Expand5((word >> 11) & 31);
    const uint8_t red = Expand5((word >> 6) & 31);
    unsigned char* out = destination + kBytes * k;
    // Only the first and third bytes swap between layouts.
    out[0] = RedFirst(L) ? red : blue;
    out[1] = green;
    out[2] = RedFirst(L) ? blue : red;
    if constexpr (kBytes == 4) out[3] = 255;
  }
}

// Other files see only the declaration, so each of the four layouts is instantiated here.
template void ConvertRowScalar<kRowRgb>(const unsigned char*, int32_t, unsigned char*);
template void ConvertRowScalar<kRowBgr>(const unsigned char*, int32_t, unsigned char*);
template void ConvertRowScalar<kRowRgba>(const unsigned char*, int32_t, unsigned char*);
template void ConvertRowScalar<kRowBgra>(const unsigned char*, int32_t, unsigned char*);

}  // namespace qlm
