// How every step of a command reports: a Result, success or an exit code with the name the
// failure is about and why. Nothing below the commands prints a failure; each command hands its
// Results to Report (console.h), the one place that says them.
//
// The platform's own calls (files.h, output_file.h) answer as the system does, true or false
// with the system's text; the step that makes the call knows what the failure means for the
// command, and makes it a Result.
#ifndef SPIQLM_TOOLS_SPIHOST_RESULT_H
#define SPIQLM_TOOLS_SPIHOST_RESULT_H

#include <string>

#include "tools/spihost/exit_codes.h"

struct Result {
  int exit = kExitOk;
  std::string subject;  // a file or module, as the user named it
  std::string why;

  bool ok() const { return exit == kExitOk; }
};

inline Result Failure(int exit, const std::string& subject, const std::string& why) {
  return Result{exit, subject, why};
}

#endif  // SPIQLM_TOOLS_SPIHOST_RESULT_H
