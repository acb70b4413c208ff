// check: whether each file is a QLM image the plug-in decodes, validated as decode would: one
// line a file, or one JSON object; with --verbose, what the plug-in answers when a viewer asks
// it, in plain words.
#include "common/common.h"
#include "qlm.h"
#include "tools/spihost/commands.h"
#include "tools/spihost/console.h"
#include "tools/spihost/files.h"
#include "tools/spihost/interrupt.h"

namespace {

// Viewers hand IsSupported a buffer of this size, whatever the file's size.
const size_t kViewerHeadBytes = 2048;

std::string Offered(int answer) {
  return answer == 1 ? "would offer it to this plug-in (IsSupported: yes)"
                     : "would not offer it to this plug-in (IsSupported: no)";
}

struct Answers {
  int byName = -1;  // -1: not asked
  int byHead = 0;
  bool whole = false;  // GetPictureInfo and GetPicture asked
  int info = 0;
  PictureInfo picture{};
  int decode = 0;
  unsigned headWidth = 0, headHeight = 0;  // the header as the padded head gives it
};

// Asks what a viewer would; `whole` also hands the plug-in the file to read and decode, which
// an input larger than any QLM file never is.
Answers Ask(const SpiPlugin& plugin, QlmSource* source, bool whole) {
  Answers answers;
  std::vector<unsigned char> head = HeadOf(source, kViewerHeadBytes);
  head.resize(kViewerHeadBytes, 0);
  qlm_info header = {0, 0};  // a viewer's head always holds one, maybe above the limit
  qlm_read_header(head.data(), head.size(), &header);
  answers.headWidth = header.width;
  answers.headHeight = header.height;
  char* name = &source->moduleName[0];
  // A small handle value says "no head bytes": the plug-in opens the file by its name.
  if (!source->memory) answers.byName = plugin.IsSupported(name, 0);
  answers.byHead = plugin.IsSupported(name, reinterpret_cast<uintptr_t>(head.data()));
  if (!whole) return answers;
  answers.whole = true;
  const PluginArguments call = ArgumentsFor(source);
  answers.info = plugin.GetPictureInfo(call.from, call.length, call.flags, &answers.picture);
  HLOCAL info = nullptr, pixels = nullptr;
  BeginCancellable();
  answers.decode =
      plugin.GetPicture(call.from, call.length, call.flags, &info, &pixels, OnProgress, 0);
  EndCancellable();
  if (info != nullptr) plugin.LocalFree(info);
  if (pixels != nullptr) plugin.LocalFree(pixels);
  return answers;
}

const char* NotByName(InMemory why) {
  switch (why) {
    case InMemory::kStandardInput:
      return "standard input has no name the plug-in can open";
    case InMemory::kStream:
      return "its bytes can be read once only, so they are handed over in memory";
    case InMemory::kNameNotAnsi:
      return "its name cannot be written in the system code page, which the plug-in's names "
             "use, so the file is handed over in memory";
    case InMemory::kAsked:
    case InMemory::kNo:
    case InMemory::kSalvaged:  // check never salvages
      break;
  }
  return "the file is handed over in memory, as --memory asks";
}

void Explain(const Answers& answers, const QlmSource& source) {
  if (answers.byName >= 0) {
    Print("  a viewer asking by the file's name %s\n", Offered(answers.byName).c_str());
  } else {
    Print("  (not asked by name: %s)\n", NotByName(source.why));
  }
  if (source.size >= kViewerHeadBytes) {
    Print("  a viewer passing its first %s bytes %s\n", Thousands(kViewerHeadBytes).c_str(),
          Offered(answers.byHead).c_str());
  } else {
    // What a viewer passes for a short file: its bytes, then zeros to the buffer's end.
    Print("  a viewer passing its first %s bytes (its %s, then zeros) %s\n",
          Thousands(kViewerHeadBytes).c_str(),
          source.size == 1 ? "1 byte" : (Thousands(source.size) + " bytes").c_str(),
          Offered(answers.byHead).c_str());
    if (source.size < QLM_HEADER_SIZE && answers.byHead == 1) {
      Print(
          "  (with the zeros its header reads as %u x %u; decoding then refuses the file on "
          "its size)\n",
          answers.headWidth, answers.headHeight);
    }
  }
  if (!answers.whole) {
    Print("  (not handed to GetPictureInfo or GetPicture: it is larger than any QLM image)\n");
    return;
  }
  if (answers.info == kSpiOk) {
    Print("  the plug-in reads its header as %d x %d, %d bits per pixel (GetPictureInfo: 0)\n",
          answers.picture.width, answers.picture.height, answers.picture.colorDepth);
  } else {
    Print("  the plug-in cannot read its header (GetPictureInfo: %d, %s)\n", answers.info,
          SpiResultText(answers.info));
  }
  if (answers.decode == kSpiOk) {
    Print("  the plug-in decodes it (GetPicture: 0)\n");
  } else {
    Print("  the plug-in refuses to decode it (GetPicture: %d, %s)\n", answers.decode,
          SpiResultText(answers.decode));
  }
}

// The verdict's one line, or JSON object, for `name`.
std::string Verdict(const Options& options, const std::string& name, const QlmSource& source,
                    const Answers& answers, const Result& refused) {
  const bool valid = refused.ok();
  if (options.json) {
    std::string width = "null", height = "null";
    if (valid || (answers.whole && answers.info == kSpiOk)) {
      width = std::to_string(answers.picture.width);
      height = std::to_string(answers.picture.height);
    }
    return "{\"name\": " + JsonString(name) + ", \"valid\": " + (valid ? "true" : "false") +
           ", \"width\": " + width + ", \"height\": " + height +
           ", \"size\": " + std::to_string(source.size) +
           ", \"reason\": " + (valid ? "null" : JsonString(refused.why)) + "}\n";
  }
  if (!valid) {
    return Label(name) +
           (refused.exit == kExitNotQlm ? ": not a QLM image: " : ": decode would refuse it: ") +
           refused.why + "\n";
  }
  std::string line = Label(name) + ": QLM " + std::to_string(answers.picture.width) + " x " +
                     std::to_string(answers.picture.height) + ", " + Thousands(source.size) +
                     " bytes";
  if (answers.picture.width == 0 || answers.picture.height == 0) {
    line += " (no pixels: decode writes it as BMP or PPM, not PNG)";
  }
  return line + "\n";
}

// Checks one file and prints what it found; a file decode would refuse fails with decode's
// exit code, and says so on standard output, as the result of the check.
int CheckOne(const SpiPlugin& plugin, const Options& options, const std::string& name) {
  QlmSource source;
  Result opened = OpenQlmSource(name, options.memory, &source);
  if (!opened.ok()) {
    CloseQlmSource(&source);
    opened.subject = Shown(opened.subject);
    return Report(opened);
  }
  const bool whole = source.tooLarge.empty();
  Answers answers = Ask(plugin, &source, whole);
  Result refused = !whole                     ? Failure(kExitNotQlm, name, source.tooLarge)
                   : answers.decode != kSpiOk ? DecodeRefused(answers.decode, &source)
                                              : Result{};
  CloseQlmSource(&source);
  if (PendingSignal() != 0) return kExitSignalBase;  // the stop says what there is to say
  Print("%s", Verdict(options, name, source, answers, refused).c_str());
  if (options.verbose) Explain(answers, source);
  return refused.exit;
}

}  // namespace

int RunCheck(const Options& options) {
  std::vector<std::string> inputs = options.inputs;
  if (inputs.empty()) {
    if (IsTerminal(0)) return UsageError(options.command, "no input files");
    inputs.push_back("-");
  }
  SpiPlugin plugin;
  std::string path;
  Result loaded = LoadPluginFor(options, &plugin, &path);
  if (!loaded.ok()) return Report(loaded);
  int first = kExitOk;
  for (const std::string& name : inputs) {
    int code = name != "-" && IsFolder(name)
                   ? Report(Failure(kExitCannotOpen, name, "is a folder, not a file to check"))
                   : CheckOne(plugin, options, name);
    if (first == kExitOk) first = code;
  }
  UnloadPlugin(&plugin);
  return first;
}
