// SSSE3 kernel: 16 pixels a step. Compiled with -mssse3 and nothing else is.
//
// Each channel is widened straight from the stored words by multiplications (see
// convert_row_layout.h): the first channel and green side by side in 16-bit lanes, the third
// channel in a vector of its own. For 3-byte layouts the third channels of both halves are
// interleaved in one vector and byte shuffles lay the 48 output bytes out as three whole
// vectors; for 4-byte layouts the third channel takes the alpha byte beside it and the two are
// interleaved with the pairs.
#include <tmmintrin.h>

#include "lib/convert_row.h"
#include "lib/convert_row_layout.h"

namespace qlm {

namespace {

__m128i BlueLow(__m128i w) {
  return _mm_mulhi_epu16(_mm_and_si128(w, _mm_set1_epi16(kBlueField)), _mm_set1_epi16(kBlueScale));
}

__m128i GreenHigh(__m128i w) {
  return _mm_and_si128(
      _mm_mullo_epi16(_mm_and_si128(w, _mm_set1_epi16(kGreenField)), _mm_set1_epi16(kGreenScale)),
      _mm_set1_epi16(kHighByte));
}

__m128i RedLow(__m128i w) {
  return _mm_or_si128(
      _mm_mullo_epi16(_mm_and_si128(w, _mm_set1_epi16(kRedLowField)), _mm_set1_epi16(kRedScale)),
      _mm_and_si128(_mm_srli_epi16(w, 11), _mm_set1_epi16(kRedTopInLow)));
}

__m128i RedHigh(__m128i w) {
  return _mm_or_si128(_mm_mullo_epi16(_mm_and_si128(w, _mm_set1_epi16(kRedLowField)),
                                      _mm_set1_epi16(kRedScale << 8)),
                      _mm_and_si128(_mm_srli_epi16(w, 3), _mm_set1_epi16(kRedTopInHigh)));
}

// The first channel widened in the low byte of each lane, green in the high byte.
template <RowLayout L>
__m128i Pair(__m128i w) {
  return _mm_or_si128(RedFirst(L) ? RedLow(w) : BlueLow(w), GreenHigh(w));
}

// The third channel widened, in the low byte of each lane for `low` and in the high byte for
// `high`.
template <RowLayout L>
__m128i Thirds(__m128i low, __m128i high) {
  if constexpr (RedFirst(L)) return _mm_or_si128(BlueLow(low), _mm_slli_epi16(BlueLow(high), 8));
  return _mm_or_si128(RedLow(low), RedHigh(high));
}

// The third channel in the low byte of each lane and the alpha byte, 255, in the high byte.
template <RowLayout L>
__m128i ThirdAndAlpha(__m128i w) {
  return _mm_or_si128(RedFirst(L) ? BlueLow(w) : RedLow(w), _mm_set1_epi16(kHighByte));
}

__m128i Shuffle(const signed char* indexes) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(indexes));
}

}  // namespace

template <RowLayout L>
void ConvertRowSsse3(const unsigned char* source, int32_t width, unsigned char* destination) {
  const __m128i first = Shuffle(kPlaceFirst), firstThird = Shuffle(kPlaceFirstThird);
  const __m128i middle = Shuffle(kPlaceMiddle), middleThird = Shuffle(kPlaceMiddleThird);
  const __m128i last = Shuffle(kPlaceLast), lastThird = Shuffle(kPlaceLastThird);
  int32_t k = 0;
  for (; k + 16 <= width; k += 16) {
    const __m128i* in = reinterpret_cast<const __m128i*>(source + 2 * k);
    __m128i wordsA = _mm_loadu_si128(in);
    __m128i wordsB = _mm_loadu_si128(in + 1);
    __m128i pairA = Pair<L>(wordsA);
    __m128i pairB = Pair<L>(wordsB);
    __m128i* out = reinterpret_cast<__m128i*>(destination + PixelBytes(L) * k);
    if constexpr (PixelBytes(L) == 4) {
      __m128i thirdA = ThirdAndAlpha<L>(wordsA);
      __m128i thirdB = ThirdAndAlpha<L>(wordsB);
      _mm_storeu_si128(out, _mm_unpacklo_epi16(pairA, thirdA));
      _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(pairA, thirdA));
      _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(pairB, thirdB));
      _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(pairB, thirdB));
    } else {
      __m128i thirds = Thirds<L>(wordsA, wordsB);
      __m128i joined = _mm_alignr_epi8(pairB, pairA, kMiddleJoin);
      _mm_storeu_si128(
          out, _mm_or_si128(_mm_shuffle_epi8(pairA, first), _mm_shuffle_epi8(thirds, firstThird)));
      _mm_storeu_si128(out + 1, _mm_or_si128(_mm_shuffle_epi8(joined, middle),
                                             _mm_shuffle_epi8(thirds, middleThird)));
      _mm_storeu_si128(out + 2, _mm_or_si128(_mm_shuffle_epi8(pairB, last),
                                             _mm_shuffle_epi8(thirds, lastThird)));
    }
  }
  ConvertRowScalar<L>(source + 2 * k, width - k, destination + PixelBytes(L) * k);
}

template void ConvertRowSsse3<kRowRgb>(const unsigned char*, int32_t, unsigned char*);
template void ConvertRowSsse3<kRowBgr>(const unsigned char*, int32_t, unsigned char*);
template void ConvertRowSsse3<kRowRgba>(const unsigned char*, int32_t, unsigned char*);
template void ConvertRowSsse3<kRowBgra>(const unsigned char*, int32_t, unsigned char*);

}  // namespace qlm
