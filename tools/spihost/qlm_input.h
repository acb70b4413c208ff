// QLM files as the host hands them to the plug-in, and, for one it refuses, what was wrong,
// worked out by the host itself from the header and the size.
#ifndef SPIQLM_TOOLS_SPIHOST_QLM_INPUT_H
#define SPIQLM_TOOLS_SPIHOST_QLM_INPUT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/spihost/files.h"
#include "tools/spihost/result.h"
#include "winapi/winapi.h"

// Why a file of `size` bytes that starts with `head` is not a QLM image ("file is 1,000 bytes;
// a 512 x 384 QLM image is 393,220 bytes (truncated)"); empty when it is one.
std::string WhyNotQlm(uint64_t size, const std::vector<unsigned char>& head);

// Why the plug-in gets the file in memory rather than by its name.
enum class InMemory {
  kNo,             // it gets the name
  kAsked,          // --memory
  kStandardInput,  // which has no name
  kStream,         // a FIFO or device, whose bytes can be read once only
  kNameNotAnsi,    // a name the system code page, which the plug-in's names use, cannot hold
  kSalvaged,       // --salvage: an image of the exact size made from a damaged file
};

struct QlmSource {
  Input input;
  bool memory = false;  // the plug-in gets `bytes`, else `moduleName`
  InMemory why = InMemory::kNo;
  std::vector<unsigned char> bytes;  // the whole file, in memory mode
  std::string moduleName;            // the name the plug-in opens, in file mode
  uint64_t size = 0;
  std::string tooLarge;  // why it is not a QLM image, when it is larger than any
};

// Opens a QLM input and makes what the plug-in is handed: its name, or with `memory`, for a
// stream, or for a name the plug-in cannot take, its bytes. Nothing larger than a QLM file
// (QLM_MAX_FILE_SIZE) is ever read into memory or handed to the plug-in, so its `length`, 32
// bits in the 32-bit build, holds every size it is handed. Fails with 6 for an input that cannot
// be opened or read; an input larger than any QLM file is opened, and `tooLarge` says why it is
// not one, from its header alone (or a stream's first bytes).
Result OpenQlmSource(const std::string& name, bool memory, QlmSource* source);

// What the plug-in's calls take for the source: its name with flag 0, or its bytes, their length
// and flag 1. The length is never cut: nothing larger than QLM_MAX_FILE_SIZE is read.
struct PluginArguments {
  char* from;
  LONG_PTR length;
  unsigned flags;
};
PluginArguments ArgumentsFor(QlmSource* source);

// --salvage: makes the source a memory image of its header's exact size, its trailing bytes
// left out and its missing ones zero (black), and says in `*said` what that did ("ignored 2
// trailing bytes"; empty for a file that needed nothing). A file without a header, or one
// above the limit, cannot be salvaged: that fails as decode refuses it.
Result Salvage(QlmSource* source, std::string* said);

// The first `count` bytes, as far as the file has them.
std::vector<unsigned char> HeadOf(QlmSource* source, size_t count);

// What the host sees wrong with the file; empty when header and size agree.
std::string WhyRejected(QlmSource* source);

void CloseQlmSource(QlmSource* source);

#endif  // SPIQLM_TOOLS_SPIHOST_QLM_INPUT_H
