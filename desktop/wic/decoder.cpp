// The WIC decoder: one frame of 24bpp BGR at 96 dpi, and nothing else a container may carry.
#include <wincodec.h>

#include "desktop/wic/wic_objects.h"

namespace qlmwic {

namespace {

// Declared ahead so Frame can keep a pointer to it. Frame's constructor and destructor call into
// Decoder, so they are defined after Decoder's body.
class Decoder;

// The answer to a request for what QLM files do not carry (metadata, a preview, a thumbnail):
// the out-pointer cleared, and WIC's code for it.
template <class Interface>
HRESULT NoneOf(Interface** out, HRESULT code) {
  // The out-pointer is cleared even though the call fails, so a caller never finds in it whatever
  // it held before.
  if (out != nullptr) *out = nullptr;
  return code;
}

// The one frame. It keeps its decoder alive, whose file never changes once initialised, so
// frames on any number of threads read it without a lock.
class Frame final : public IWICBitmapFrameDecode, public Allocated {
 public:
  explicit Frame(Decoder* decoder);
  ~Frame();
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // The same pointer answers for IUnknown, IWICBitmapSource and IWICBitmapFrameDecode, since the
  // frame interface derives from the source one. Each success adds a reference the caller must
  // release.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IWICBitmapSource || iid == IID_IWICBitmapFrameDecode) {
      *out = static_cast<IWICBitmapFrameDecode*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return refs_.Add(); }
  STDMETHODIMP_(ULONG) Release() override { return refs_.Drop(this); }

  STDMETHODIMP GetSize(UINT* width, UINT* height) override;
  // The same format for every file, whatever its size; a caller that wants another one converts
  // from this.
  STDMETHODIMP GetPixelFormat(WICPixelFormatGUID* format) override {
    if (format == nullptr) return E_INVALIDARG;
    *format = GUID_WICPixelFormat24bppBGR;
    return S_OK;
  }
  // The format records no resolution; 96 dpi is what WIC's own codecs report then.
  STDMETHODIMP GetResolution(double* x, double* y) override {
    if (x == nullptr || y == nullptr) return E_INVALIDARG;
    *x = 96.0;
    *y = 96.0;
    return S_OK;
  }
  STDMETHODIMP CopyPalette(IWICPalette*) override { return WINCODEC_ERR_PALETTEUNAVAILABLE; }
  STDMETHODIMP CopyPixels(const WICRect* rect, UINT stride, UINT size, BYTE* buffer) override;
  STDMETHODIMP GetMetadataQueryReader(IWICMetadataQueryReader** reader) override {
    return NoneOf(reader, WINCODEC_ERR_UNSUPPORTEDOPERATION);
  }
  // The count is set to 0 before the error, so a caller asking how many contexts there are is told
  // none.
  STDMETHODIMP GetColorContexts(UINT, IWICColorContext**, UINT* count) override {
    if (count != nullptr) *count = 0;
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  }
  STDMETHODIMP GetThumbnail(IWICBitmapSource** thumbnail) override {
    return NoneOf(thumbnail, WINCODEC_ERR_CODECNOTHUMBNAIL);
  }

 private:
  RefCount<Frame> refs_;
  Decoder* decoder_;
};

// Holds the whole file once Initialize has read it. Every frame from GetFrame points at this one
// object and keeps it alive with a reference.
class Decoder final : public IWICBitmapDecoder, public Allocated {
 public:
  Decoder() {
    InitializeCriticalSection(&lock_);
    // Each constructor here calls ObjectCreated and each destructor calls ObjectDestroyed, so the
    // calls stay paired across both classes.
    ObjectCreated();
  }
  ~Decoder() {
    // The file's bytes are freed only here. Because every frame holds a reference on the decoder,
    // they stay valid as long as any frame exists.
    free(file_.bytes);
    DeleteCriticalSection(&lock_);
    ObjectDestroyed();
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  const QlmFile& file() const { return file_; }

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IWICBitmapDecoder) {
      *out = static_cast<IWICBitmapDecoder*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return refs_.Add(); }
  STDMETHODIMP_(ULONG) Release() override { return refs_.Drop(this); }

  // Reads the header and Stat's size only, and leaves the stream where it was: Windows asks
  // every decoder whose pattern matches, and ours matches every stream.
  STDMETHODIMP QueryCapability(IStream* stream, DWORD* capability) override {
    if (stream == nullptr || capability == nullptr) return E_INVALIDARG;
    *capability = IsQlmStream(stream) ? WICBitmapDecoderCapabilityCanDecodeAllImages : 0;
    return S_OK;
  }
  STDMETHODIMP Initialize(IStream* stream, WICDecodeOptions) override {
    if (stream == nullptr) return E_INVALIDARG;
    // The lock makes concurrent Initialize calls read a stream once. The first success wins, and
    // every later call gets WINCODEC_ERR_WRONGSTATE. A failed read leaves initialized_ false, so
    // another call may try again.
    EnterCriticalSection(&lock_);
    HRESULT hr = WINCODEC_ERR_WRONGSTATE;
    if (!initialized_) {
      hr = ReadQlmStream(stream, false, &file_);
      initialized_ = SUCCEEDED(hr);
    }
    LeaveCriticalSection(&lock_);
    return hr;
  }
  STDMETHODIMP GetContainerFormat(GUID* format) override {
    if (format == nullptr) return E_INVALIDARG;
    *format = kContainerFormat;
    return S_OK;
  }
  // From the registry through the imaging factory, so it always says what is registered.
  STDMETHODIMP GetDecoderInfo(IWICBitmapDecoderInfo** info) override {
    if (info == nullptr) return E_INVALIDARG;
    *info = nullptr;
    IWICImagingFactory* factory = nullptr;
    // A factory is made for this call alone and released as soon as it has produced the component
    // info.
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWICImagingFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    IWICComponentInfo* component = nullptr;
    hr = factory->CreateComponentInfo(kDecoderClsid, &component);
    factory->Release();
    if (FAILED(hr)) return hr;
    // The info object returned holds its own reference, so the component's reference is dropped
    // right after.
    hr = component->QueryInterface(IID_IWICBitmapDecoderInfo, reinterpret_cast<void**>(info));
    component->Release();
    return hr;
  }
  STDMETHODIMP CopyPalette(IWICPalette*) override { return WINCODEC_ERR_PALETTEUNAVAILABLE; }
  STDMETHODIMP GetMetadataQueryReader(IWICMetadataQueryReader** reader) override {
    return NoneOf(reader, WINCODEC_ERR_UNSUPPORTEDOPERATION);
  }
  STDMETHODIMP GetPreview(IWICBitmapSource** preview) override {
    return NoneOf(preview, WINCODEC_ERR_UNSUPPORTEDOPERATION);
  }
  STDMETHODIMP GetColorContexts(UINT, IWICColorContext**, UINT* count) override {
    if (count != nullptr) *count = 0;
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  }
  STDMETHODIMP GetThumbnail(IWICBitmapSource** thumbnail) override {
    return NoneOf(thumbnail, WINCODEC_ERR_CODECNOTHUMBNAIL);
  }
  STDMETHODIMP GetFrameCount(UINT* count) override {
    if (count == nullptr) return E_INVALIDARG;
    // Ready reads the flag under the lock, since Initialize may be running on another thread at
    // the same moment.
    if (!Ready()) return WINCODEC_ERR_NOTINITIALIZED;
    *count = 1;
    return S_OK;
  }
  STDMETHODIMP GetFrame(UINT index, IWICBitmapFrameDecode** frame) override {
    if (frame == nullptr) return E_INVALIDARG;
    *frame = nullptr;
    if (!Ready()) return WINCODEC_ERR_NOTINITIALIZED;
    // A QLM file has one picture, so index 0 is the only frame.
    if (index != 0) return WINCODEC_ERR_FRAMEMISSING;
    // Each call gives a new Frame. They all share the decoder's file, which never changes once
    // initialised.
    Frame* made = new Frame(this);
    if (made == nullptr) return E_OUTOFMEMORY;
    *frame = made;
    return S_OK;
  }

 private:
  bool Ready() {
    EnterCriticalSection(&lock_);
    const bool ready = initialized_;
    LeaveCriticalSection(&lock_);
    return ready;
  }

  RefCount<Decoder> refs_;
  CRITICAL_SECTION lock_;
  // Set only under lock_ and never cleared, so once it is true, file_ is read-only for the
  // decoder's life.
  bool initialized_ = false;
  QlmFile file_;
};

Frame::Frame(Decoder* decoder) : decoder_(decoder) {
  // This reference is dropped in the destructor, so the decoder cannot go away while this frame
  // still reads its file.
  decoder_->AddRef();
  ObjectCreated();
}

Frame::~Frame() {
  decoder_->Release();
  ObjectDestroyed();
}

STDMETHODIMP Frame::GetSize(UINT* width, UINT* height) {
  if (width == nullptr || height == nullptr) return E_INVALIDARG;
  *width = decoder_->file().info.width;
  *height = decoder_->file().info.height;
  return S_OK;
}

STDMETHODIMP Frame::CopyPixels(const WICRect* rect, UINT stride, UINT size, BYTE* buffer) {
  const QlmFile& file = decoder_->file();
  Rect wanted = {0, 0, 0, 0};
  // A null rect is passed on as null rather than as the zero rect, so CheckCopy can tell "whole
  // picture" from an empty request.
  if (rect != nullptr) wanted = {rect->X, rect->Y, rect->Width, rect->Height};
  Rect resolved;
  switch (
      CheckCopy(file.info, rect != nullptr ? &wanted : nullptr, stride, size, buffer, &resolved)) {
    case CopyCheck::kOk:
      CopyRect(file.bytes, file.info, resolved, stride, buffer);
      return S_OK;
    case CopyCheck::kShortBuffer:
      return WINCODEC_ERR_INSUFFICIENTBUFFER;
    case CopyCheck::kBadRect:
    case CopyCheck::kBadStride:
    case CopyCheck::kNullBuffer:
      break;
  }
  return E_INVALIDARG;
}

}  // namespace

HRESULT CreateDecoder(REFIID iid, void** out) {
  Decoder* decoder = new Decoder();
  if (decoder == nullptr) return E_OUTOFMEMORY;
  // The caller's pointer comes from QueryInterface, which adds the reference the caller will own.
  const HRESULT hr = decoder->QueryInterface(iid, out);
  // Releasing the creation's own reference leaves the caller's as the only one. When
  // QueryInterface fails, nothing of the decoder is handed out.
  decoder->Release();
  return hr;
}

}  // namespace qlmwic
