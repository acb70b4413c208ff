/*
 * Loads a 32-bit DLL into anonymous memory and runs it in this process. LoadPeModule reads and
 * checks the file, maps the image away from its preferred base, copies the sections, applies base
 * relocations, binds imports against a fixed table of local functions, sets per-section page
 * protections and calls the entry point. Any failure along the way unmaps and frees what was
 * taken. Exports are found by ordinal or by name. Entry-point calls and PeCall go through
 * PeCheckedCallOrAbort with the module's stack offset.
 */
#include "loader/pe/pe_loader.h"

#include <string.h>
#include <strings.h>
#include <sys/mman.h>

#include <vector>

#include "loader/pe/pe_call.h"
#include "loader/pe/pe_image.h"
#include "winapi/winapi.h"
#include "winapi/winapi_testing.h"

// One loaded image; base and size describe the mapping that UnloadPeModule releases.
struct PeModule {
  unsigned char* base;
  uint32_t size;  // of the mapping: the image rounded up to whole pages
  // The base the file asks for; the relocation delta is base minus this.
  uint32_t preferred;
  uint32_t entry;  // RVA, 0 for none
  uint32_t exportRva, exportSize;
  // The stack pointer's remainder mod 16 at which every PeCall into this module is made.
  uint32_t stackOffset;
  std::string name;  // the file name without folders, for messages
};

namespace {

// Reasons passed to the entry point as its second argument.
constexpr uint32_t kDllProcessDetach = 0;
constexpr uint32_t kDllProcessAttach = 1;

// A local function's address as the 32-bit word written into an import slot.
template <typename Fn>
uint32_t FunctionWord(Fn* function) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(function));
}

// What the DLL may import, and what each name is bound to. KERNEL32's functions are the
// stand-in's, stdcall as on Windows; msvcrt's are cdecl on both sides.
struct Binding {
  // Compared without regard to case against the import's DLL name; the function name is compared
  // exactly.
  const char* dll;
  const char* name;
  uint32_t address;
};

// Built afresh on each call; a binding the DLL does not import is simply unused.
std::vector<Binding> Bindings() {
  return {
      {"kernel32.dll", "CreateFileA", FunctionWord(&CreateFileA)},
      {"kernel32.dll", "ReadFile", FunctionWord(&ReadFile)},
      {"kernel32.dll", "SetFilePointer", FunctionWord(&SetFilePointer)},
      {"kernel32.dll", "CloseHandle", FunctionWord(&CloseHandle)},
      {"kernel32.dll", "LocalAlloc", FunctionWord(&LocalAlloc)},
      {"kernel32.dll", "LocalLock", FunctionWord(&LocalLock)},
      {"kernel32.dll", "LocalUnlock", FunctionWord(&LocalUnlock)},
      {"kernel32.dll", "LocalSize", FunctionWord(&LocalSize)},
      {"kernel32.dll", "LocalFree", FunctionWord(&LocalFree)},
      {"msvcrt.dll", "malloc", FunctionWord(&__wrap_malloc)},
      {"msvcrt.dll", "free", FunctionWord(&__wrap_free)},
      {"msvcrt.dll", "memcpy", FunctionWord(&memcpy)},
      {"msvcrt.dll", "memset", FunctionWord(&memset)},
      {"msvcrt.dll", "strncpy", FunctionWord(&strncpy)},
  };
}

// The image's bytes at `rva`, when `length` of them lie inside it.
unsigned char* At(const PeModule* module, uint32_t rva, uint32_t length) {
  // Checking rva <= size first lets length be compared against size - rva, so rva + length is
  // never computed and cannot wrap: rva 0xFFFFFFF0 with length 0x20 is refused rather than
  // wrapping to 0x10.
  if (rva > module->size || length > module->size - rva) return nullptr;
  return module->base + rva;
}

// A NUL-terminated string inside the image.
const char* StringAt(const PeModule* module, uint32_t rva) {
  // Needs one byte at rva, then looks for the terminator only up to the mapping's end, so a string
  // running off the image gives null.
  unsigned char* at = At(module, rva, 1);
  if (at == nullptr) return nullptr;
  return memchr(at, 0, module->size - rva) != nullptr ? reinterpret_cast<const char*>(at) : nullptr;
}

// Reserves the image's pages anywhere but at the preferred base, so that the relocations are
// exercised on every load.
unsigned char* MapImage(uint32_t size, uint32_t preferred) {
  // The kernel picks the address. If it happens to be the preferred base, a second mapping is made
  // while the first still holds that range, so the second lands elsewhere; the first is then
  // released.
  void* first = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (first == MAP_FAILED) return nullptr;
  if (PeWord(first) != preferred) return static_cast<unsigned char*>(first);
  void* second = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  munmap(first, size);
  return second == MAP_FAILED ? nullptr : static_cast<unsigned char*>(second);
}

// The headers are copied first, cut to the file's length, then each section's raw bytes go to its
// RVA. The part past the raw size stays zero, as anonymous mappings start zero-filled.
bool CopySections(PeModule* module, const std::vector<unsigned char>& file,
                  const PeHeaders& headers, std::string* error) {
  memcpy(module->base, file.data(),
         headers.headersSize < file.size() ? headers.headersSize : file.size());
  for (uint16_t i = 0; i < headers.sectionCount; ++i) {
    const unsigned char* section = &file[headers.sections + 40u * i];
    const uint32_t virtualSize = LittleU32(section + 8), rva = LittleU32(section + 12);
    uint32_t rawSize = LittleU32(section + 16);
    const uint32_t rawOffset = LittleU32(section + 20);
    // Raw bytes past the virtual size are not copied; a virtual size of 0 leaves the raw size as
    // the section's extent.
    if (virtualSize != 0 && rawSize > virtualSize) rawSize = virtualSize;
    // The larger size must fit in the image, so both the copied bytes and the zero tail lie inside
    // it.
    unsigned char* target = At(module, rva, rawSize > virtualSize ? rawSize : virtualSize);
    if (target == nullptr || rawOffset > file.size() || rawSize > file.size() - rawOffset) {
      *error = "section " + std::to_string(i) + " lies outside the image or the file";
      return false;
    }
    if (rawSize != 0) memcpy(target, &file[rawOffset], rawSize);
  }
  return true;
}

bool Relocate(PeModule* module, uint32_t rva, uint32_t size, std::string* error) {
  // The arithmetic is unsigned and wraps, so the delta moves addresses down as well as up:
  // preferred 0x10000000 and base 0x08000000 give 0xF8000000, turning 0x10001234 into 0x08001234.
  const uint32_t delta = PeWord(module->base) - module->preferred;
  const unsigned char* block = At(module, rva, size);
  if (block == nullptr) {
    *error = "relocations outside the image";
    return false;
  }
  const unsigned char* end = block + size;
  // Each block is an 8-byte header (page RVA, block size) followed by 16-bit entries; a tail
  // shorter than 8 bytes ends the walk.
  while (end - block >= 8) {
    const uint32_t page = LittleU32(block), blockSize = LittleU32(block + 4);
    // A size of at least 8 makes each step advance, and bounding it by the rest of the directory
    // keeps its entries inside the directory.
    if (blockSize < 8 || blockSize > static_cast<uint32_t>(end - block)) {
      *error = "malformed relocation block";
      return false;
    }
    for (uint32_t at = 8; at + 2 <= blockSize; at += 2) {
      const uint16_t entry = LittleU16(block + at);
      const unsigned type = entry >> 12;
      if (type == 0) continue;  // padding
      // An entry's top 4 bits are its type and its low 12 bits the offset within the block's page.
      unsigned char* field = At(module, page + (entry & 0xFFFu), 4);
      if (type != 3 || field == nullptr) {  // 3: a 32-bit address
        *error = "unsupported relocation of type " + std::to_string(type);
        return false;
      }
      Put32(field, LittleU32(field) + delta);
    }
    block += blockSize;
  }
  return true;
}

// Walks the 20-byte import descriptors up to one with neither a name nor an address table. For
// each DLL it reads the lookup table, or the address table itself when there is none, and writes
// each bound address into the matching address-table slot.
bool BindImports(PeModule* module, uint32_t rva, uint32_t size, std::string* error) {
  if (size == 0) return true;
  const std::vector<Binding> bindings = Bindings();
  for (uint32_t descriptor = rva;; descriptor += 20) {
    const unsigned char* d = At(module, descriptor, 20);
    if (d == nullptr) {
      *error = "import table outside the image";
      return false;
    }
    const uint32_t lookup = LittleU32(d), nameRva = LittleU32(d + 12), slots = LittleU32(d + 16);
    // An all-empty descriptor ends the table.
    if (nameRva == 0 && slots == 0) return true;
    const char* dll = StringAt(module, nameRva);
    if (dll == nullptr) {
      *error = "import without a DLL name";
      return false;
    }
    for (uint32_t i = 0;; ++i) {
      unsigned char* slot = At(module, slots + 4 * i, 4);
      const unsigned char* entry = At(module, (lookup != 0 ? lookup : slots) + 4 * i, 4);
      if (slot == nullptr || entry == nullptr) {
        *error = std::string("import table of ") + dll + " outside the image";
        return false;
      }
      const uint32_t value = LittleU32(entry);
      if (value == 0) break;
      // The high bit marks an import by ordinal, which the bindings cannot supply; the ordinal
      // goes into the message.
      if ((value & 0x80000000u) != 0) {
        *error = std::string("unprovided import ") + dll + "!#" + std::to_string(value & 0xFFFF);
        return false;
      }
      const char* name = StringAt(module, value + 2);  // after the hint
      if (name == nullptr) {
        *error = std::string("import of ") + dll + " without a name";
        return false;
      }
      uint32_t address = 0;
      // Every binding is scanned, so a later match would replace an earlier one.
      for (const Binding& binding : bindings) {
        if (strcasecmp(binding.dll, dll) == 0 && strcmp(binding.name, name) == 0) {
          address = binding.address;
        }
      }
      if (address == 0) {
        *error = std::string("unprovided import ") + dll + "!" + name;
        return false;
      }
      Put32(slot, address);
    }
  }
}

// First makes the whole mapping read-only, so the headers and any gaps between sections stay that
// way. Then it gives each section the rights its characteristics flags ask for.
bool Protect(PeModule* module, const std::vector<unsigned char>& file, const PeHeaders& headers,
             std::string* error) {
  if (mprotect(module->base, module->size, PROT_READ) != 0) {
    *error = "cannot protect the image";
    return false;
  }
  for (uint16_t i = 0; i < headers.sectionCount; ++i) {
    const unsigned char* section = &file[headers.sections + 40u * i];
    const uint32_t virtualSize = LittleU32(section + 8), rva = LittleU32(section + 12);
    const uint32_t rawSize = LittleU32(section + 16), flags = LittleU32(section + 36);
    // Adding kPage - 1 before the division below rounds the extent up to whole pages: 0x1801 bytes
    // become 0x2000.
    const uint32_t length = (virtualSize > rawSize ? virtualSize : rawSize) + kPage - 1;
    // 0x80000000 asks for write, 0x20000000 for execute and 0x40000000 for read.
    const bool write = (flags & 0x80000000u) != 0, execute = (flags & 0x20000000u) != 0;
    if (write && execute) {
      *error = "section " + std::to_string(i) + " is both writable and executable";
      return false;
    }
    const int protection = ((flags & 0x40000000u) != 0 ? PROT_READ : 0) | (write ? PROT_WRITE : 0) |
                           (execute ? PROT_EXEC : 0);
    // mprotect works on whole pages, so a section must start on a page boundary.
    if (rva % kPage != 0 || At(module, rva, length / kPage * kPage) == nullptr ||
        mprotect(module->base + rva, length / kPage * kPage, protection) != 0) {
      *error = "cannot protect section " + std::to_string(i);
      return false;
    }
  }
  return true;
}

// DllMain's three arguments: the module handle, which is the load base, the reason and a reserved
// zero.
uint32_t CallEntry(const PeModule* module, uint32_t reason) {
  const uint32_t args[3] = {PeWord(module->base), reason, 0};
  return PeCall(module, PeWord(module->base) + module->entry, "the entry point", args, 3);
}

}  // namespace

PeModule* LoadPeModule(const std::string& path, uint32_t stackOffset, std::string* error) {
  std::vector<unsigned char> file;
  if (!ReadPeFile(path, &file)) {
    *error = "cannot read " + path;
    return nullptr;
  }
  PeHeaders headers;
  if (!ReadPeHeaders(file, &headers, error)) return nullptr;
  PeModule* module = new PeModule;
  // Rounded up to whole pages: an image size of 0x2345 maps 0x3000 bytes.
  module->size = (headers.imageSize + kPage - 1) / kPage * kPage;
  module->preferred = headers.imageBase;
  module->entry = headers.entry;
  module->stackOffset = stackOffset;
  // For a path without a slash, find_last_of gives npos, and npos + 1 wraps to 0, keeping the
  // whole path.
  module->name = path.substr(path.find_last_of('/') + 1);
  // Directory 0 is the exports, 1 the imports and 5 the base relocations.
  PeDirectory(file, headers, 0, &module->exportRva, &module->exportSize);
  uint32_t importRva, importSize, relocRva, relocSize;
  PeDirectory(file, headers, 1, &importRva, &importSize);
  PeDirectory(file, headers, 5, &relocRva, &relocSize);
  module->base = MapImage(module->size, module->preferred);
  if (module->base == nullptr) {
    *error = "cannot map the image";
    delete module;
    return nullptr;
  }
  bool ok = CopySections(module, file, headers, error);
  // Relocations run only when the image moved; MapImage avoids the preferred base, so that happens
  // on each load.
  if (ok && PeWord(module->base) != module->preferred) {
    if (relocSize == 0) {
      *error = "the image has no relocations and cannot be moved";
      ok = false;
    } else {
      ok = Relocate(module, relocRva, relocSize, error);
    }
  }
  // Relocations and import slots are written while the mapping is still writable. Protect then
  // sets each section's rights, and only after that does the entry point run.
  ok = ok && BindImports(module, importRva, importSize, error) &&
       Protect(module, file, headers, error);
  // The result must equal TRUE exactly; any other value fails the load.
  if (ok && module->entry != 0 && CallEntry(module, kDllProcessAttach) != TRUE) {
    *error = "the entry point refused DLL_PROCESS_ATTACH";
    ok = false;
  }
  // The entry point is not called with DLL_PROCESS_DETACH on this path; only the mapping and the
  // module are released.
  if (!ok) {
    munmap(module->base, module->size);
    delete module;
    return nullptr;
  }
  return module;
}

// Detach runs before the unmap, while the image's code is still mapped.
void UnloadPeModule(PeModule* module) {
  if (module->entry != 0) CallEntry(module, kDllProcessDetach);
  munmap(module->base, module->size);
  delete module;
}

// Subtracts the directory's ordinal base from the ordinal to index the export address table: base
// 1 and ordinal 3 read entry 2. A missing directory, an index out of range, an empty slot or a
// forwarded export gives 0.
uint32_t PeExportByOrdinal(const PeModule* module, uint32_t ordinal) {
  const unsigned char* directory = At(module, module->exportRva, 40);
  if (module->exportSize == 0 || directory == nullptr) return 0;
  const uint32_t base = LittleU32(directory + 16), count = LittleU32(directory + 20);
  // ordinal - base is taken only after ordinal >= base, so it cannot wrap.
  if (ordinal < base || ordinal - base >= count) return 0;
  const unsigned char* slot = At(module, LittleU32(directory + 28) + 4 * (ordinal - base), 4);
  const uint32_t rva = slot != nullptr ? LittleU32(slot) : 0;
  // An address inside the export directory is the name of another DLL's export.
  const bool forwarded = rva >= module->exportRva && rva - module->exportRva < module->exportSize;
  if (rva == 0 || forwarded || At(module, rva, 1) == nullptr) return 0;
  return PeWord(module->base) + rva;
}

// Scans the name pointer table in order. A matching name's index selects its 16-bit entry in the
// ordinal table, which is relative to the base, so the base is added back before
// PeExportByOrdinal.
uint32_t PeExportByName(const PeModule* module, const char* name) {
  const unsigned char* directory = At(module, module->exportRva, 40);
  if (module->exportSize == 0 || directory == nullptr) return 0;
  const uint32_t base = LittleU32(directory + 16), names = LittleU32(directory + 24);
  for (uint32_t i = 0; i < names; ++i) {
    const unsigned char* nameSlot = At(module, LittleU32(directory + 32) + 4 * i, 4);
    const unsigned char* ordinalSlot = At(module, LittleU32(directory + 36) + 2 * i, 2);
    // A table running outside the image ends the search with 0 rather than skipping the entry.
    if (nameSlot == nullptr || ordinalSlot == nullptr) return 0;
    const char* exported = StringAt(module, LittleU32(nameSlot));
    if (exported != nullptr && strcmp(exported, name) == 0) {
      return PeExportByOrdinal(module, base + LittleU16(ordinalSlot));
    }
  }
  return 0;
}

uint32_t PeLoadBase(const PeModule* module) {
  return PeWord(module->base);
}

uint32_t PePreferredBase(const PeModule* module) {
  return module->preferred;
}

// The mapping's size, rounded up to pages, not the header's image size.
uint32_t PeImageSize(const PeModule* module) {
  return module->size;
}

// Calls made here are checked at this module's stack offset, and any breach is reported under its
// file name.
uint32_t PeCall(const PeModule* module, uint32_t target, const char* what, const uint32_t* args,
                uint32_t count) {
  return PeCheckedCallOrAbort(module->name.c_str(), module->stackOffset, target, what, args, count);
}
