// What Explorer's two handlers share: a COM object of one shell interface and
// IInitializeWithStream, initialised once from the stream of a QLM file, which it keeps.
#ifndef QLMWIC_STREAM_HANDLER_H
#define QLMWIC_STREAM_HANDLER_H

#include <windows.h>
#include <shlobj.h>

#include "desktop/wic/wic_objects.h"

namespace qlmwic {

// `Handler` derives from this and is what the last Release deletes; `Interface` is its shell
// interface; `kHeaderOnly` reads the header and the stream's size alone, not the pixels.
template <class Handler, class Interface, bool kHeaderOnly>
class StreamHandler : public Interface, public IInitializeWithStream, public Allocated {
 public:
  StreamHandler() { ObjectCreated(); }
  StreamHandler(const StreamHandler&) = delete;
  StreamHandler& operator=(const StreamHandler&) = delete;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == __uuidof(Interface)) {
      *out = static_cast<Interface*>(this);
    } else if (iid == IID_IInitializeWithStream) {
      *out = static_cast<IInitializeWithStream*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return refs_.Add(); }
  STDMETHODIMP_(ULONG) Release() override { return refs_.Drop(static_cast<Handler*>(this)); }

  // The shell initialises a handler once, from its isolated process.
  STDMETHODIMP Initialize(IStream* stream, DWORD) override {
    if (stream == nullptr) return E_INVALIDARG;
    if (initialized_) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
    const HRESULT hr = ReadQlmStream(stream, kHeaderOnly, &file_);
    initialized_ = SUCCEEDED(hr);
    return hr;
  }

  // Made by Create, which hands out `iid` of a new handler, or E_OUTOFMEMORY.
  static HRESULT Create(REFIID iid, void** out) {
    Handler* handler = new Handler();
    if (handler == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = handler->QueryInterface(iid, out);
    handler->Release();
    return hr;
  }

 protected:
  ~StreamHandler() {
    free(file_.bytes);
    ObjectDestroyed();
  }

  bool initialized_ = false;
  QlmFile file_;

 private:
  RefCount<Handler> refs_;
};

}  // namespace qlmwic

#endif  // QLMWIC_STREAM_HANDLER_H
