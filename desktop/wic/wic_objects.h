// QlmWic's COM objects and what they share: the class identifiers, the module's object and lock
// counts (DllCanUnloadNow), and the one way a stream becomes a QLM file in memory.
#ifndef QLMWIC_WIC_OBJECTS_H
#define QLMWIC_WIC_OBJECTS_H

#include <windows.h>
#include <objidl.h>

#include <stdint.h>
#include <stdlib.h>

#include "desktop/wic/wic_core.h"

namespace qlmwic {

// Registered by registration.cpp; the braced texts there are these same values.
extern const CLSID kDecoderClsid;     // {FD944D4E-970B-46B9-92ED-88BD18D7AFA5}
extern const GUID kContainerFormat;   // {72498EAD-D2B7-43B8-969E-37F43EBA001A}
extern const GUID kVendor;            // {35AA8321-1C6A-423B-A174-D298773F95D6}
extern const CLSID kThumbnailClsid;   // {89AE0AF7-8264-4B8E-8EF6-8169300682F1}
extern const CLSID kPropertiesClsid;  // {7CA9A337-1B10-4A02-927C-4912A235F069}

// Live objects and IClassFactory::LockServer locks; the DLL may unload when both are 0.
void ObjectCreated();
void ObjectDestroyed();
void LockModule(bool lock);
bool ModuleInUse();

// Objects are made with malloc and never throw: the DLL has no C++ runtime exceptions, so a
// failed allocation must come back as null for E_OUTOFMEMORY.
struct Allocated {
  static void* operator new(size_t size) noexcept { return malloc(size); }
  static void operator delete(void* p) { free(p); }
};

// A COM object's reference count: one for its creator at first; the last Release deletes the
// object, `Object` being its class.
template <class Object>
class RefCount {
 public:
  ULONG Add() { return ULONG(InterlockedIncrement(&refs_)); }
  ULONG Drop(Object* object) {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete object;
    return ULONG(left);
  }

 private:
  LONG refs_ = 1;
};

// A QLM file read whole from a stream, after the probe accepted its header and exact size.
struct QlmFile {
  uint8_t* bytes = nullptr;  // malloc'd, the whole file
  qlm_info info = {0, 0};
};

// Reads `stream` from its start as a QLM file. With `header_only`, reads the 4 header bytes and
// judges the size from IStream::Stat without reading the pixels (`bytes` stays null).
// Returns S_OK, WINCODEC_ERR_UNKNOWNIMAGEFORMAT for any stream that is not a QLM file,
// E_OUTOFMEMORY, or the stream's own error. The stream's position is restored on failure.
HRESULT ReadQlmStream(IStream* stream, bool header_only, QlmFile* file);

// Whether `stream` is a QLM file, from its header and size alone; its position is kept.
bool IsQlmStream(IStream* stream);

// DllRegisterServer and DllUnregisterServer (registration.cpp).
HRESULT RegisterServer();
HRESULT UnregisterServer();

HRESULT CreateDecoder(REFIID iid, void** out);
HRESULT CreateThumbnailProvider(REFIID iid, void** out);
HRESULT CreatePropertyStore(REFIID iid, void** out);

}  // namespace qlmwic

#endif  // QLMWIC_WIC_OBJECTS_H
