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
  plan.durable = false;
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
