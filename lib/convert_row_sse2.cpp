// SSE2 kernel: 8 pixels a step. Compiled with -msse2 and nothing else is.
//
// Without byte shuffles the bytes of each pixel are built as 32-bit values, first channel,
// green, third channel, then 0 or the alpha byte; 4-byte layouts store them as they are, 3-byte
// ones close them up with shifts and masks, three bytes a pixel.
#include <emmintrin.h>

#include "lib/convert_row.h"

namespace qlm {

namespace {

// One pixel word per 16-bit lane (already in host order) to its expanded channels: the first
// channel in the low byte and green in the high byte of `pair`, the third channel in the low
// byte of `third`.
template <RowLayout L>
void Expand(__m128i v, __m128i* pair, __m128i* third) {
  const __m128i lowFive = _mm_set1_epi16(0x00F8);
  const __m128i lowThree = _mm_set1_epi16(0x0007);
  __m128i blue = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, 2), lowFive),
                              _mm_and_si128(_mm_srli_epi16(v, 3), lowThree));
  __m128i green = _mm_or_si128(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))),
                               _mm_and_si128(_mm_srli_epi16(v, 5), _mm_set1_epi16(0x0700)));
  __m128i red = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 3), lowFive),
                             _mm_and_si128(_mm_srli_epi16(v, 8), lowThree));
  *pair = _mm_or_si128(RedFirst(L) ? red : blue, green);
  *third = RedFirst(L) ? blue : red;
}

// Four 32-bit pixels to 12 contiguous bytes in the low bytes of the result.
__m128i CloseUp(__m128i pixels) {
  // Within each 64-bit half: the second pixel moves down one byte onto the first's zero.
  const __m128i first = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i second = _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000), 0x0000FFFF,
                                       static_cast<int>(0xFF000000));
  __m128i halves =
      _mm_or_si128(_mm_and_si128(pixels, first), _mm_and_si128(_mm_srli_epi64(pixels, 8), second));
  // Then the upper half's six bytes move down next to the lower half's.
  const __m128i lowSix = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
  return _mm_or_si128(_mm_and_si128(halves, lowSix),
                      _mm_andnot_si128(lowSix, _mm_srli_si128(halves, 2)));
}

}  // namespace

template <RowLayout L>
void ConvertRowSse2(const unsigned char* source, int32_t width, unsigned char* destination) {
  int32_t k = 0;
  for (; k + 8 <= width; k += 8) {
    __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * k));
    __m128i v = _mm_or_si128(_mm_slli_epi16(raw, 8), _mm_srli_epi16(raw, 8));
    __m128i pair, third;
    Expand<L>(v, &pair, &third);
    unsigned char* out = destination + PixelBytes(L) * k;
    if constexpr (PixelBytes(L) == 4) {
      third = _mm_or_si128(third, _mm_set1_epi16(static_cast<short>(0xFF00)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(pair, third));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(pair, third));
    } else {
      __m128i low = CloseUp(_mm_unpacklo_epi16(pair, third));
      __m128i high = CloseUp(_mm_unpackhi_epi16(pair, third));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                       _mm_or_si128(low, _mm_slli_si128(high, 12)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm_srli_si128(high, 4));
    }
  }
  ConvertRowScalar<L>(source + 2 * k, width - k, destination + PixelBytes(L) * k);
}

template void ConvertRowSse2<kRowRgb>(const unsigned char*, int32_t, unsigned char*);
template void ConvertRowSse2<kRowBgr>(const unsigned char*, int32_t, unsigned char*);
template void ConvertRowSse2<kRowRgba>(const unsigned char*, int32_t, unsigned char*);
template void ConvertRowSse2<kRowBgra>(const unsigned char*, int32_t, unsigned char*);

}  // namespace qlm
