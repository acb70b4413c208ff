// A pixel in one of libqlm's layouts, as the format describes it, computed here on its own and
// never by the library: green in bits 15-11 of the word, red in 10-6, blue in 5-1, each widened
// by repeating its top three bits. For the tests and the fuzz target.
#ifndef SPIQLM_TESTS_LIB_EXPECTED_PIXEL_H
#define SPIQLM_TESTS_LIB_EXPECTED_PIXEL_H

#include <stdint.h>

#include <vector>

#include "qlm.h"

namespace fixture {

// Empty for a layout rows are not decoded to.
inline std::vector<uint8_t> ExpectedPixel(uint32_t word, int layout) {
  auto shown = [](uint32_t c) { return uint8_t(c << 3 | c >> 2); };
  const uint8_t red = shown(word >> 6 & 31), green = shown(word >> 11 & 31),
                blue = shown(word >> 1 & 31);
  switch (layout) {
    case QLM_RGB8:
      return {red, green, blue};
    case QLM_BGR8:
      return {blue, green, red};
    case QLM_RGBA8:
      return {red, green, blue, 255};
    case QLM_BGRA8:
      return {blue, green, red, 255};
    default:
      return {};
  }
}

}  // namespace fixture

#endif  // SPIQLM_TESTS_LIB_EXPECTED_PIXEL_H
