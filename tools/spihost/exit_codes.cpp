#include "tools/spihost/exit_codes.h"

#include <stdio.h>

namespace {

struct ExitText {
  int code;
  unsigned commands;  // where it applies: kFor... bits
  const char* text;   // its words there; one code may read differently for other commands
};

const ExitText kExitTexts[] = {
    {kExitOk, kForAll, "success"},
    {kExitNotQlm, kForCheck | kForDecode,
     "an input is not a QLM image: its header or size is wrong"},
    {kExitOutOfMemory, kForCheck | kForDecode | kForEncode, "out of memory"},
    {kExitCannotOpen, kForCheck | kForDecode | kForEncode, "an input cannot be opened or read"},
    {kExitCannotLoadPlugin, kForInfo | kForCheck | kForDecode, "the plug-in cannot be loaded"},
    {kExitCannotWrite, kForDecode | kForEncode,
     "an output cannot be written, is an input, or exists (and -f is not given)"},
    {kExitCannotWrite, kForInfo | kForCheck, "standard output cannot be written"},
    {kExitUsage, kForAll, "usage error"},
    {kExitBadPicture, kForEncode,
     "the picture cannot be read, or is larger than 512 x 512 without --fit"},
    {kExitPluginFault, kForInfo | kForCheck | kForDecode, "the plug-in broke its interface"},
    {kExitSignalBase + 2, kForEncode,
     "interrupted by Ctrl-C (SIGINT); 143 SIGTERM, 129 SIGHUP: what was being written is "
     "removed"},
    {kExitSignalBase + 2, kForCheck,
     "interrupted by Ctrl-C (SIGINT); 143 SIGTERM, 129 SIGHUP: the decode is cancelled"},
    {kExitSignalBase + 2, kForDecode,
     "interrupted by Ctrl-C (SIGINT); 143 SIGTERM, 129 SIGHUP: the decode is cancelled and "
     "what was being written removed"},
    {kExitSignalBase + 2, kForInfo, "interrupted by Ctrl-C (SIGINT); 143 SIGTERM, 129 SIGHUP"},
};

// The program's own help: the signals' line for them all.
const char kSignalsForAll[] =
    "interrupted by Ctrl-C (SIGINT); 143 SIGTERM, 129 SIGHUP: the process ends by the signal, "
    "after removing what it was writing and cancelling a decode";

// The command a set of one names; null for more.
const char* OnlyCommand(unsigned commands) {
  switch (commands) {
    case kForInfo:
      return "info";
    case kForCheck:
      return "check";
    case kForDecode:
      return "decode";
    case kForEncode:
      return "encode";
    default:
      return nullptr;
  }
}

// `text` after a 7-column code, wrapped at spaces so no line passes 80 columns.
std::string Wrapped(const std::string& text) {
  const size_t kWidth = 80 - 7;
  std::string lines;
  size_t start = 0;
  while (text.size() - start > kWidth) {
    size_t space = text.rfind(' ', start + kWidth);
    lines += text.substr(start, space - start) + "\n       ";
    start = space + 1;
  }
  return lines + text.substr(start) + "\n";
}

}  // namespace

std::string ExitCodesText(unsigned commands) {
  std::string text = "exit codes:\n";
  int shown = -1;
  for (const ExitText& exit : kExitTexts) {
    if ((exit.commands & commands) == 0 || exit.code == shown) continue;
    shown = exit.code;
    const bool signals = exit.code > kExitSignalBase;
    std::string words = signals && commands == kForAll ? kSignalsForAll : exit.text;
    // On the program's own help a code that applies to one command names it.
    const char* only = OnlyCommand(exit.commands);
    if (commands == kForAll && !signals && only != nullptr) words = only + (": " + words);
    char code[8];
    snprintf(code, sizeof code, "  %-5d", exit.code);
    text += code + Wrapped(words);
  }
  return text;
}
