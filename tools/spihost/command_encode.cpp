// encode: the pictures people have (PNG, BMP, PNM) as QLM files.
//
// For each input: the output's name, the picture read by imageio, the output's plan, the
// picture fitted within 512 x 512 when asked, encoded by libqlm, and written safely.
#include "common/common.h"
#include "imageio/imageio.h"
#include "qlm.h"
#include "tools/spihost/commands.h"
#include "tools/spihost/console.h"
#include "tools/spihost/files.h"
#include "tools/spihost/interrupt.h"

namespace {

// The largest picture file encode reads (256 MiB): a 16-bit PPM of 8,000 x 5,000 fits, and
// it bounds what a mistaken input (a disk image, /dev/zero) can take before it is refused.
constexpr uint64_t kLargestPictureFile = uint64_t(256) << 20;

std::string Size(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

bool NamedQlm(const std::string& name) {
  std::string extension = ExtensionOf(name);
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension.empty() || extension == "qlm";
}

Result ReadFor(const std::string& name, Picture* picture) {
  Input input;
  std::string why;
  if (!OpenInput(name, &input, &why)) return Failure(kExitCannotOpen, name, why);
  std::vector<unsigned char> bytes;
  ReadResult read = ReadAll(&input, kLargestPictureFile, &bytes, &why, MayBePicture);
  uint64_t size = input.size;
  CloseInput(&input);
  if (read == ReadResult::kFailed) return Failure(kExitCannotOpen, name, "cannot read: " + why);
  if (read == ReadResult::kRefused) return Failure(kExitBadPicture, name, why);
  if (read == ReadResult::kTooLarge) {
    return Failure(kExitBadPicture, name,
                   (input.regular ? "file is " + Thousands(size)
                                  : "input is more than " + Thousands(kLargestPictureFile)) +
                       " bytes; encode reads pictures of at most " +
                       Thousands(kLargestPictureFile) + " bytes");
  }
  if (!ReadPicture(bytes.data(), bytes.size(), picture, &why)) {
    return Failure(kExitBadPicture, name, why);
  }
  return Result{};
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

Result EncodeOne(const Options& options, const std::string& input, std::vector<Guarded>* guarded) {
  SetWorkName(input);
  std::string output;
  Result result = OutputNameFor(options, input, ".qlm", true, &output);
  if (!result.ok()) return result;
  if (output != "-" && !NamedQlm(output)) {
    return Failure(kExitUsage, output, "encode writes QLM files; name the output .qlm");
  }
  Picture picture;
  result = ReadFor(input, &picture);
  Flatten(0, 0, 0, &picture);
  OutputPlan plan;
  if (result.ok()) result = PlanFor(options, output, *guarded, &plan);
  if (!result.ok()) return result;
  std::string fitted;
  if (picture.width > QLM_MAX_SIDE || picture.height > QLM_MAX_SIDE) {
    if (!options.fit) {
      return Failure(kExitBadPicture, input,
                     "picture is " + Size(picture.width, picture.height) +
                         "; a QLM image holds at most 512 x 512 (--fit scales it down)");
    }
    fitted = ", scaled down from " + Size(picture.width, picture.height);
    FitWithin(QLM_MAX_SIDE, &picture);
  }
  const std::vector<unsigned char> file = QlmFileOf(picture, options.dither);
  if (file.empty()) return Failure(kExitOutOfMemory, input, "out of memory to dither it");
  result = WriteFor(plan, file, input, guarded);
  if (result.ok() && !options.quiet && plan.way != OutputWay::kStandardOutput) {
    Print("%s: wrote %s (%s%s)\n", input.c_str(), output.c_str(),
          Size(picture.width, picture.height).c_str(), fitted.c_str());
  }
  return result;
}

}  // namespace

int RunEncode(const Options& options) {
  std::vector<Guarded> guarded = GuardInputs(options.inputs);
  int first = kExitOk;
  for (const std::string& input : options.inputs) {
    int code = Report(EncodeOne(options, input, &guarded));
    if (first == kExitOk) first = code;
  }
  return first;
}
