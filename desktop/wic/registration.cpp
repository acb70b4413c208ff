// What regsvr32 writes and removes: one table of values, written in order; unregistering
// deletes the keys that are wholly ours, then our values in keys we share, then each shared
// key left empty. Nothing else is read or changed.
#include <olectl.h>
#include <wincodec.h>

#include "desktop/wic/wic_objects.h"

namespace qlmwic {

namespace {

// Wine asks decoders in the order of their CLSIDs and gives up at the first whose pattern
// matches but whose Initialize fails; this one sorts after every decoder Wine ships, so a file
// another codec claims never comes to ours there. Windows asks QueryCapability of each.
#define QLMWIC_DECODER L"{FD944D4E-970B-46B9-92ED-88BD18D7AFA5}"
#define QLMWIC_CONTAINER L"{72498EAD-D2B7-43B8-969E-37F43EBA001A}"
#define QLMWIC_VENDOR L"{35AA8321-1C6A-423B-A174-D298773F95D6}"
#define QLMWIC_THUMBNAIL L"{89AE0AF7-8264-4B8E-8EF6-8169300682F1}"
#define QLMWIC_PROPERTIES L"{7CA9A337-1B10-4A02-927C-4912A235F069}"
// Fixed by Windows: the WIC decoder category, IThumbnailProvider, GUID_WICPixelFormat24bppBGR.
#define QLMWIC_DECODER_CATEGORY L"{7ED96837-96F0-4812-B211-F13C24117ED3}"
#define QLMWIC_THUMBNAIL_SHELLEX L"{e357fccd-a995-4576-b01f-234630154e96}"
#define QLMWIC_BGR24 L"{6FDDC324-4E03-4BFE-B185-3D77768DC90C}"

// HKLM's Classes, not HKCR: the codec is for every user, and HKCR would write to the user's
// own classes whenever a key of that name already exists there.
#define QLMWIC_CLASSES L"SOFTWARE\\Classes\\"
#define QLMWIC_DECODER_KEY QLMWIC_CLASSES L"CLSID\\" QLMWIC_DECODER
#define QLMWIC_INSTANCE_KEY \
  QLMWIC_CLASSES L"CLSID\\" QLMWIC_DECODER_CATEGORY L"\\Instance\\" QLMWIC_DECODER
#define QLMWIC_THUMBNAIL_KEY QLMWIC_CLASSES L"CLSID\\" QLMWIC_THUMBNAIL
#define QLMWIC_PROPERTIES_KEY QLMWIC_CLASSES L"CLSID\\" QLMWIC_PROPERTIES
#define QLMWIC_EXTENSION_KEY QLMWIC_CLASSES L".qlm"
#define QLMWIC_SHELLEX_KEY QLMWIC_EXTENSION_KEY L"\\ShellEx"
#define QLMWIC_PROPERTY_SYSTEM L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PropertySystem"
#define QLMWIC_HANDLERS_KEY QLMWIC_PROPERTY_SYSTEM L"\\PropertyHandlers"

enum class Kind { kKey, kText, kNumber, kPattern, kMask, kModulePath };

struct Value {
  const wchar_t* key;   // under HKEY_LOCAL_MACHINE
  const wchar_t* name;  // null: the key's default value
  Kind kind;
  const wchar_t* text;
  DWORD number;
};

// QLM has no magic number, but a side of at most 512 has a high byte of 0, 1 or 2: the pattern
// asks only that, and QueryCapability and Initialize decide the rest. PNG, BMP, JPEG, GIF and
// TIFF headers already fail it, so they never reach our code.
const BYTE kPattern[QLM_HEADER_SIZE] = {0, 0, 0, 0};
const BYTE kMask[QLM_HEADER_SIZE] = {0xFC, 0, 0xFC, 0};

const Value kValues[] = {
    {QLMWIC_DECODER_KEY, nullptr, Kind::kText, L"QLM Decoder", 0},
    {QLMWIC_DECODER_KEY, L"FriendlyName", Kind::kText, L"QLM Decoder", 0},
    {QLMWIC_DECODER_KEY, L"Author", Kind::kText, L"spiQLM", 0},
    {QLMWIC_DECODER_KEY, L"Vendor", Kind::kText, QLMWIC_VENDOR, 0},
    {QLMWIC_DECODER_KEY, L"Version", Kind::kText, QLMWIC_VERSION, 0},
    {QLMWIC_DECODER_KEY, L"ContainerFormat", Kind::kText, QLMWIC_CONTAINER, 0},
    {QLMWIC_DECODER_KEY, L"FileExtensions", Kind::kText, L".qlm", 0},
    {QLMWIC_DECODER_KEY, L"MimeTypes", Kind::kText, L"image/x-qlm", 0},
    {QLMWIC_DECODER_KEY, L"SupportAnimation", Kind::kNumber, nullptr, 0},
    {QLMWIC_DECODER_KEY, L"SupportChromakey", Kind::kNumber, nullptr, 0},
    {QLMWIC_DECODER_KEY, L"SupportLossless", Kind::kNumber, nullptr, 1},
    {QLMWIC_DECODER_KEY, L"SupportMultiframe", Kind::kNumber, nullptr, 0},
    {QLMWIC_DECODER_KEY L"\\InprocServer32", nullptr, Kind::kModulePath, nullptr, 0},
    {QLMWIC_DECODER_KEY L"\\InprocServer32", L"ThreadingModel", Kind::kText, L"Both", 0},
    {QLMWIC_DECODER_KEY L"\\Formats\\" QLMWIC_BGR24, nullptr, Kind::kKey, nullptr, 0},
    {QLMWIC_DECODER_KEY L"\\Patterns\\0", L"Position", Kind::kNumber, nullptr, 0},
    {QLMWIC_DECODER_KEY L"\\Patterns\\0", L"Length", Kind::kNumber, nullptr, QLM_HEADER_SIZE},
    {QLMWIC_DECODER_KEY L"\\Patterns\\0", L"Pattern", Kind::kPattern, nullptr, 0},
    {QLMWIC_DECODER_KEY L"\\Patterns\\0", L"Mask", Kind::kMask, nullptr, 0},
    {QLMWIC_INSTANCE_KEY, L"CLSID", Kind::kText, QLMWIC_DECODER, 0},
    {QLMWIC_INSTANCE_KEY, L"FriendlyName", Kind::kText, L"QLM Decoder", 0},
    {QLMWIC_THUMBNAIL_KEY, nullptr, Kind::kText, L"QLM Thumbnail Provider", 0},
    {QLMWIC_THUMBNAIL_KEY L"\\InprocServer32", nullptr, Kind::kModulePath, nullptr, 0},
    {QLMWIC_THUMBNAIL_KEY L"\\InprocServer32", L"ThreadingModel", Kind::kText, L"Both", 0},
    {QLMWIC_PROPERTIES_KEY, nullptr, Kind::kText, L"QLM Property Handler", 0},
    {QLMWIC_PROPERTIES_KEY L"\\InprocServer32", nullptr, Kind::kModulePath, nullptr, 0},
    {QLMWIC_PROPERTIES_KEY L"\\InprocServer32", L"ThreadingModel", Kind::kText, L"Both", 0},
    {QLMWIC_EXTENSION_KEY, L"Content Type", Kind::kText, L"image/x-qlm", 0},
    {QLMWIC_EXTENSION_KEY, L"PerceivedType", Kind::kText, L"image", 0},
    {QLMWIC_SHELLEX_KEY L"\\" QLMWIC_THUMBNAIL_SHELLEX, nullptr, Kind::kText, QLMWIC_THUMBNAIL, 0},
    {QLMWIC_HANDLERS_KEY L"\\.qlm", nullptr, Kind::kText, QLMWIC_PROPERTIES, 0},
};

// Wholly ours: deleted with everything under them.
const wchar_t* const kOwnedKeys[] = {
    QLMWIC_DECODER_KEY,
    QLMWIC_INSTANCE_KEY,
    QLMWIC_THUMBNAIL_KEY,
    QLMWIC_PROPERTIES_KEY,
    QLMWIC_SHELLEX_KEY L"\\" QLMWIC_THUMBNAIL_SHELLEX,
    QLMWIC_HANDLERS_KEY L"\\.qlm",
};

// Shared with other software, deepest first: each is deleted only once nothing is left in it.
// Registration may have made them (Wine's fresh prefix has no PropertyHandlers key), so they
// go when empty; on Windows the property system's keys are never empty and stay.
const wchar_t* const kSharedKeys[] = {
    QLMWIC_SHELLEX_KEY,
    QLMWIC_EXTENSION_KEY,
    QLMWIC_HANDLERS_KEY,
    QLMWIC_PROPERTY_SYSTEM,
};

bool InOwnedKey(const wchar_t* key) {
  for (const wchar_t* owned : kOwnedKeys) {
    size_t i = 0;
    while (owned[i] != 0 && owned[i] == key[i]) ++i;
    if (owned[i] == 0 && (key[i] == 0 || key[i] == L'\\')) return true;
  }
  return false;
}

DWORD TextBytes(const wchar_t* text) {
  DWORD length = 0;
  while (text[length] != 0) ++length;
  return (length + 1) * DWORD(sizeof(wchar_t));
}

// The DLL's own full path, wherever it was installed or copied.
bool ModulePath(wchar_t* path, DWORD size) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&ModulePath), &module)) {
    return false;
  }
  const DWORD length = GetModuleFileNameW(module, path, size);
  return length > 0 && length < size;
}

LSTATUS WriteValue(const Value& value, const wchar_t* module_path) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, value.key, 0, nullptr, 0, KEY_SET_VALUE,
                                   nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  switch (value.kind) {
    case Kind::kKey:
      break;
    case Kind::kText:
      status = RegSetValueExW(key, value.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text),
                              TextBytes(value.text));
      break;
    case Kind::kModulePath:
      status = RegSetValueExW(key, value.name, 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(module_path), TextBytes(module_path));
      break;
    case Kind::kNumber:
      status = RegSetValueExW(key, value.name, 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&value.number), sizeof(DWORD));
      break;
    case Kind::kPattern:
      status = RegSetValueExW(key, value.name, 0, REG_BINARY, kPattern, sizeof(kPattern));
      break;
    case Kind::kMask:
      status = RegSetValueExW(key, value.name, 0, REG_BINARY, kMask, sizeof(kMask));
      break;
  }
  RegCloseKey(key);
  return status;
}

bool KeyIsEmpty(const wchar_t* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return false;
  }
  DWORD subkeys = 1;
  DWORD values = 1;
  const LSTATUS status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr,
                                          nullptr, &values, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && subkeys == 0 && values == 0;
}

// Missing keys and values count as removed: unregistering twice, or after a failed
// registration, succeeds.
bool RemoveAll() {
  bool ok = true;
  for (const wchar_t* owned : kOwnedKeys) {
    const LSTATUS status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, owned);
    ok = ok && (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND);
  }
  for (const Value& value : kValues) {
    if (InOwnedKey(value.key)) continue;
    const LSTATUS status = RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, value.key, value.name);
    ok = ok && (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND);
  }
  for (const wchar_t* shared : kSharedKeys) {
    if (KeyIsEmpty(shared)) ok = RegDeleteKeyW(HKEY_LOCAL_MACHINE, shared) == ERROR_SUCCESS && ok;
  }
  return ok;
}

}  // namespace

HRESULT RegisterServer() {
  wchar_t path[1024];
  if (!ModulePath(path, 1024)) return SELFREG_E_CLASS;
  for (const Value& value : kValues) {
    const LSTATUS status = WriteValue(value, path);
    if (status != ERROR_SUCCESS) {
      // Half a registration would let WIC find a decoder it cannot load.
      RemoveAll();
      return status == ERROR_ACCESS_DENIED ? E_ACCESSDENIED : SELFREG_E_CLASS;
    }
  }
  return S_OK;
}

HRESULT UnregisterServer() {
  return RemoveAll() ? S_OK : SELFREG_E_CLASS;
}

}  // namespace qlmwic
