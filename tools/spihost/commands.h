// The four commands of spihost, and the steps they share: loading the plug-in, what its
// refusals mean, naming, guarding and writing outputs. Each command prints its results, hands
// every failure to Report (console.h) and returns the exit code of the first.
#ifndef SPIQLM_TOOLS_SPIHOST_COMMANDS_H
#define SPIQLM_TOOLS_SPIHOST_COMMANDS_H

#include <string>
#include <vector>

#include "loader/plugin_loader.h"
#include "tools/spihost/command_line.h"
#include "tools/spihost/output_file.h"
#include "tools/spihost/qlm_input.h"
#include "tools/spihost/result.h"

int RunInfo(const Options& options);
int RunCheck(const Options& options);
int RunDecode(const Options& options);
int RunEncode(const Options& options);

// Loads --plugin or the default module, and names in `*path` the file loaded (found as
// PluginPathFor says). Fails with 8 and the system's message, and what the file is when it is
// not a module this program loads.
Result LoadPluginFor(const Options& options, SpiPlugin* plugin, std::string* path);

// What a result of GetPicture other than 0 means for decode and check alike: the exit code, and
// why, for a file that is not a QLM image what is wrong with it.
Result DecodeRefused(int result, QlmSource* source);

// The inputs of the command, which no output may replace. Inputs that cannot be opened are
// left out: they fail on their own.
std::vector<Guarded> GuardInputs(const std::vector<std::string>& inputs);

// The output for `input`: -o, else in -d's folder or beside the input, its extension replaced
// by `extension` (".bmp"). Fails with a usage error when there is no name to make one from.
Result OutputNameFor(const Options& options, const std::string& input, const std::string& extension,
                     bool besideInput, std::string* name);

// Plans the output `name`; fails with 9 and why it is refused.
Result PlanFor(const Options& options, const std::string& name, const std::vector<Guarded>& guarded,
               OutputPlan* plan);

// Writes the planned output for `input` and notes it, so that a later input of the same command
// cannot replace it; fails with 9 and why it cannot be written.
Result WriteFor(const OutputPlan& plan, const std::vector<unsigned char>& bytes,
                const std::string& input, std::vector<Guarded>* guarded);

#endif  // SPIQLM_TOOLS_SPIHOST_COMMANDS_H
