#include "tools/spihost/exit_codes.h"

#include <stdio.h>

namespace {

struct ExitText {
  int code;
  unsigned commands;  // where it applies: kFor... bits
  const char* text;   // its words there; one code may read differently for other commands
};

const ExitText kExitTexts[] = {
#include "exit_codes_table.h"
};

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
    case kForThumbnail:
      return "thumbnail";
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
  const bool program = commands == kForAll;
  std::string text = "exit codes:\n";
  int shown = -1;
  for (const ExitText& exit : kExitTexts) {
    if (exit.code == shown) continue;
    // The program's own words for a code are listed first, and replace the commands' there.
    const bool own = exit.commands == kForProgram;
    const bool applies =
        program ? own || (exit.commands & kForAll) != 0 : !own && (exit.commands & commands) != 0;
    if (!applies) continue;
    shown = exit.code;
    std::string words = exit.text;
    // On the program's own help a code that applies to one command names it.
    const char* only = OnlyCommand(exit.commands);
    if (program && only != nullptr) words = only + (": " + words);
    char code[8];
    snprintf(code, sizeof code, "  %-5d", exit.code);
    text += code + Wrapped(words);
  }
  return text;
}
