// The steps the commands share.
#include "imageio/imageio.h"
#include "tools/spihost/commands.h"
#include "tools/spihost/files.h"
#include "tools/spihost/module_file.h"
#include "tools/spihost/program_location.h"

namespace {

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `path` with its extension, if it has one, replaced by `extension` (".bmp").
std::string WithExtension(const std::string& path, const std::string& extension) {
  return path.substr(0, ExtensionDot(path)) + extension;
}

// An output as messages name it.
std::string OutputLabel(const std::string& name) {
  return name == "-" ? "standard output" : name;
}

std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  char last = folder.back();
  return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

}  // namespace

Result LoadPluginFor(const Options& options, SpiPlugin* plugin, std::string* path) {
  std::string why;
  *path = options.plugin.empty() ? DefaultPluginPath() : PluginPathFor(options.plugin, &why);
  if (path->empty()) {
    return Failure(kExitCannotLoadPlugin, options.plugin, "cannot load the plug-in: " + why);
  }
  Input file;
  if (!OpenInput(*path, &file, &why)) {
    return Failure(kExitCannotLoadPlugin, *path, "cannot load the plug-in: " + why);
  }
  CloseInput(&file);
  std::string error;
  if (LoadPlugin(*path, Lookup::kByName, plugin, &error)) return Result{};
  // The loader's text begins with what this message says already.
  std::string said = "cannot load plug-in " + *path + ": ";
  if (error.compare(0, said.size(), said) == 0) error.erase(0, said.size());
  std::string kind = WhyNotLoadable(*path);
  return Failure(
      kExitCannotLoadPlugin, *path,
      "cannot load the plug-in: " + (kind.empty() ? error : kind + "; the system says: " + error));
}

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

Result OutputNameFor(const Options& options, const std::string& input, const std::string& extension,
                     bool besideInput, std::string* name) {
  if (!options.output.empty()) {
    *name = options.output;
  } else if (input == "-") {
    return Failure(kExitUsage, input,
                   "standard input has no name to make an output name from; give -o FILE or "
                   "-o -");
  } else if (!options.folder.empty()) {
    *name = Joined(options.folder, WithExtension(BaseName(input), extension));
  } else {
    *name =
        besideInput ? WithExtension(input, extension) : WithExtension(BaseName(input), extension);
  }
  return Result{};
}

Result PlanFor(const Options& options, const std::string& name, const std::vector<Guarded>& guarded,
               OutputPlan* plan) {
  std::string why;
  if (PlanOutput(name, options.force, guarded, plan, &why)) return Result{};
  return Failure(kExitCannotWrite, OutputLabel(name), why);
}

Result WriteFor(const OutputPlan& plan, const std::vector<unsigned char>& bytes,
                const std::string& input, std::vector<Guarded>* guarded) {
  std::string why;
  if (!WriteOutput(plan, bytes, &why)) {
    return Failure(kExitCannotWrite, OutputLabel(plan.name), "cannot write: " + why);
  }
  FileId id;
  bool file = plan.way == OutputWay::kReplace || plan.way == OutputWay::kCreate;
  if (file && IdentifyPath(plan.target, &id)) {
    guarded->push_back(Guarded{id, "written by this command already (from " + input + ")"});
  }
  return Result{};
}
