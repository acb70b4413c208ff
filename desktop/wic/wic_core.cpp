#include "desktop/wic/wic_core.h"

namespace qlmwic {

namespace {

const uint8_t* RowWords(const uint8_t* file, const qlm_info& info, uint32_t y) {
  return file + QLM_HEADER_SIZE + size_t{2} * info.width * y;
}

// Length of the overlap of [a0, a1) and [b0, b1).
uint64_t Overlap(uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) {
  const uint64_t lo = a0 > b0 ? a0 : b0;
  const uint64_t hi = a1 < b1 ? a1 : b1;
  return hi > lo ? hi - lo : 0;
}

// The shorter side once the longer one becomes cx: rounded, and never 0, so a 1 x 300 picture
// still has a column.
uint32_t Shrink(uint32_t shorter, uint32_t longer, uint32_t cx) {
  const uint32_t scaled = uint32_t((uint64_t{shorter} * cx + longer / 2) / longer);
  return scaled == 0 ? 1 : scaled;
}

}  // namespace

bool ProbeQlm(const uint8_t* head, size_t head_size, uint64_t stream_size, qlm_info* info) {
  qlm_info read;
  if (qlm_read_header(head, head_size, &read) != QLM_OK) return false;
  if (qlm_check_size(&read, stream_size) != QLM_OK) return false;
  *info = read;
  return true;
}

CopyCheck CheckCopy(const qlm_info& info, const Rect* rect, uint32_t stride, uint32_t buffer_size,
                    const void* buffer, Rect* resolved) {
  Rect r = {0, 0, int32_t(info.width), int32_t(info.height)};
  if (rect != nullptr) {
    r = *rect;
    // In 64 bits, so x + width cannot wrap past the picture's edge.
    if (r.x < 0 || r.y < 0 || r.width < 0 || r.height < 0 ||
        int64_t{r.x} + r.width > int64_t{info.width} ||
        int64_t{r.y} + r.height > int64_t{info.height}) {
      return CopyCheck::kBadRect;
    }
  }
  const uint64_t row = uint64_t{kBytesPerPixel} * uint32_t(r.width);
  if (stride < row) return CopyCheck::kBadStride;
  if (r.width > 0 && r.height > 0) {
    const uint64_t need = uint64_t{stride} * uint32_t(r.height - 1) + row;
    if (buffer_size < need) return CopyCheck::kShortBuffer;
    if (buffer == nullptr) return CopyCheck::kNullBuffer;
  }
  *resolved = r;
  return CopyCheck::kOk;
}

void CopyRect(const uint8_t* file, const qlm_info& info, const Rect& rect, uint32_t stride,
              uint8_t* out) {
  if (rect.width <= 0) return;
  for (int32_t i = 0; i < rect.height; ++i) {
    const uint8_t* words =
        RowWords(file, info, uint32_t(rect.y + i)) + size_t{2} * uint32_t(rect.x);
    qlm_decode_row(words, uint32_t(rect.width), QLM_BGR8, out + size_t{stride} * uint32_t(i));
  }
}

void ThumbnailSize(const qlm_info& info, uint32_t cx, uint32_t* width, uint32_t* height) {
  uint32_t w = info.width;
  uint32_t h = info.height;
  if (w > cx || h > cx) {
    if (w >= h) {
      h = Shrink(h, w, cx);
      w = cx;
    } else {
      w = Shrink(w, h, cx);
      h = cx;
    }
  }
  *width = w;
  *height = h;
}

// Coordinates are in units of 1/width (across) and 1/height (down) of an output pixel: source
// pixel sx spans [sx x out_w, (sx + 1) x out_w) and output pixel ox [ox x src_w, (ox + 1) x
// src_w), so every overlap is a whole number and the mean is exact before its one rounding.
void ScaleAreaAverage(const uint8_t* file, const qlm_info& info, uint32_t width, uint32_t height,
                      uint8_t* out, size_t stride) {
  uint8_t row[QLM_MAX_SIDE * kBytesPerPixel];
  uint64_t sums[QLM_MAX_SIDE * kBytesPerPixel];
  const uint64_t area = uint64_t{info.width} * info.height;
  for (uint32_t oy = 0; oy < height; ++oy) {
    for (uint32_t i = 0; i < width * kBytesPerPixel; ++i) sums[i] = 0;
    const uint64_t y0 = uint64_t{oy} * info.height;
    const uint64_t y1 = y0 + info.height;
    for (uint32_t sy = uint32_t(y0 / height); sy < info.height && uint64_t{sy} * height < y1;
         ++sy) {
      const uint64_t wy = Overlap(y0, y1, uint64_t{sy} * height, uint64_t{sy + 1} * height);
      qlm_decode_row(RowWords(file, info, sy), info.width, QLM_BGR8, row);
      for (uint32_t ox = 0; ox < width; ++ox) {
        const uint64_t x0 = uint64_t{ox} * info.width;
        const uint64_t x1 = x0 + info.width;
        for (uint32_t sx = uint32_t(x0 / width); sx < info.width && uint64_t{sx} * width < x1;
             ++sx) {
          const uint64_t weight =
              wy * Overlap(x0, x1, uint64_t{sx} * width, uint64_t{sx + 1} * width);
          for (uint32_t c = 0; c < kBytesPerPixel; ++c) {
            sums[ox * kBytesPerPixel + c] += weight * row[sx * kBytesPerPixel + c];
          }
        }
      }
    }
    uint8_t* line = out + stride * oy;
    for (uint32_t ox = 0; ox < width; ++ox) {
      for (uint32_t c = 0; c < kBytesPerPixel; ++c) {
        line[ox * 4 + c] = uint8_t((sums[ox * kBytesPerPixel + c] + area / 2) / area);
      }
      line[ox * 4 + 3] = 255;
    }
  }
}

}  // namespace qlmwic
