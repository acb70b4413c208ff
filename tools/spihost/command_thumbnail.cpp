// thumbnail: a PNG of any picture spihost reads, within a SIZE x SIZE box, as freedesktop
// thumbnailers are called ("spihost thumbnail -s %s %i %o"), so a desktop shows QLM pictures
// without a loader of its own.
#include "imageio/imageio.h"
#include "tools/spihost/commands.h"
#include "tools/spihost/console.h"
#include "tools/spihost/files.h"
#include "tools/spihost/interrupt.h"

namespace {

// A thumbnailer hands over the name of a file it made for the output, empty: that one is
// replaced as if forced. A file with anything in it is replaced only with -f.
bool EmptyFile(const std::string& name) {
  Input input;
  std::string why;
  if (name == "-" || !OpenInput(name, &input, &why)) return false;
  const bool empty = input.regular && input.size == 0;
  CloseInput(&input);
  return empty;
}

// Until imageio writes any picture as PNG: through a bottom-up 24-bit bitmap.
bool EncodePicturePng(const Picture& picture, std::vector<unsigned char>* file, std::string* why) {
  const uint32_t width = uint32_t(picture.width), height = uint32_t(picture.height);
  const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
  unsigned char header[40] = {40};
  for (int i = 0; i < 4; ++i) {
    header[4 + i] = uint8_t(width >> (8 * i));
    header[8 + i] = uint8_t(height >> (8 * i));
  }
  header[12] = 1, header[14] = 24;
  std::vector<unsigned char> pixels(stride * height + 1);
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < width; ++x) {
      for (size_t c = 0; c < 3; ++c) {
        pixels[(height - 1 - y) * stride + 3 * x + 2 - c] =
            uint8_t((picture.rgb[(y * width + x) * 3 + c] * 255u + 32767) / 65535);
      }
    }
  }
  BitmapSize size;
  return EncodeBitmap(DecodedBitmap{header, pixels.data(), stride * height}, ImageFormat::kPng,
                      file, &size, why);
}

}  // namespace

int RunThumbnail(const Options& options) {
  const std::string& input = options.inputs.front();
  const std::string& output = options.output;
  SetWorkName(input);
  Picture picture;
  FileTime modified;
  Result result = ReadPictureFile(input, &picture, &modified);
  OutputPlan plan;
  std::string why;
  bool exists = false;
  if (result.ok() && !PlanOutput(output, options.force || EmptyFile(output), GuardInputs({input}),
                                 &plan, &why, &exists)) {
    if (exists) why = "exists and is not empty; not replaced (-f replaces it)";
    result = Failure(kExitCannotWrite, output == "-" ? "standard output" : output, why);
  }
  std::vector<unsigned char> file;
  if (result.ok()) {
    FitWithin(int(options.size), &picture);
    if (!EncodePicturePng(picture, &file, &why)) result = Failure(kExitCannotWrite, output, why);
  }
  if (result.ok() && !WriteOutput(plan, file, &why)) {
    result = Failure(kExitCannotWrite, output, "cannot write: " + why);
  }
  return Report(result);
}
