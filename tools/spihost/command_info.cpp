// info: the plug-in's information strings and where it was loaded from, and the libqlm that
// spihost itself reads and writes QLM files with.
#include "qlm.h"
#include "tools/spihost/commands.h"
#include "tools/spihost/console.h"

namespace {

// Index 0 and 1 and a pattern and a name for each format: far more than any plug-in has. One
// that answers for every index would otherwise never end the list.
constexpr int kMostInfoStrings = 256;

// Prints the strings, each as far as the plug-in says it goes, as long as that is inside the
// buffer it was given.
Result ListStrings(const SpiPlugin& plugin, const std::string& path) {
  for (int index = 0;; ++index) {
    char text[256];
    const int length = plugin.GetPluginInfo(index, text, sizeof text);
    if (length <= 0) return Result{};
    if (index == kMostInfoStrings) {
      return Failure(kExitPluginFault, path,
                     "the plug-in broke its interface: GetPluginInfo gives a string for every "
                     "index up to " +
                         std::to_string(kMostInfoStrings) + " and never ends its list");
    }
    if (length > int(sizeof text)) {
      return Failure(kExitPluginFault, path,
                     "the plug-in broke its interface: GetPluginInfo(" + std::to_string(index) +
                         ") says its string is " + std::to_string(length) +
                         " bytes in a buffer of " + std::to_string(sizeof text));
    }
    Print("%d: %.*s\n", index, length, text);
  }
}

}  // namespace

int RunInfo(const Options& options) {
  SpiPlugin plugin;
  std::string path;
  Result result = LoadPluginFor(options, &plugin, &path);
  if (!result.ok()) return Report(result);
  result = ListStrings(plugin, path);
  if (result.ok()) {
    Print("plug-in: %s\n", path.c_str());
    Print("spihost's own QLM reader and writer: libqlm %s\n", qlm_version());
  }
  UnloadPlugin(&plugin);
  return Report(result);
}
