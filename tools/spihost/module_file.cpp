/*
 * Explains why a plug-in module will not load, judging only its opening bytes. ReadElf and ReadPe
 * each recognise one format and fill a Kind with its system, word size and processor.
 * WhyNotLoadable compares that Kind with the host's constants in a fixed order: system first, then
 * word size, then processor. It returns an empty string when nothing is wrong or the file cannot
 * be read.
 */
#include "tools/spihost/module_file.h"

#include <stdint.h>
#include <stdio.h>

#include <vector>

#include "common/common.h"
#include "tools/spihost/files.h"

namespace {

struct Kind {
  bool windows;  // a PE file, else ELF
  // 0 when a PE header names a processor not listed, which skips the word-size check.
  int bits;
  std::string machine;
};

#if defined(__x86_64__) || defined(_M_X64)
const char kHostMachine[] = "x86-64";
#elif defined(__i386__) || defined(_M_IX86)
const char kHostMachine[] = "x86";
#elif defined(__aarch64__) || defined(_M_ARM64)
const char kHostMachine[] = "ARM64";
#else
const char kHostMachine[] = "this processor";
#endif
// Pointer width in bits: 8-byte pointers give 64.
const int kHostBits = static_cast<int>(sizeof(void*) * 8);
// Whether this host loads Windows DLLs: on Windows, and on i386 Linux with the PE loader.
#if defined(_WIN32) || defined(SPIQLM_PE_LOADER)
const bool kHostWindows = true;
#else
const bool kHostWindows = false;
#endif

std::string ElfMachine(unsigned machine) {
  switch (machine) {
    case 3:
      return "x86";
    case 62:
      return "x86-64";
    case 40:
      return "ARM";
    case 183:
      return "ARM64";
    case 243:
      return "RISC-V";
    default:
      return "processor " + std::to_string(machine);
  }
}

// Uses the ELF identification bytes: byte 4 is the class (2 means 64-bit), byte 5 is the data
// encoding (2 means big-endian), and the machine field is at offset 18.
bool ReadElf(const std::vector<unsigned char>& bytes, Kind* kind) {
  if (bytes.size() < 20 || bytes[0] != 0x7F || bytes[1] != 'E' || bytes[2] != 'L' ||
      bytes[3] != 'F') {
    return false;
  }
  kind->windows = false;
  kind->bits = bytes[4] == 2 ? 64 : 32;
  kind->machine = ElfMachine(bytes[5] != 2 ? LittleU16(&bytes[18]) : BigU16(&bytes[18]));
  return true;
}

bool ReadPe(const std::vector<unsigned char>& bytes, Kind* kind) {
  if (bytes.size() < 64 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
  // Offset 60 holds where the PE header starts.
  uint32_t at = LittleU32(&bytes[60]);
  // at must be at most size - 6 so the signature and the two-byte machine field at at + 4 stay
  // inside bytes.
  if (at > bytes.size() - 6 || bytes[at] != 'P' || bytes[at + 1] != 'E' || bytes[at + 2] != 0 ||
      bytes[at + 3] != 0) {
    return false;
  }
  kind->windows = true;
  switch (LittleU16(&bytes[at + 4])) {
    case 0x14C:
      kind->bits = 32, kind->machine = "x86";
      break;
    case 0x8664:
      kind->bits = 64, kind->machine = "x86-64";
      break;
    case 0xAA64:
      kind->bits = 64, kind->machine = "ARM64";
      break;
    case 0x1C4:
      kind->bits = 32, kind->machine = "ARM";
      break;
    default:
      kind->bits = 0, kind->machine = "an unknown processor";
  }
  return true;
}

std::string Described(const Kind& kind) {
  return std::string(kind.windows ? "a Windows DLL" : "an ELF module") + " for " + kind.machine;
}

std::string Opening(const std::vector<unsigned char>& bytes) {
  if (bytes.empty()) return "the file is empty";
  std::string hex = "it starts with";
  // Shows at most 8 bytes. Example: bytes 00 01 give "it starts with 00 01".
  for (size_t i = 0; i < bytes.size() && i < 8; ++i) {
    char byte[4];
    snprintf(byte, sizeof byte, " %02x", bytes[i]);
    hex += byte;
  }
  return hex;
}

}  // namespace

std::string WhyNotLoadable(const std::string& path) {
  Input input;
  std::string why;
  std::vector<unsigned char> bytes;
  if (!OpenInput(path, &input, &why)) return "";
  // Only a regular file is read, asking ReadStart for up to 4096 bytes. Open or read failures
  // return "" and leave the report to the loader's own error.
  bool read = input.regular && ReadStart(&input, 4096, &bytes, &why);
  CloseInput(&input);
  if (!read) return "";
  Kind kind;
  if (!ReadElf(bytes, &kind) && !ReadPe(bytes, &kind)) {
    return "not a module: neither an ELF nor a PE (Windows DLL) file; " + Opening(bytes);
  }
  // Which system a module is for comes first: a Windows DLL is never loaded by an ELF host,
  // whatever its word size, so naming the size would suggest that another size loads.
  if (kind.windows != kHostWindows) {
    return kind.windows
               ? Described(kind) + " cannot be loaded by this host, which loads ELF modules (" +
                     (kind.bits != 0 ? "the " + std::to_string(kind.bits) + "-bit spihost.exe"
                                     : "spihost.exe") +
                     " on Windows loads it)"
               : Described(kind) +
                     " cannot be loaded by this host, which loads Windows "
                     "DLLs";
  }
  // An ELF module for x86 on a 64-bit x86-64 ELF host fails here with "a 32-bit module cannot be
  // loaded by this 64-bit host (an ELF module for x86; this spihost is for x86-64)".
  if (kind.bits != 0 && kind.bits != kHostBits) {
    return "a " + std::to_string(kind.bits) + "-bit module cannot be loaded by this " +
           std::to_string(kHostBits) + "-bit host (" + Described(kind) + "; this spihost is for " +
           kHostMachine + ")";
  }
  // Reached when the system and word size match, as with a 64-bit ARM64 module on an x86-64 host.
  if (kind.machine != kHostMachine) {
    return Described(kind) + " cannot be loaded by this host for " + kHostMachine;
  }
  return "";
}
