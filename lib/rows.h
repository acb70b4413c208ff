// How the public calls walk a caller's rows: row y at y x stride bytes from the first, the
// stride either way, so a bottom-up buffer is a negative stride from its last row.
#ifndef SPIQLM_LIB_ROWS_H
#define SPIQLM_LIB_ROWS_H

#include <stddef.h>
#include <stdint.h>

namespace qlm {

// |stride|, also for the most negative value.
static inline size_t StrideReach(ptrdiff_t stride) {
  return stride < 0 ? size_t(-(stride + 1)) + 1 : size_t(stride);
}

// Row y of the rows starting at `first`.
static inline unsigned char* RowAt(void* first, uint32_t y, ptrdiff_t stride) {
  return static_cast<unsigned char*>(first) + ptrdiff_t(y) * stride;
}
static inline const unsigned char* RowAt(const void* first, uint32_t y, ptrdiff_t stride) {
  return static_cast<const unsigned char*>(first) + ptrdiff_t(y) * stride;
}

}  // namespace qlm

#endif  // SPIQLM_LIB_ROWS_H
