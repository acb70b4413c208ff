// Explorer's thumbnails: the picture shrunk by area averaging into a 32-bit DIB section.
#include <wincodec.h>
#include <shlobj.h>
#include <thumbcache.h>

#include "desktop/wic/stream_handler.h"

namespace qlmwic {

namespace {

class ThumbnailProvider final : public StreamHandler<ThumbnailProvider, IThumbnailProvider, false> {
 public:
  STDMETHODIMP GetThumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) override {
    if (bitmap == nullptr || alpha == nullptr || cx == 0) return E_INVALIDARG;
    *bitmap = nullptr;
    if (!initialized_) return E_UNEXPECTED;
    // A picture of no pixels has nothing to show; the shell then draws its own icon.
    if (file_.info.width == 0 || file_.info.height == 0) return E_FAIL;
    uint32_t width = 0;
    uint32_t height = 0;
    ThumbnailSize(file_.info, cx, &width, &height);
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
    bmi.bmiHeader.biWidth = LONG(width);
    bmi.bmiHeader.biHeight = -LONG(height);  // top-down, as the rows are made
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP made = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (made == nullptr || bits == nullptr) return E_OUTOFMEMORY;
    ScaleAreaAverage(file_.bytes, file_.info, width, height, static_cast<uint8_t*>(bits),
                     size_t{width} * 4);
    *bitmap = made;
    *alpha = WTSAT_RGB;
    return S_OK;
  }
};

}  // namespace

HRESULT CreateThumbnailProvider(REFIID iid, void** out) {
  return ThumbnailProvider::Create(iid, out);
}

}  // namespace qlmwic
