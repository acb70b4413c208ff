// AVX2 kernel: 32 pixels a step. Compiled with -mavx2 and nothing else is.
//
// The SSSE3 kernel's steps on two groups of 16 pixels at once, one group in each 128-bit lane
// (AVX2 shuffles stay within their lane). For 3-byte layouts the lanes are filled and emptied by
// 128-bit loads and stores rather than lane moves, which would compete with the shuffles for
// one execution port; 4-byte layouts have no shuffles, and one lane move a step lets them store
// whole 32-byte vectors.
//
// The loop keeps every value in a register or reads it as an instruction's memory operand, and
// never spills a ymm register: on 64-bit Windows, where unwind data rules out realigning the
// frame, a spill slot is aligned to 16 bytes only. Hence the high third channels reuse the low
// ones' constants, and the shuffles are whole 32-byte constants the compiler can read from
// memory when registers run short, rather than broadcasts it would have to keep.
#include <immintrin.h>

#include "lib/convert_row.h"
#include "lib/convert_row_layout.h"

namespace qlm {

namespace {

__m256i BlueLow(__m256i w) {
  return _mm256_mulhi_epu16(_mm256_and_si256(w, _mm256_set1_epi16(kBlueField)),
                            _mm256_set1_epi16(kBlueScale));
}

__m256i RedLow(__m256i w) {
  return _mm256_or_si256(
      _mm256_mullo_epi16(_mm256_and_si256(w, _mm256_set1_epi16(kRedLowField)),
                         _mm256_set1_epi16(kRedScale)),
      _mm256_and_si256(_mm256_srli_epi16(w, 11), _mm256_set1_epi16(kRedTopInLow)));
}

// As in the SSSE3 kernel: the first channel widened in the low byte of each lane, green in the
// high byte.
template <RowLayout L>
__m256i Pair(__m256i w) {
  __m256i green = _mm256_mullo_epi16(_mm256_and_si256(w, _mm256_set1_epi16(kGreenField)),
                                     _mm256_set1_epi16(kGreenScale));
  return _mm256_or_si256(RedFirst(L) ? RedLow(w) : BlueLow(w),
                         _mm256_and_si256(green, _mm256_set1_epi16(kHighByte)));
}

// The third channel widened, in the low byte of each lane for `low` and in the high byte for
// `high`.
template <RowLayout L>
__m256i Thirds(__m256i low, __m256i high) {
  if constexpr (RedFirst(L)) {
    return _mm256_or_si256(BlueLow(low), _mm256_slli_epi16(BlueLow(high), 8));
  }
  return _mm256_or_si256(RedLow(low), _mm256_slli_epi16(RedLow(high), 8));
}

// The third channel in the low byte of each lane and the alpha byte, 255, in the high byte.
template <RowLayout L>
__m256i ThirdAndAlpha(__m256i w) {
  return _mm256_or_si256(RedFirst(L) ? BlueLow(w) : RedLow(w), _mm256_set1_epi16(kHighByte));
}

// The same 16 shuffle indexes in both lanes.
struct LaneShuffle {
  signed char bytes[32];
};

constexpr LaneShuffle BothLanes(const signed char (&indexes)[16]) {
  LaneShuffle shuffle{};
  for (int i = 0; i < 32; ++i) shuffle.bytes[i] = indexes[i % 16];
  return shuffle;
}

constexpr LaneShuffle kFirst = BothLanes(kPlaceFirst), kFirstThird = BothLanes(kPlaceFirstThird);
constexpr LaneShuffle kMiddle = BothLanes(kPlaceMiddle),
                      kMiddleThird = BothLanes(kPlaceMiddleThird);
constexpr LaneShuffle kLast = BothLanes(kPlaceLast), kLastThird = BothLanes(kPlaceLastThird);

__m256i Shuffle(const LaneShuffle& shuffle) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shuffle.bytes));
}

__m256i LoadLanes(const __m128i* low, const __m128i* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(low)),
                                 _mm_loadu_si128(high), 1);
}

// Pixels 0-15 of a 4-byte layout as 64 bytes. Their words' quarters are first put in the order
// 0, 2, 1, 3, so that the in-lane interleaves give pixels 0-7 and then 8-15 whole, each stored
// by one 32-byte store.
template <RowLayout L>
void StoreWithAlpha(__m256i words, unsigned char* out) {
  words = _mm256_permute4x64_epi64(words, 0xD8);
  __m256i pair = Pair<L>(words);
  __m256i third = ThirdAndAlpha<L>(words);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_unpacklo_epi16(pair, third));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_unpackhi_epi16(pair, third));
}

}  // namespace

template <RowLayout L>
void ConvertRowAvx2(const unsigned char* source, int32_t width, unsigned char* destination) {
  int32_t k = 0;
  if constexpr (PixelBytes(L) == 4) {
    for (; k + 32 <= width; k += 32) {
      const __m256i* in = reinterpret_cast<const __m256i*>(source + 2 * k);
      StoreWithAlpha<L>(_mm256_loadu_si256(in), destination + 4 * k);
      StoreWithAlpha<L>(_mm256_loadu_si256(in + 1), destination + 4 * k + 64);
    }
  } else {
    const __m256i first = Shuffle(kFirst), firstThird = Shuffle(kFirstThird);
    const __m256i middle = Shuffle(kMiddle), middleThird = Shuffle(kMiddleThird);
    const __m256i last = Shuffle(kLast), lastThird = Shuffle(kLastThird);
    for (; k + 32 <= width; k += 32) {
      // Lane 0 carries pixels 0-15, lane 1 pixels 16-31: the A vector their first eight each.
      const __m128i* in = reinterpret_cast<const __m128i*>(source + 2 * k);
      __m256i wordsA = LoadLanes(in, in + 2);
      __m256i wordsB = LoadLanes(in + 1, in + 3);
      __m256i pairA = Pair<L>(wordsA);
      __m256i pairB = Pair<L>(wordsB);
      __m256i thirds = Thirds<L>(wordsA, wordsB);
      __m256i joined = _mm256_alignr_epi8(pairB, pairA, kMiddleJoin);
      __m256i out0 = _mm256_or_si256(_mm256_shuffle_epi8(pairA, first),
                                     _mm256_shuffle_epi8(thirds, firstThird));
      __m256i out1 = _mm256_or_si256(_mm256_shuffle_epi8(joined, middle),
                                     _mm256_shuffle_epi8(thirds, middleThird));
      __m256i out2 =
          _mm256_or_si256(_mm256_shuffle_epi8(pairB, last), _mm256_shuffle_epi8(thirds, lastThird));
      // Lane 0 of out0..out2 is bytes 0-47 of the step's 96, lane 1 bytes 48-95.
      __m128i* out = reinterpret_cast<__m128i*>(destination + 3 * k);
      _mm_storeu_si128(out, _mm256_castsi256_si128(out0));
      _mm_storeu_si128(out + 1, _mm256_castsi256_si128(out1));
      _mm_storeu_si128(out + 2, _mm256_castsi256_si128(out2));
      _mm_storeu_si128(out + 3, _mm256_extracti128_si256(out0, 1));
      _mm_storeu_si128(out + 4, _mm256_extracti128_si256(out1, 1));
      _mm_storeu_si128(out + 5, _mm256_extracti128_si256(out2, 1));
    }
  }
  ConvertRowSsse3<L>(source + 2 * k, width - k, destination + PixelBytes(L) * k);
}

template void ConvertRowAvx2<kRowRgb>(const unsigned char*, int32_t, unsigned char*);
template void ConvertRowAvx2<kRowBgr>(const unsigned char*, int32_t, unsigned char*);
template void ConvertRowAvx2<kRowRgba>(const unsigned char*, int32_t, unsigned char*);
template void ConvertRowAvx2<kRowBgra>(const unsigned char*, int32_t, unsigned char*);

}  // namespace qlm
