// encode: the pictures people have as QLM files.
//
// The inputs and their outputs are named first (batch.h); then for each input: its output
// planned, the picture read by imageio, its transparency laid on the background, fitted within
// 512 x 512 when asked, encoded by libqlm, and written safely.
#include "common/common.h"
#include "imageio/imageio.h"
#include "qlm.h"
#include "tools/spihost/batch.h"
#include "tools/spihost/commands.h"
#include "tools/spihost/console.h"
#include "tools/spihost/files.h"
#include "tools/spihost/interrupt.h"

namespace {

std::string Size(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

bool NamedQlm(const std::string& name) {
  return ExtensionOf(name).empty() || HasExtension(name, {"qlm"});
}

// The QLM file of a picture that fits, through libqlm: its 16-bit samples are QLM_RGB16 rows.
std::vector<unsigned char> QlmFileOf(const Picture& picture, bool dither) {
  const qlm_info info = {uint32_t(picture.width), uint32_t(picture.height)};
  std::vector<unsigned char> file(qlm_file_size(&info));
  const int status =
      qlm_encode(picture.rgb.data(), info.width, info.height, ptrdiff_t(info.width) * 6, QLM_RGB16,
                 dither ? QLM_ENCODE_DITHER : 0, file.data(), file.size());
  // The only status left once the sides fit and the room is the file's: no memory to dither.
  if (status != QLM_OK) file.clear();
  return file;
}

Done EncodeOne(const Options& options, const Item& item, Guards* guards) {
  SetWorkName(item.input);
  Done done;
  if (item.output != "-" && !NamedQlm(item.output)) {
    done.result = Failure(kExitUsage, item.output, "encode writes QLM files; name the output .qlm");
    return done;
  }
  OutputPlan plan;
  Result result = PlanItem(options, item, *guards, &plan, &done.skipped);
  if (result.ok() && done.skipped) {
    done.said = Label(item.input) + ": skipped, " + Shown(item.output) + " exists (-n)\n";
    return done;
  }
  Picture picture;
  FileTime modified;
  if (result.ok()) result = ReadPictureFile(item.input, &picture, &modified);
  if (result.ok() &&
      Flatten(options.background[0], options.background[1], options.background[2], &picture)) {
    done.note = "transparent pixels laid on " + (options.backgroundName.empty()
                                                     ? "white (--background chooses another color)"
                                                     : options.backgroundName);
  }
  std::string fitted;
  if (result.ok() && (picture.width > QLM_MAX_SIDE || picture.height > QLM_MAX_SIDE)) {
    if (!options.fit) {
      result = Failure(kExitBadPicture, item.input,
                       "picture is " + Size(picture.width, picture.height) +
                           "; a QLM image holds at most 512 x 512 (--fit scales it down)");
    } else {
      fitted = ", scaled down from " + Size(picture.width, picture.height);
      FitWithin(QLM_MAX_SIDE, &picture);
    }
  }
  std::vector<unsigned char> file;
  if (result.ok()) {
    file = QlmFileOf(picture, options.dither);
    if (file.empty()) result = Failure(kExitOutOfMemory, item.input, "out of memory to dither it");
  }
  std::string said;
  if (result.ok() && plan.way != OutputWay::kStandardOutput) {
    said = Label(item.input) + ": wrote " + Shown(item.output) + " (" +
           Size(picture.width, picture.height) + fitted + ")\n";
  }
  if (result.ok()) {
    result = WriteItem(plan, file, item, options.preserve ? modified : FileTime{}, guards,
                       options.quiet ? "" : said);
  }
  done.result = result;
  if (result.ok()) done.said = said;
  return done;
}

// The names -r takes from a folder: those of the pictures encode reads.
bool PictureName(const std::string& name) {
  return HasExtension(name, {"png", "jpg", "jpeg", "jpe", "webp", "tif", "tiff", "gif", "bmp",
                             "dib", "pbm", "pgm", "ppm", "pnm", "pam"});
}

}  // namespace

int RunEncode(const Options& options) {
  std::vector<Item> items;
  Result listed = ListInputs(options, PictureName, &items);
  if (!listed.ok()) return UsageError(options.command, listed.why);
  NameOutputs(options, ".qlm", &items);
  std::vector<std::string> inputs;
  for (const Item& item : items) inputs.push_back(item.input);
  Guards guards(GuardInputs(inputs));
  return RunBatch(options, &items,
                  [&](const Item& item) { return EncodeOne(options, item, &guards); });
}
