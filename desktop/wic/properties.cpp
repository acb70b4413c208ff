// The details pane and tooltips: the picture's size from its header, read-only.
#include <wincodec.h>
#include <propsys.h>
#include <shlobj.h>

#include <stdio.h>

#include "desktop/wic/stream_handler.h"

namespace qlmwic {

namespace {

// System.Image.*: format {6444048F-4C8B-11D1-8B70-080036B11A03}; mingw-w64's propkey.h lacks
// them.
constexpr GUID kImageFormat = {
    0x6444048F, 0x4C8B, 0x11D1, {0x8B, 0x70, 0x08, 0x00, 0x36, 0xB1, 0x1A, 0x03}};
constexpr PROPERTYKEY kKeys[] = {
    {kImageFormat, 3},   // System.Image.HorizontalSize, UInt32
    {kImageFormat, 4},   // System.Image.VerticalSize, UInt32
    {kImageFormat, 13},  // System.Image.Dimensions, "W x H"
    {kImageFormat, 7},   // System.Image.BitDepth, UInt32
};
constexpr DWORD kKeyCount = sizeof(kKeys) / sizeof(kKeys[0]);

bool SameKey(const PROPERTYKEY& a, const PROPERTYKEY& b) {
  return a.fmtid == b.fmtid && a.pid == b.pid;
}

// Reads the header and the stream's size alone: the pixels are never read.
class PropertyStore final : public StreamHandler<PropertyStore, IPropertyStore, true> {
 public:
  STDMETHODIMP GetCount(DWORD* count) override {
    if (count == nullptr) return E_POINTER;
    *count = initialized_ ? kKeyCount : 0;
    return S_OK;
  }
  STDMETHODIMP GetAt(DWORD index, PROPERTYKEY* key) override {
    if (key == nullptr) return E_POINTER;
    if (!initialized_ || index >= kKeyCount) return E_INVALIDARG;
    *key = kKeys[index];
    return S_OK;
  }
  // A key we do not know gives an empty value and S_OK, as the interface asks.
  STDMETHODIMP GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override {
    if (value == nullptr) return E_POINTER;
    PropVariantInit(value);
    if (!initialized_) return S_OK;
    if (SameKey(key, kKeys[0])) return SetNumber(file_.info.width, value);
    if (SameKey(key, kKeys[1])) return SetNumber(file_.info.height, value);
    if (SameKey(key, kKeys[3])) return SetNumber(24, value);
    if (SameKey(key, kKeys[2])) return SetDimensions(value);
    return S_OK;
  }
  STDMETHODIMP SetValue(REFPROPERTYKEY, REFPROPVARIANT) override { return STG_E_ACCESSDENIED; }
  STDMETHODIMP Commit() override { return STG_E_ACCESSDENIED; }

 private:
  static HRESULT SetNumber(uint32_t number, PROPVARIANT* value) {
    value->vt = VT_UI4;
    value->ulVal = number;
    return S_OK;
  }
  HRESULT SetDimensions(PROPVARIANT* value) const {
    wchar_t text[24];
    const int length =
        _snwprintf(text, 24, L"%u x %u", unsigned(file_.info.width), unsigned(file_.info.height));
    if (length < 0) return E_FAIL;
    const size_t bytes = (size_t(length) + 1) * sizeof(wchar_t);
    wchar_t* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (copy == nullptr) return E_OUTOFMEMORY;
    for (int i = 0; i <= length; ++i) copy[i] = text[i];
    value->vt = VT_LPWSTR;
    value->pwszVal = copy;
    return S_OK;
  }
};

}  // namespace

HRESULT CreatePropertyStore(REFIID iid, void** out) {
  return PropertyStore::Create(iid, out);
}

}  // namespace qlmwic
