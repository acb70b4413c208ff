// The WIC codec's decisions (desktop/wic/wic_core.h), natively: which streams are QLM files,
// which CopyPixels requests pass and what they write, and the thumbnail. The input is a
// stream's bytes, then twelve control bytes at its end:
//
//   x, y, width, height   the rectangle, signed 16-bit each; x of -32768 asks for the whole
//   stride                its distance from the rectangle's row bytes (signed)
//   buffer                its distance from the bytes the request needs (signed)
//   cx                    the thumbnail's side, 16-bit
//
// The verdict is checked against a reading of the rules written here again, the pixels against
// qlm_decode of the whole picture, and every write against a buffer of exactly the size given
// (ASan) and markers between rows. A broken invariant aborts.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "desktop/wic/wic_core.h"
#include "qlm.h"

namespace {

using qlmwic::CopyCheck;
using qlmwic::Rect;

constexpr size_t kControlBytes = 12;
constexpr uint8_t kMarker = 0xA5;

void Require(bool condition, const char* what) {
  if (condition) return;
  fprintf(stderr, "broken invariant: %s\n", what);
  abort();
}

int32_t Signed16(const uint8_t* p) {
  return int16_t(uint16_t(p[0] << 8 | p[1]));
}

// The rules again, in plain 64-bit arithmetic.
CopyCheck ExpectedVerdict(const qlm_info& info, const Rect* rect, uint64_t stride,
                          uint64_t buffer_size) {
  Rect r = {0, 0, int32_t(info.width), int32_t(info.height)};
  if (rect != nullptr) {
    r = *rect;
    if (r.x < 0 || r.y < 0 || r.width < 0 || r.height < 0) return CopyCheck::kBadRect;
    if (int64_t(r.x) + r.width > int64_t(info.width)) return CopyCheck::kBadRect;
    if (int64_t(r.y) + r.height > int64_t(info.height)) return CopyCheck::kBadRect;
  }
  const uint64_t row = 3 * uint64_t(r.width);
  if (stride < row) return CopyCheck::kBadStride;
  if (r.width == 0 || r.height == 0) return CopyCheck::kOk;
  if (buffer_size < stride * uint64_t(r.height - 1) + row) return CopyCheck::kShortBuffer;
  return CopyCheck::kOk;
}

void CheckCopy(const uint8_t* file, const qlm_info& info, const uint8_t* control) {
  const int32_t x = Signed16(control);
  Rect rect = {x, Signed16(control + 2), Signed16(control + 4), Signed16(control + 6)};
  const Rect* asked = x == -32768 ? nullptr : &rect;
  const Rect whole = {0, 0, int32_t(info.width), int32_t(info.height)};
  const Rect& meant = asked != nullptr ? rect : whole;
  const int64_t row = meant.width > 0 ? 3 * int64_t(meant.width) : 0;
  const int64_t stride64 = row + int8_t(control[8]);
  const uint32_t stride = stride64 < 0 ? 0 : uint32_t(stride64);
  const int64_t need = meant.height > 0 ? int64_t(stride) * (meant.height - 1) + row : 0;
  const int64_t size64 = need + int8_t(control[9]);
  const uint32_t buffer_size = size64 < 0 ? 0 : uint32_t(size64 > 0xFFFFFFF ? 0xFFFFFFF : size64);
  const CopyCheck expected = ExpectedVerdict(info, asked, stride, buffer_size);
  // A refused request must write nothing, so it gets a byte for all it claims; an accepted one
  // a buffer of exactly the bytes claimed, so any write past them shows under ASan.
  std::vector<uint8_t> buffer(expected == CopyCheck::kOk && buffer_size > 0 ? buffer_size : 1,
                              kMarker);
  Rect resolved = {0, 0, 0, 0};
  const CopyCheck verdict =
      qlmwic::CheckCopy(info, asked, stride, buffer_size, buffer.data(), &resolved);
  Require(verdict == expected, "the copy's verdict");
  Require(qlmwic::CheckCopy(info, asked, stride, buffer_size, nullptr, &resolved) ==
              (verdict == CopyCheck::kOk && row > 0 && meant.height > 0 ? CopyCheck::kNullBuffer
                                                                        : verdict),
          "a null buffer refused only where pixels would be written");
  if (verdict != CopyCheck::kOk) return;
  uint8_t* out = buffer_size > 0 ? buffer.data() : nullptr;
  if (out == nullptr) {
    Require(row == 0 || meant.height == 0, "pixels asked of an empty buffer");
    return;
  }
  qlmwic::CopyRect(file, info, resolved, stride, out);
  std::vector<uint8_t> picture(size_t(info.width) * info.height * 3 + 1);
  Require(qlm_decode(file, qlm_file_size(&info), QLM_BGR8, picture.data(),
                     ptrdiff_t(info.width) * 3) == QLM_OK,
          "the accepted file decodes");
  for (int32_t r = 0; r < resolved.height; ++r) {
    const uint8_t* line = out + size_t(stride) * uint32_t(r);
    const uint8_t* source =
        picture.data() + (size_t(resolved.y + r) * info.width + uint32_t(resolved.x)) * 3;
    Require(memcmp(line, source, size_t(row)) == 0, "the rectangle's pixels");
    for (uint32_t g = uint32_t(row); g < stride && size_t(stride) * uint32_t(r) + g < buffer_size;
         ++g) {
      Require(line[g] == kMarker, "nothing written between rows");
    }
  }
}

void CheckThumbnail(const uint8_t* file, const qlm_info& info, const uint8_t* control) {
  if (info.width == 0 || info.height == 0) return;
  const uint32_t cx = 1 + (uint32_t(control[10] << 8 | control[11]) % 600);
  uint32_t w = 0, h = 0;
  qlmwic::ThumbnailSize(info, cx, &w, &h);
  Require(w >= 1 && h >= 1 && w <= cx && h <= cx, "the thumbnail fits");
  if (info.width <= cx && info.height <= cx) {
    Require(w == info.width && h == info.height, "a picture that fits is kept as it is");
  } else {
    Require((info.width >= info.height ? w : h) == cx, "the longer side becomes cx");
  }
  std::vector<uint8_t> out(size_t(w) * h * 4);
  qlmwic::ScaleAreaAverage(file, info, w, h, out.data(), size_t(w) * 4);
  std::vector<uint8_t> picture(size_t(info.width) * info.height * 3);
  qlm_decode(file, qlm_file_size(&info), QLM_BGR8, picture.data(), ptrdiff_t(info.width) * 3);
  uint8_t low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
  for (size_t i = 0; i < picture.size(); ++i) {
    if (picture[i] < low[i % 3]) low[i % 3] = picture[i];
    if (picture[i] > high[i % 3]) high[i % 3] = picture[i];
  }
  for (size_t i = 0; i < out.size(); ++i) {
    if (i % 4 == 3) {
      Require(out[i] == 255, "opaque");
    } else {
      Require(out[i] >= low[i % 4] && out[i] <= high[i % 4], "a mean within the source's range");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t control[kControlBytes] = {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 96};
  if (size >= kControlBytes) {
    size -= kControlBytes;
    memcpy(control, data + size, kControlBytes);
  }
  qlm_info info = {0, 0};
  const bool accepted = qlmwic::ProbeQlm(data, size, size, &info);
  qlm_info header;
  const bool fits = size >= 4 && qlm_read_header(data, size, &header) == QLM_OK;
  Require(accepted == (fits && size == 4 + 2 * size_t(header.width) * header.height),
          "a stream is ours exactly when its header fits and its size is the picture's");
  if (!accepted) return 0;
  CheckCopy(data, info, control);
  CheckThumbnail(data, info, control);
  return 0;
}
