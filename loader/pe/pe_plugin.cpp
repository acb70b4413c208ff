/*
 * Backs the plug-in loader with a DLL mapped by the PE loader. LoadPePlugin reads the stack
 * offset, loads the DLL, and resolves the five exports by name or by ordinals 1 to 5 into
 * `targets`. The host is then given wrappers rather than the raw addresses. Each wrapper packs its
 * arguments into a word array in parameter order and goes through Call, which hands `loaded`, the
 * export's target and its name to PeCall. All wrappers share these file-scope variables, so they
 * are only valid after a successful load, and at most one DLL is held at a time.
 */
#include "loader/pe/pe_plugin.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "loader/pe/pe_call.h"
#include "loader/pe/pe_loader.h"
#include "winapi/winapi_testing.h"

namespace {

// The order is load-bearing: an entry's index selects its name in kExportNames, and index + 1 is
// its ordinal. kExports is the count.
enum Export { kGetPicture, kGetPreview, kGetPictureInfo, kGetPluginInfo, kIsSupported, kExports };

const char* const kExportNames[kExports] = {"GetPicture", "GetPreview", "GetPictureInfo",
                                            "GetPluginInfo", "IsSupported"};

// Null while no DLL is loaded. LoadPePlugin refuses a second load while this is set, and
// UnloadPePlugin matches against it.
PeModule* loaded;
uint32_t targets[kExports];

// PeCall returns the callee's eax; the plug-in exports return int, so it is reinterpreted as
// signed.
int Call(Export which, const uint32_t* args, uint32_t count) {
  return static_cast<int>(PeCall(loaded, targets[which], kExportNames[which], args, count));
}

// GetPicture and GetPreview take the same seven arguments.
int CallPictureExport(Export which, char* source, LONG_PTR length, unsigned int flags, HLOCAL* info,
                      HLOCAL* pixels, ProgressCallback progress, LONG_PTR lData) {
  // The words follow the GetPictureFn parameter order. The LONG_PTR values are truncated to 32
  // bits, which is their full width on the i386 host.
  const uint32_t args[7] = {PeWord(source),
                            static_cast<uint32_t>(length),
                            flags,
                            PeWord(info),
                            PeWord(pixels),
                            PeWord(reinterpret_cast<void*>(progress)),
                            static_cast<uint32_t>(lData)};
  return Call(which, args, 7);
}

int WINAPI CheckedGetPicture(char* source, LONG_PTR length, unsigned int flags, HLOCAL* info,
                             HLOCAL* pixels, ProgressCallback progress, LONG_PTR lData) {
  return CallPictureExport(kGetPicture, source, length, flags, info, pixels, progress, lData);
}

int WINAPI CheckedGetPreview(char* source, LONG_PTR length, unsigned int flags, HLOCAL* info,
                             HLOCAL* pixels, ProgressCallback progress, LONG_PTR lData) {
  return CallPictureExport(kGetPreview, source, length, flags, info, pixels, progress, lData);
}

int WINAPI CheckedGetPictureInfo(char* source, LONG_PTR length, unsigned int flags,
                                 PictureInfo* info) {
  const uint32_t args[4] = {PeWord(source), static_cast<uint32_t>(length), flags, PeWord(info)};
  return Call(kGetPictureInfo, args, 4);
}

int WINAPI CheckedGetPluginInfo(int infoNo, char* buffer, int bufferLength) {
  const uint32_t args[3] = {static_cast<uint32_t>(infoNo), PeWord(buffer),
                            static_cast<uint32_t>(bufferLength)};
  return Call(kGetPluginInfo, args, 3);
}

int WINAPI CheckedIsSupported(char* fileName, uintptr_t handleOrHead) {
  const uint32_t args[2] = {PeWord(fileName), static_cast<uint32_t>(handleOrHead)};
  return Call(kIsSupported, args, 2);
}

// Only the exact strings are accepted: "8" matches i = 2 and gives 8, while "08", " 4" or "16"
// fail with the reason. An unset or empty variable gives 0.
bool StackOffset(uint32_t* offset, std::string* error) {
  const char* text = getenv("SPIQLM_PE_STACK_OFFSET");
  *offset = 0;
  if (text == nullptr || *text == '\0') return true;
  const char* const choices[] = {"0", "4", "8", "12"};
  for (uint32_t i = 0; i < 4; ++i) {
    if (strcmp(text, choices[i]) == 0) {
      *offset = 4 * i;
      return true;
    }
  }
  *error = std::string("SPIQLM_PE_STACK_OFFSET is ") + text + ", not 0, 4, 8 or 12";
  return false;
}

}  // namespace

bool LoadPePlugin(const std::string& path, Lookup lookup, SpiPlugin* plugin, std::string* error) {
  *plugin = SpiPlugin{};
  uint32_t offset;
  if (!StackOffset(&offset, error)) return false;
  // This check comes after StackOffset, so a bad variable is reported even when a DLL is already
  // loaded.
  if (loaded != nullptr) {
    *error = "cannot load plug-in " + path + ": a 32-bit DLL is loaded already";
    return false;
  }
  // The DLL runs here only to be tested: its blocks and mallocs end at inaccessible pages.
  WinSetGuardPages(1);
  PeModule* module = LoadPeModule(path, offset, error);
  if (module == nullptr) {
    *error = "cannot load plug-in " + path + ": " + *error;
    return false;
  }
  // By ordinal, GetPicture is 1 and IsSupported is 5. The first missing export unloads the DLL
  // (running its detach) and fails, so `loaded` stays null.
  for (int i = 0; i < kExports; ++i) {
    targets[i] = lookup == Lookup::kByName
                     ? PeExportByName(module, kExportNames[i])
                     : PeExportByOrdinal(module, static_cast<uint32_t>(i + 1));
    if (targets[i] == 0) {
      *error = path + ": the module has no export " + kExportNames[i];
      UnloadPeModule(module);
      return false;
    }
  }
  // For tests that read an emulator's log of the DLL's instructions.
  if (getenv("SPIQLM_PE_REPORT") != nullptr) {
    fprintf(stderr, "%s mapped at 0x%08X (preferred 0x%08X), 0x%X bytes\n", path.c_str(),
            PeLoadBase(module), PePreferredBase(module), PeImageSize(module));
  }
  // Recorded only once every export resolved, so no failed load leaves a DLL registered.
  loaded = module;
  plugin->module = module;
  plugin->GetPicture = CheckedGetPicture;
  plugin->GetPreview = CheckedGetPreview;
  plugin->GetPictureInfo = CheckedGetPictureInfo;
  plugin->GetPluginInfo = CheckedGetPluginInfo;
  plugin->IsSupported = CheckedIsSupported;
  // The DLL's KERNEL32 is the stand-in this program links, so the host shares its blocks.
  plugin->LocalLock = ::LocalLock;
  plugin->LocalUnlock = ::LocalUnlock;
  plugin->LocalSize = ::LocalSize;
  plugin->LocalFree = ::LocalFree;
  return true;
}

// Returns false for any plugin this backend did not load, so UnloadPlugin can fall through to
// closing it as a shared object.
bool UnloadPePlugin(SpiPlugin* plugin) {
  if (loaded == nullptr || plugin->module != loaded) return false;
  UnloadPeModule(loaded);
  loaded = nullptr;
  *plugin = SpiPlugin{};
  return true;
}
