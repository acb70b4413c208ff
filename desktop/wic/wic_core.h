// QlmWic, the Windows Imaging Component codec for QLM pictures: its decisions without COM.
//
// Which streams are QLM files, which CopyPixels requests are valid and what they write, and
// the thumbnail's size and pixels are plain functions over byte buffers here, so the DLL's COM
// objects (wic_objects.h) only move bytes between streams and these, and the native fuzz target
// (fuzz/fuzz_wic.cpp) runs the very same code without Windows.
#ifndef QLMWIC_WIC_CORE_H
#define QLMWIC_WIC_CORE_H

#include <stddef.h>
#include <stdint.h>

#include "qlm.h"

namespace qlmwic {

// Bytes a pixel takes in the one format the decoder hands out, 24bpp BGR.
constexpr uint32_t kBytesPerPixel = 3;

// Whether a stream of `stream_size` bytes that starts with the `head_size` bytes at `head` is
// a QLM file: a header within the limits and exactly the size its picture needs. Nothing else
// identifies the format, so this is what keeps the codec off other formats' files. Fills
// `info` only when it says yes.
bool ProbeQlm(const uint8_t* head, size_t head_size, uint64_t stream_size, qlm_info* info);

// A rectangle as WIC passes it: signed, so a caller's negative values are seen and refused.
struct Rect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// The verdict on a CopyPixels request, checked in this order; the COM side turns each into
// the HRESULT WIC's own codecs give.
enum class CopyCheck {
  kOk,
  kBadRect,      // not wholly inside the picture, or a negative side: E_INVALIDARG
  kBadStride,    // a stride below one row of the rectangle: E_INVALIDARG
  kShortBuffer,  // fewer bytes than stride x (rows - 1) + one row: INSUFFICIENTBUFFER
  kNullBuffer    // no buffer for a rectangle with pixels: E_INVALIDARG
};

// Judges a request for `rect` (null: the whole picture) of `info`'s picture into a buffer of
// `buffer_size` bytes with rows `stride` apart, and on kOk gives the rectangle meant.
CopyCheck CheckCopy(const qlm_info& info, const Rect* rect, uint32_t stride, uint32_t buffer_size,
                    const void* buffer, Rect* resolved);

// Writes `rect` (already passed by CheckCopy) of the file at `file`, whose size ProbeQlm
// accepted, as BGR rows `stride` apart from `out`; only each row's own bytes are written.
void CopyRect(const uint8_t* file, const qlm_info& info, const Rect& rect, uint32_t stride,
              uint8_t* out);

// The thumbnail's size for a request of `cx`: the picture itself when it fits cx x cx, else
// shrunk until its longer side is cx, the shorter one rounded and at least 1.
void ThumbnailSize(const qlm_info& info, uint32_t cx, uint32_t* width, uint32_t* height);

// Shrinks the picture to `width` x `height` (from ThumbnailSize, each at least 1) by area
// averaging: each output pixel is the mean of the source area it covers, partly covered
// pixels weighted by their share. Writes BGRA rows with alpha 255, `stride` bytes apart.
void ScaleAreaAverage(const uint8_t* file, const qlm_info& info, uint32_t width, uint32_t height,
                      uint8_t* out, size_t stride);

}  // namespace qlmwic

#endif  // QLMWIC_WIC_CORE_H
