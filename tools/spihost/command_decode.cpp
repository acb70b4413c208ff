// decode: QLM files through the plug-in into BMP, PNG or PPM files.
//
// For each input: the output's name and plan (whose file it is comes first), the format its
// name or --format asks for, the plug-in's decode with the progress bar, its blocks written as
// that format, and the output written safely. The input's own steps are in qlm_input.h, the
// outputs' in commands.h.
#include <stdio.h>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "imageio/imageio.h"
#include "tools/spihost/commands.h"
#include "tools/spihost/console.h"
#include "tools/spihost/interrupt.h"
#include "tools/spihost/program_location.h"

namespace {

struct Blocks {
  HLOCAL info = nullptr;
  HLOCAL pixels = nullptr;
};

void FreeBlocks(const SpiPlugin& plugin, Blocks* blocks) {
  if (blocks->info != nullptr) plugin.LocalFree(blocks->info);
  if (blocks->pixels != nullptr) plugin.LocalFree(blocks->pixels);
  *blocks = Blocks{};
}

// The format from --format or the output's name. A name with an extension not ours, or one
// that disagrees with --format, would be a mislabelled file: refused. The name of an output
// written through (a FIFO, a device, standard output) says nothing of what it holds.
Result ChooseFormat(const Options& options, const OutputPlan& plan, ImageFormat* format) {
  *format = options.format;
  const std::string& name = plan.name;
  const std::string extension = ExtensionOf(name);
  bool regular = plan.way == OutputWay::kCreate || plan.way == OutputWay::kReplace;
  if (!regular || extension.empty()) return Result{};
  ImageFormat named;
  if (!FormatForWord(extension, &named)) {
    return Failure(kExitUsage, name,
                   "decode writes .bmp, .png, .ppm and .pnm files, not ." + extension +
                       " (--format chooses the format of a name without an extension)");
  }
  if (options.formatGiven && named != options.format) {
    return Failure(kExitUsage, name,
                   std::string("the name says ") + FormatWord(named) + " but --format says " +
                       FormatWord(options.format));
  }
  *format = named;
  return Result{};
}

// The plug-in's blocks as a file in `format`, and the picture's size for the message.
Result Encoded(const SpiPlugin& plugin, const Blocks& blocks, ImageFormat format,
               const std::string& input, std::vector<unsigned char>* file, BitmapSize* size) {
  const unsigned char* header = static_cast<unsigned char*>(plugin.LocalLock(blocks.info));
  const unsigned char* bits = static_cast<unsigned char*>(plugin.LocalLock(blocks.pixels));
  size_t pixelBytes = plugin.LocalSize(blocks.pixels);
  Result result;
  std::string why;
  if (header == nullptr || plugin.LocalSize(blocks.info) < 40 ||
      (bits == nullptr && pixelBytes != 0)) {
    result = Failure(kExitPluginFault, input, "the plug-in returned unusable blocks");
  } else if (!EncodeBitmap(DecodedBitmap{header, bits, pixelBytes}, format, file, size, &why)) {
    result = Failure(kExitPluginFault, input, why);
  }
  if (header != nullptr) plugin.LocalUnlock(blocks.info);
  if (bits != nullptr) plugin.LocalUnlock(blocks.pixels);
  return result;
}

// Runs the plug-in's decode with the progress bar; a stop signal cancels it, and then ends the
// process once the blocks are freed.
Result Decode(const SpiPlugin& plugin, const Options& options, QlmSource* source, Blocks* blocks) {
  const PluginArguments call = ArgumentsFor(source);
  StartProgress(!options.quiet && isatty(fileno(stderr)) != 0);
  BeginCancellable();
  int result = plugin.GetPicture(call.from, call.length, call.flags, &blocks->info, &blocks->pixels,
                                 OnProgress, 0);
  EndCancellable();
  EndProgress();
  if (PendingSignal() != 0) {
    FreeBlocks(plugin, blocks);
    EndByPendingSignal();
  }
  if (result == kSpiOk) return Result{};
  FreeBlocks(plugin, blocks);
  return DecodeRefused(result, source);
}

Result DecodeOne(const SpiPlugin& plugin, const Options& options, const std::string& input,
                 bool sample, std::vector<Guarded>* guarded) {
  SetWorkName(input);
  std::string output;
  Result result = OutputNameFor(options, input, std::string(".") + FormatWord(options.format),
                                !sample, &output);
  if (!result.ok()) return result;
  QlmSource source;
  result = OpenQlmSource(input, options.memory, &source);
  if (result.ok() && !source.tooLarge.empty()) {
    result = Failure(kExitNotQlm, input, source.tooLarge);
  }
  OutputPlan plan;
  ImageFormat format = options.format;
  // Whose file it is comes first: an input is refused whatever its name says.
  if (result.ok()) result = PlanFor(options, output, *guarded, &plan);
  if (result.ok()) result = ChooseFormat(options, plan, &format);
  std::string why;
  if (result.ok() && format == ImageFormat::kPng && !PngAvailable(&why)) {
    result = Failure(kExitCannotWrite, output, why);
  }
  Blocks blocks;
  if (result.ok()) result = Decode(plugin, options, &source, &blocks);
  CloseQlmSource(&source);
  if (!result.ok()) return result;
  std::vector<unsigned char> file;
  BitmapSize size;
  result = Encoded(plugin, blocks, format, input, &file, &size);
  FreeBlocks(plugin, &blocks);
  if (result.ok()) result = WriteFor(plan, file, input, guarded);
  if (result.ok() && !options.quiet && plan.way != OutputWay::kStandardOutput) {
    Print("%s: wrote %s (%u x %u, %s)\n", input.c_str(), output.c_str(), size.width, size.height,
          FormatWord(format));
  }
  return result;
}

}  // namespace

int RunDecode(const Options& options) {
  SpiPlugin plugin;
  std::string pluginPath;
  Result loaded = LoadPluginFor(options, &plugin, &pluginPath);
  if (!loaded.ok()) return Report(loaded);
  bool sample = options.inputs.empty();
  std::vector<std::string> inputs =
      sample ? std::vector<std::string>{DefaultSamplePath()} : options.inputs;
  std::vector<Guarded> guarded = GuardInputs(inputs);
  guarded.push_back(Guarded{FileId{}, "the plug-in this command runs"});
  IdentifyPath(pluginPath, &guarded.back().id);
  int first = kExitOk;
  for (const std::string& input : inputs) {
    Result result = DecodeOne(plugin, options, input, sample, &guarded);
    if (result.exit == kExitNotQlm) result.why = "not a QLM image: " + result.why;
    int code = Report(result);
    if (first == kExitOk) first = code;
  }
  UnloadPlugin(&plugin);
  return first;
}
