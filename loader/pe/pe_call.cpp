/*
 * Wraps PeCheckedCall with the checks its frame makes possible. Each breach found is added to one
 * message before the process is aborted, so a single report names all of them.
 */
#include "loader/pe/pe_call.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>

uint32_t PeCheckedCallOrAbort(const char* dll, uint32_t stackOffset, uint32_t target,
                              const char* what, const uint32_t* args, uint32_t count) {
  PeCallFrame frame = {};
  frame.target = target;
  frame.args = args;
  frame.count = count;
  frame.offset = stackOffset;
  PeCheckedCall(&frame);
  std::string broken;
  // frame.stack is the stack pointer at the call, so its remainder mod 16 must equal the requested
  // offset: offset 4 expects stack % 16 to be 4.
  if (frame.stack % 16 != stackOffset) {
    broken += " the call was made at stack offset " + std::to_string(frame.stack % 16) + ";";
  }
  // A stdcall callee pops its own argument words, so with count 3 it must have removed 12 bytes.
  if (frame.removed != 4 * count) {
    broken += " it removed " + std::to_string(frame.removed) + " bytes of arguments, not " +
              std::to_string(4 * count) + ";";
  }
  for (int i = 0; i < 4; ++i) {
    if (frame.kept[i] != kPeSentinels[i]) {
      char values[64];
      snprintf(values, sizeof values, " (0x%08X became 0x%08X);", kPeSentinels[i], frame.kept[i]);
      broken += std::string(" it did not keep ") + kPeKeptNames[i] + values;
    }
  }
  if (!broken.empty()) {
    fprintf(stderr, "calling convention broken by %s!%s at stack offset %u:%s\n", dll, what,
            stackOffset, broken.c_str());
    abort();
  }
  return frame.result;
}
