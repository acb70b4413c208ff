// The DLL's four exports (QlmWic.def): a class factory for each of the three objects, the
// module's use count, and registration.
#include <olectl.h>

#include "desktop/wic/wic_objects.h"

namespace qlmwic {

const CLSID kDecoderClsid = {
    0xFD944D4E, 0x970B, 0x46B9, {0x92, 0xED, 0x88, 0xBD, 0x18, 0xD7, 0xAF, 0xA5}};
const GUID kContainerFormat = {
    0x72498EAD, 0xD2B7, 0x43B8, {0x96, 0x9E, 0x37, 0xF4, 0x3E, 0xBA, 0x00, 0x1A}};
const GUID kVendor = {0x35AA8321, 0x1C6A, 0x423B, {0xA1, 0x74, 0xD2, 0x98, 0x77, 0x3F, 0x95, 0xD6}};
const CLSID kThumbnailClsid = {
    0x89AE0AF7, 0x8264, 0x4B8E, {0x8E, 0xF6, 0x81, 0x69, 0x30, 0x06, 0x82, 0xF1}};
const CLSID kPropertiesClsid = {
    0x7CA9A337, 0x1B10, 0x4A02, {0x92, 0x7C, 0x49, 0x12, 0xA2, 0x35, 0xF0, 0x69}};

namespace {

// `objects` counts live objects and references to factories. `locks` counts LockServer calls.
// ModuleInUse reads both.
LONG objects = 0;
LONG locks = 0;

// One static factory a class. A reference to a factory counts as an object, so the DLL stays
// loaded while a client holds one.
class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(HRESULT (*create)(REFIID, void**)) : create_(create) {}
  ClassFactory(const ClassFactory&) = delete;
  ClassFactory& operator=(const ClassFactory&) = delete;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Factories are static and never deleted, so the returned counts are fixed. Each AddRef or
  // Release only moves the module's object count, which keeps the DLL loaded while a client holds
  // a factory.
  STDMETHODIMP_(ULONG) AddRef() override {
    ObjectCreated();
    return 2;
  }
  STDMETHODIMP_(ULONG) Release() override {
    ObjectDestroyed();
    return 1;
  }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Aggregation is refused; `*out` is already null when it is.
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // The per-class create function picks the interface; a failure leaves `*out` as create_ set
    // it.
    return create_(iid, out);
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    LockModule(lock != FALSE);
    return S_OK;
  }

 private:
  HRESULT (*create_)(REFIID, void**);
};

// One static factory for each class, each bound to the function that makes its objects.
ClassFactory decoder_factory(CreateDecoder);
ClassFactory thumbnail_factory(CreateThumbnailProvider);
ClassFactory properties_factory(CreatePropertyStore);

}  // namespace

void ObjectCreated() {
  InterlockedIncrement(&objects);
}
void ObjectDestroyed() {
  InterlockedDecrement(&objects);
}
void LockModule(bool lock) {
  if (lock) {
    InterlockedIncrement(&locks);
  } else {
    InterlockedDecrement(&locks);
  }
}
bool ModuleInUse() {
  // Comparing with 0 and exchanging 0 reads each counter atomically without changing it.
  return InterlockedCompareExchange(&objects, 0, 0) != 0 ||
         InterlockedCompareExchange(&locks, 0, 0) != 0;
}

}  // namespace qlmwic

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  using namespace qlmwic;
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // QueryInterface AddRefs the factory, so handing one out counts as a live object until the
  // client releases it.
  if (clsid == kDecoderClsid) return decoder_factory.QueryInterface(iid, out);
  if (clsid == kThumbnailClsid) return thumbnail_factory.QueryInterface(iid, out);
  if (clsid == kPropertiesClsid) return properties_factory.QueryInterface(iid, out);
  // Any other CLSID gets CLASS_E_CLASSNOTAVAILABLE, with `*out` null.
  return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() {
  // S_FALSE tells COM to keep the DLL loaded while any object, factory reference or server lock
  // remains.
  return qlmwic::ModuleInUse() ? S_FALSE : S_OK;
}

STDAPI DllRegisterServer() {
  return qlmwic::RegisterServer();
}

STDAPI DllUnregisterServer() {
  return qlmwic::UnregisterServer();
}
