// spihost's command line: the commands, their options, and the text of --help.
//
// Parsing comes from CLI11, so per-command --help, "--" and a missing value behave as in other
// tools; each usage error is one line naming the command, with a hint to its --help.
#ifndef SPIQLM_TOOLS_SPIHOST_COMMAND_LINE_H
#define SPIQLM_TOOLS_SPIHOST_COMMAND_LINE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "imageio/imageio.h"

enum class Command { kInfo, kCheck, kDecode, kEncode, kThumbnail };

struct Options {
  Command command = Command::kInfo;
  std::string plugin;                      // empty: the module installed with spihost
  std::vector<std::string> inputs;         // "-" is standard input
  std::string output;                      // -o; "-" is standard output
  std::string folder;                      // -d: the outputs' folder, made when missing
  ImageFormat format = ImageFormat::kBmp;  // --format, or decode's default
  bool formatGiven = false;                // --format given: else the output's name decides
  bool memory = false;
  bool force = false;
  bool noClobber = false;  // -n: an existing output is skipped, not an error
  bool quiet = false;
  bool recursive = false;  // -r: folders are inputs, their tree recreated under -d
  bool preserve = false;   // -p: outputs keep their input's modification time
  unsigned jobs = 1;       // -j: inputs converted at a time
  bool sample = false;     // decode --sample: the bundled sample is an input
  bool salvage = false;    // decode --salvage
  bool verbose = false;    // check --verbose: what a viewer is told
  bool json = false;       // check --json
  bool dither = false;
  bool fit = false;
  uint16_t background[3] = {65535, 65535, 65535};  // encode --background, 16-bit red, green, blue
  std::string backgroundName;  // --background as given, for the note that it was used; "" if not
  unsigned size = 128;         // thumbnail -s: the box's side
};

// Fills `*options` from the arguments after the program name (UTF-8 on every system). Returns
// -1 when a command is to run; otherwise the exit code, having printed the help, the version or
// the usage error.
int ParseCommandLine(const std::vector<std::string>& arguments, Options* options);

// "spihost COMMAND: PROBLEM; see 'spihost COMMAND --help'" on standard error, for a usage error
// found once the command runs; returns kExitUsage.
int UsageError(Command command, const std::string& problem);

// The command's word, as typed.
const char* CommandWord(Command command);

#endif  // SPIQLM_TOOLS_SPIHOST_COMMAND_LINE_H
