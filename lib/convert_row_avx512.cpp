// AVX-512 kernel: 32 pixels a step, including the last, partial one. Compiled with
// -mavx512f -mavx512bw -mavx512vbmi and nothing else is.
//
// The channels are widened as convert_row_layout.h says, into two 64-byte vectors: the pairs of
// the first channel and green, and the third channel (with the alpha byte beside it for 4-byte
// layouts). One two-source byte permutation per 64 output bytes then lays them out. Masked
// loads and stores take the row's end, and never touch memory outside it.
#include <immintrin.h>

#include "lib/convert_row.h"
#include "lib/convert_row_layout.h"

namespace qlm {

namespace {

struct Placement {
  unsigned char bytes[128];
};

// For each output byte of 32 pixels: its byte in the pairs (0-63) or, from 64 on, in the third
// channels (one a 16-bit lane, the channel in its low byte and alpha in its high byte).
constexpr Placement PlacementFor(int pixelBytes) {
  Placement placement{};
  for (int k = 0; k < 32; ++k) {
    unsigned char* out = placement.bytes + pixelBytes * k;
    out[0] = static_cast<unsigned char>(2 * k);
    out[1] = static_cast<unsigned char>(2 * k + 1);
    out[2] = static_cast<unsigned char>(64 + 2 * k);
    if (pixelBytes == 4) out[3] = static_cast<unsigned char>(64 + 2 * k + 1);
  }
  return placement;
}

alignas(64) constexpr Placement kPlacement3 = PlacementFor(3);
alignas(64) constexpr Placement kPlacement4 = PlacementFor(4);

// The low `count` bits of a store mask, all 64 of them for 64.
__mmask64 LowBits(int32_t count) {
  return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
}

__m512i BlueLow(__m512i w) {
  return _mm512_mulhi_epu16(_mm512_and_si512(w, _mm512_set1_epi16(kBlueField)),
                            _mm512_set1_epi16(kBlueScale));
}

__m512i RedLow(__m512i w) {
  return _mm512_or_si512(
      _mm512_mullo_epi16(_mm512_and_si512(w, _mm512_set1_epi16(kRedLowField)),
                         _mm512_set1_epi16(kRedScale)),
      _mm512_and_si512(_mm512_srli_epi16(w, 11), _mm512_set1_epi16(kRedTopInLow)));
}

// Converts `count` (1 to 32) pixels.
template <RowLayout L>
void ConvertStep(const unsigned char* source, int32_t count, unsigned char* destination,
                 __m512i firstPlacement, __m512i secondPlacement) {
  const __mmask32 words = count == 32 ? ~__mmask32{0} : (__mmask32{1} << count) - 1;
  __m512i w = _mm512_maskz_loadu_epi16(words, source);
  __m512i green = _mm512_mullo_epi16(_mm512_and_si512(w, _mm512_set1_epi16(kGreenField)),
                                     _mm512_set1_epi16(kGreenScale));
  __m512i pair = _mm512_or_si512(RedFirst(L) ? RedLow(w) : BlueLow(w),
                                 _mm512_and_si512(green, _mm512_set1_epi16(kHighByte)));
  __m512i third = RedFirst(L) ? BlueLow(w) : RedLow(w);
  if constexpr (PixelBytes(L) == 4) third = _mm512_or_si512(third, _mm512_set1_epi16(kHighByte));
  __m512i first = _mm512_permutex2var_epi8(pair, firstPlacement, third);
  __m512i second = _mm512_permutex2var_epi8(pair, secondPlacement, third);
  const int32_t bytes = PixelBytes(L) * count;
  if (bytes >= 64) {
    _mm512_storeu_si512(destination, first);
    _mm512_mask_storeu_epi8(destination + 64, LowBits(bytes - 64), second);
  } else {
    _mm512_mask_storeu_epi8(destination, LowBits(bytes), first);
  }
}

}  // namespace

template <RowLayout L>
void ConvertRowAvx512(const unsigned char* source, int32_t width, unsigned char* destination) {
  const unsigned char* placement = PixelBytes(L) == 4 ? kPlacement4.bytes : kPlacement3.bytes;
  const __m512i firstPlacement = _mm512_load_si512(placement);
  const __m512i secondPlacement = _mm512_load_si512(placement + 64);
  int32_t k = 0;
  for (; k + 32 <= width; k += 32) {
    ConvertStep<L>(source + 2 * k, 32, destination + PixelBytes(L) * k, firstPlacement,
                   secondPlacement);
  }
  if (k < width) {
    ConvertStep<L>(source + 2 * k, width - k, destination + PixelBytes(L) * k, firstPlacement,
                   secondPlacement);
  }
}

template void ConvertRowAvx512<kRowRgb>(const unsigned char*, int32_t, unsigned char*);
template void ConvertRowAvx512<kRowBgr>(const unsigned char*, int32_t, unsigned char*);
template void ConvertRowAvx512<kRowRgba>(const unsigned char*, int32_t, unsigned char*);
template void ConvertRowAvx512<kRowBgra>(const unsigned char*, int32_t, unsigned char*);

}  // namespace qlm
