// decode: QLM files through the plug-in into BMP, PNG or PPM files.
//
// The inputs and their outputs are named first (batch.h); then for each input: the input
// opened (and salvaged with --salvage), its output planned (whose file it is comes first), the
// format its name or --format asks for, the plug-in's decode, its blocks written as that
// format, and the output written safely.
#include "imageio/imageio.h"
#include "tools/spihost/batch.h"
#include "tools/spihost/commands.h"
#include "tools/spihost/console.h"
#include "tools/spihost/interrupt.h"
#include "tools/spihost/threads.h"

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

// The plug-in's blocks as a file in `format`, and the picture's size for the message. A format
// that cannot hold the picture is the output's failure; blocks that break the interface are
// the plug-in's.
Result Encoded(const SpiPlugin& plugin, const Blocks& blocks, ImageFormat format, const Item& item,
               std::vector<unsigned char>* file, BitmapSize* size) {
  const unsigned char* header = static_cast<unsigned char*>(plugin.LocalLock(blocks.info));
  const unsigned char* bits = static_cast<unsigned char*>(plugin.LocalLock(blocks.pixels));
  size_t pixelBytes = plugin.LocalSize(blocks.pixels);
  const DecodedBitmap bitmap{header, bits, pixelBytes};
  Result result;
  std::string why;
  if (header == nullptr || plugin.LocalSize(blocks.info) < 40 ||
      (bits == nullptr && pixelBytes != 0)) {
    result = Failure(kExitPluginFault, item.input, "the plug-in returned unusable blocks");
  } else if (!CheckBitmap(bitmap, size, &why)) {
    result = Failure(kExitPluginFault, item.input, why);
  } else if (format == ImageFormat::kPng && (size->width == 0 || size->height == 0)) {
    result = Failure(kExitCannotWrite, item.output,
                     "a PNG cannot hold a picture of no pixels (" + std::to_string(size->width) +
                         " x " + std::to_string(size->height) + "); write BMP or PPM instead");
  } else if (!EncodeBitmap(bitmap, format, file, size, &why)) {
    result = Failure(kExitCannotWrite, item.output, why);
  }
  if (header != nullptr) plugin.LocalUnlock(blocks.info);
  if (bits != nullptr) plugin.LocalUnlock(blocks.pixels);
  return result;
}

// Runs the plug-in's decode, one at a time: a plug-in of this interface need not take calls
// from several threads at once. A stop cancels it through the progress callback.
Result Decode(const SpiPlugin& plugin, QlmSource* source, Blocks* blocks) {
  static Lock one_at_a_time;
  const PluginArguments call = ArgumentsFor(source);
  int result;
  {
    Locked locked(one_at_a_time);
    BeginCancellable();
    result = plugin.GetPicture(call.from, call.length, call.flags, &blocks->info, &blocks->pixels,
                               OnProgress, 0);
    EndCancellable();
  }
  if (result == kSpiOk && PendingSignal() == 0) return Result{};
  FreeBlocks(plugin, blocks);
  if (PendingSignal() != 0) return Failure(kExitSignalBase, source->input.name, "interrupted");
  return DecodeRefused(result, source);
}

Done DecodeOne(const SpiPlugin& plugin, const Options& options, const Item& item, Guards* guards) {
  SetWorkName(item.input);
  Done done;
  QlmSource source;
  Result result = OpenQlmSource(item.input, options.memory, &source);
  std::string salvaged;
  if (result.ok() && options.salvage) result = Salvage(&source, &salvaged);
  if (result.ok() && !source.tooLarge.empty()) {
    result = Failure(kExitNotQlm, item.input, source.tooLarge);
  }
  OutputPlan plan;
  ImageFormat format = options.format;
  if (result.ok()) result = PlanItem(options, item, *guards, &plan, &done.skipped);
  if (result.ok() && done.skipped) {
    CloseQlmSource(&source);
    done.said = Label(item.input) + ": skipped, " + Shown(item.output) + " exists (-n)\n";
    return done;
  }
  if (result.ok()) result = ChooseFormat(options, plan, &format);
  std::string why;
  if (result.ok() && format == ImageFormat::kPng && !PngAvailable(&why)) {
    result = Failure(kExitCannotWrite, item.output, why);
  }
  Blocks blocks;
  if (result.ok()) result = Decode(plugin, &source, &blocks);
  const FileTime modified = options.preserve ? source.input.modified : FileTime{};
  CloseQlmSource(&source);
  std::vector<unsigned char> file;
  BitmapSize size;
  if (result.ok()) result = Encoded(plugin, blocks, format, item, &file, &size);
  FreeBlocks(plugin, &blocks);
  std::string said;
  if (result.ok() && plan.way != OutputWay::kStandardOutput) {
    said = Label(item.input) + ": wrote " + Shown(item.output) + " (" + std::to_string(size.width) +
           " x " + std::to_string(size.height) + ", " + FormatWord(format) + ")\n";
  }
  if (result.ok())
    result = WriteItem(plan, file, item, modified, guards, options.quiet ? "" : said);
  if (result.exit == kExitNotQlm) result.why = "not a QLM image: " + result.why;
  done.result = result;
  if (!result.ok()) return done;
  if (!salvaged.empty()) done.note = "salvaged: " + salvaged;
  done.said = said;
  return done;
}

}  // namespace

int RunDecode(const Options& options) {
  std::vector<Item> items;
  Result listed = ListInputs(
      options, [](const std::string& name) { return HasExtension(name, {"qlm"}); }, &items);
  if (!listed.ok()) return UsageError(options.command, listed.why);
  NameOutputs(options, std::string(".") + FormatWord(options.format), &items);
  SpiPlugin plugin;
  std::string pluginPath;
  Result loaded = LoadPluginFor(options, &plugin, &pluginPath);
  if (!loaded.ok()) return Report(loaded);
  std::vector<std::string> inputs;
  for (const Item& item : items) inputs.push_back(item.input);
  std::vector<Guarded> guarded = GuardInputs(inputs);
  guarded.push_back(Guarded{FileId{}, "the plug-in this command runs"});
  IdentifyPath(pluginPath, &guarded.back().id);
  Guards guards(guarded);
  int exit = RunBatch(options, &items,
                      [&](const Item& item) { return DecodeOne(plugin, options, item, &guards); });
  UnloadPlugin(&plugin);
  return exit;
}
