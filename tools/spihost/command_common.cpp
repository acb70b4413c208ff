// The steps the commands share.
#include "common/common.h"
#include "imageio/imageio.h"
#include "tools/spihost/commands.h"
#include "tools/spihost/files.h"
#include "tools/spihost/module_file.h"
#include "tools/spihost/program_location.h"

namespace {

// The largest picture file read (256 MiB): a 16-bit PPM of 8,000 x 5,000 fits, and it bounds
// what a mistaken input (a disk image, /dev/zero) can take before it is refused.
constexpr uint64_t kLargestPictureFile = uint64_t(256) << 20;

}  // namespace

// Opens the input, takes its modification time, reads at most kLargestPictureFile bytes (passing
// MayBePicture to ReadAll), and closes the input before looking at how the read went. Every path
// below therefore leaves nothing open. A read error becomes kExitCannotOpen. A refusal, an
// oversize input or a picture that ReadPicture rejects becomes kExitBadPicture.
Result ReadPictureFile(const std::string& name, Picture* picture, FileTime* modified) {
  Input input;
  std::string why;
  if (!OpenInput(name, &input, &why)) return Failure(kExitCannotOpen, name, why);
  *modified = input.modified;
  std::vector<unsigned char> bytes;
  ReadResult read = ReadAll(&input, kLargestPictureFile, &bytes, &why, MayBePicture);
  // The size is taken from the input before CloseInput, so the too-large message can still report
  // it.
  uint64_t size = input.size;
  CloseInput(&input);
  if (read == ReadResult::kFailed) return Failure(kExitCannotOpen, name, "cannot read: " + why);
  if (read == ReadResult::kRefused) return Failure(kExitBadPicture, name, why);
  // Only a regular file has a size worth quoting. For a pipe or device, all that is known is that
  // it passed the bound.
  if (read == ReadResult::kTooLarge) {
    return Failure(kExitBadPicture, name,
                   (input.regular ? "file is " + Thousands(size)
                                  : "input is more than " + Thousands(kLargestPictureFile)) +
                       " bytes; pictures of at most " + Thousands(kLargestPictureFile) +
                       " bytes are read");
  }
  if (!ReadPicture(bytes.data(), bytes.size(), picture, &why)) {
    return Failure(kExitBadPicture, name, why);
  }
  return Result{};
}

// Without --plugin the default module's path is used. Otherwise PluginPathFor resolves the name,
// and an empty path means it could not, with `why` saying so.
Result LoadPluginFor(const Options& options, SpiPlugin* plugin, std::string* path) {
  std::string why;
  *path = options.plugin.empty() ? DefaultPluginPath() : PluginPathFor(options.plugin, &why);
  if (path->empty()) {
    return Failure(kExitCannotLoadPlugin, options.plugin, "cannot load the plug-in: " + why);
  }
  // Opening and closing the module first yields a file-level reason, such as a missing or
  // unreadable file, before the loader is asked at all.
  Input file;
  if (!OpenInput(*path, &file, &why)) {
    return Failure(kExitCannotLoadPlugin, *path, "cannot load the plug-in: " + why);
  }
  CloseInput(&file);
  std::string error;
  if (LoadPlugin(*path, Lookup::kByName, plugin, &error)) return Result{};
  // The loader's text begins with what this message says already.
  std::string said = "cannot load plug-in " + *path + ": ";
  // Only a message that starts with exactly "cannot load plug-in PATH: " loses that prefix. Any
  // other loader text is kept whole.
  if (error.compare(0, said.size(), said) == 0) error.erase(0, said.size());
  // When WhyNotLoadable names a cause, that cause leads and the system's text follows. Otherwise
  // the loader's text stands alone.
  std::string kind = WhyNotLoadable(*path);
  return Failure(
      kExitCannotLoadPlugin, *path,
      "cannot load the plug-in: " + (kind.empty() ? error : kind + "; the system says: " + error));
}

// Maps a non-OK plug-in status to a Failure against the input's name. For kSpiNotQlm a specific
// reason from WhyRejected is preferred over the generic one. Any status not listed is reported
// with its number as a plug-in fault.
Result DecodeRefused(int result, QlmSource* source) {
  const std::string& name = source->input.name;
  switch (result) {
    case kSpiNotQlm: {
      std::string why = WhyRejected(source);
      return Failure(kExitNotQlm, name, why.empty() ? "the plug-in refused it" : why);
    }
    case kSpiOutOfMemory:
      return Failure(kExitOutOfMemory, name, "the plug-in ran out of memory");
    case kSpiCannotOpen:
      return Failure(kExitCannotOpen, name, "the plug-in cannot open the file");
    case kSpiCancelled:
      return Failure(kExitPluginFault, name, "the plug-in cancelled the decode unasked");
    default:
      return Failure(kExitPluginFault, name,
                     "the plug-in answered " + std::to_string(result) + ", which it never should");
  }
}

// Collects the identities of the inputs, each labelled as an input, for the guards. A name
// IdentifyPath cannot resolve is dropped here rather than failing the command.
std::vector<Guarded> GuardInputs(const std::vector<std::string>& inputs) {
  std::vector<Guarded> guarded;
  for (const std::string& name : inputs) {
    // Named, not opened: opening a FIFO would take its writer's bytes.
    FileId id = name == "-" ? StandardInputId() : FileId{};
    if (name != "-" && !IdentifyPath(name, &id)) continue;
    guarded.push_back(Guarded{id, "an input of this command"});
  }
  return guarded;
}
