// spihost's exit codes, one for each kind of failure, so scripts can tell them apart. What each
// means is said in one place, exit_codes.txt, which the build makes into --help's table and the
// man page. Those of a refused QLM file equal the plug-in's own result codes.
#ifndef SPIQLM_TOOLS_SPIHOST_EXIT_CODES_H
#define SPIQLM_TOOLS_SPIHOST_EXIT_CODES_H

#include <string>

enum Exit {
  kExitOk = 0,
  kExitNotQlm = 2,   // the header or the size is not that of a QLM image
  kExitSkipped = 3,  // -n: an output existed, so its input was skipped; nothing failed
  kExitOutOfMemory = 4,
  kExitCannotOpen = 6,        // an input cannot be opened or read
  kExitCannotLoadPlugin = 8,  // the module is missing, not a module, or lacks an export
  kExitCannotWrite = 9,       // an output cannot be written or may not be replaced
  kExitUsage = 10,            // the command line is wrong
  kExitBadPicture = 11,       // encode: the picture cannot be read or does not fit
  kExitPluginFault = 12,      // the plug-in broke its interface
};

// Interrupted by a signal: the process ends by that signal, which shells report as 128 plus
// its number (130 for Ctrl-C, 143 for SIGTERM, 129 for SIGHUP); on Windows it exits with that
// number.
constexpr int kExitSignalBase = 128;

// The commands, as bits of the set of those an exit code applies to.
enum CommandBit : unsigned {
  kForInfo = 1u << 0,
  kForCheck = 1u << 1,
  kForDecode = 1u << 2,
  kForEncode = 1u << 3,
  kForThumbnail = 1u << 4,
  kForAll = kForInfo | kForCheck | kForDecode | kForEncode | kForThumbnail,
  kForProgram = 1u << 5,  // the program's own help, where it words a code for all commands
};

// "exit codes:" and a line for each code that applies to the commands in `commands` (one bit:
// a command's own help; kForAll: the program's), each code's meaning wrapped to 80 columns.
std::string ExitCodesText(unsigned commands);

#endif  // SPIQLM_TOOLS_SPIHOST_EXIT_CODES_H
