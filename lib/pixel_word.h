// The QLM pixel word's 5-bit channels and how a viewer shows them at 8 bits, for the scalar
// kernel and the encoder; static, so a copy compiled for a wider instruction set can never be
// the one another file calls.
//
//   bit  15 14 13 12 11 | 10  9  8  7  6 |  5  4  3  2  1 |  0
//        green          | red            | blue           |  not part of the color
#ifndef SPIQLM_LIB_PIXEL_WORD_H
#define SPIQLM_LIB_PIXEL_WORD_H

#include <stdint.h>

namespace qlm {

// Widens a 5-bit channel to 8 bits by repeating its top three bits below it: 0 stays 0 and 31
// becomes 255.
static inline uint8_t Expand5(uint32_t channel) {
  return static_cast<uint8_t>((channel << 3) | (channel >> 2));
}

}  // namespace qlm

#endif  // SPIQLM_LIB_PIXEL_WORD_H
