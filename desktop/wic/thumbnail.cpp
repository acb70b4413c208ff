// Explorer's thumbnails: the picture shrunk by area averaging into a 32-bit DIB section.
#include <wincodec.h>
#include <shlobj.h>
#include <thumbcache.h>

#include "desktop/wic/wic_objects.h"

namespace qlmwic {

namespace {

class ThumbnailProvider final : public IThumbnailProvider,
                                public IInitializeWithStream,
                                public Allocated {
 public:
  ThumbnailProvider() { ObjectCreated(); }
  ~ThumbnailProvider() {
    free(file_.bytes);
    ObjectDestroyed();
  }
  ThumbnailProvider(const ThumbnailProvider&) = delete;
  ThumbnailProvider& operator=(const ThumbnailProvider&) = delete;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == __uuidof(IThumbnailProvider)) {
      *out = static_cast<IThumbnailProvider*>(this);
    } else if (iid == IID_IInitializeWithStream) {
      *out = static_cast<IInitializeWithStream*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
  STDMETHODIMP_(ULONG) Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return ULONG(left);
  }

  // The shell initialises a handler once, from its isolated process.
  STDMETHODIMP Initialize(IStream* stream, DWORD) override {
    if (stream == nullptr) return E_INVALIDARG;
    if (initialized_) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
    const HRESULT hr = ReadQlmStream(stream, false, &file_);
    initialized_ = SUCCEEDED(hr);
    return hr;
  }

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

 private:
  LONG refs_ = 1;
  bool initialized_ = false;
  QlmFile file_;
};

}  // namespace

HRESULT CreateThumbnailProvider(REFIID iid, void** out) {
  ThumbnailProvider* provider = new ThumbnailProvider();
  if (provider == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = provider->QueryInterface(iid, out);
  provider->Release();
  return hr;
}

}  // namespace qlmwic
