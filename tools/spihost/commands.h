// The commands of spihost, and the steps they share: loading the plug-in and what its refusals
// mean; batch.h has the inputs and outputs of decode and encode. Each command prints its
// results, hands every failure to Report (console.h) and returns the exit code of the first.
#ifndef SPIQLM_TOOLS_SPIHOST_COMMANDS_H
#define SPIQLM_TOOLS_SPIHOST_COMMANDS_H

#include <string>
#include <vector>

#include "imageio/imageio.h"
#include "loader/plugin_loader.h"
#include "tools/spihost/command_line.h"
#include "tools/spihost/output_file.h"
#include "tools/spihost/qlm_input.h"
#include "tools/spihost/result.h"

int RunInfo(const Options& options);
int RunCheck(const Options& options);
int RunDecode(const Options& options);
int RunEncode(const Options& options);
int RunThumbnail(const Options& options);

// Loads --plugin or the default module, and names in `*path` the file loaded (found as
// PluginPathFor says). Fails with 8 and the system's message, and what the file is when it is
// not a module this program loads.
Result LoadPluginFor(const Options& options, SpiPlugin* plugin, std::string* path);

// What a result of GetPicture other than 0 means for decode and check alike: the exit code, and
// why, for a file that is not a QLM image what is wrong with it.
Result DecodeRefused(int result, QlmSource* source);

// Reads a picture file (or standard input) of any format imageio reads, and its modification
// time. Fails with 6 when it cannot be read, 11 when it is no picture imageio reads.
Result ReadPictureFile(const std::string& name, Picture* picture, FileTime* modified);

// The inputs of the command, which no output may replace. Inputs that cannot be opened are
// left out: they fail on their own.
std::vector<Guarded> GuardInputs(const std::vector<std::string>& inputs);

#endif  // SPIQLM_TOOLS_SPIHOST_COMMANDS_H
