// spihost: a command-line image-viewer host for import-filter plug-ins, and a QLM converter.
//
// It loads the plug-in module at run time, as a viewer does, and uses its exports to list it,
// check files and decode them into BMP, PNG or PPM files; encode writes QLM files through
// libqlm. The road of a command:
//
//   command_line.cpp       the arguments, made Options (CLI11); --help, from exit_codes.cpp
//   command_NAME.cpp       the command, input by input, each step a Result (result.h)
//   batch.cpp              decode's and encode's inputs, outputs, jobs and progress line
//   command_common.cpp     what the commands share: the plug-in (and module_file.cpp, why one
//                          does not load) and what its refusals mean
//   qlm_input.cpp          a QLM input as the plug-in is handed it
//   console.cpp            what is printed: results, failures (Report), the progress line
//
// Below them: files*.cpp and output_file*.cpp (the platform's inputs and safe outputs),
// interrupt.cpp (stopping on a signal), program_location.cpp (what spihost was installed
// with), and the libraries: loader/ (the plug-in), imageio/ (pictures), lib/ (libqlm).
#include <stdio.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include "tools/spihost/command_line.h"
#include "tools/spihost/commands.h"
#include "tools/spihost/console.h"
#include "tools/spihost/exit_codes.h"
#include "tools/spihost/files.h"
#include "tools/spihost/interrupt.h"

namespace {

// The arguments after the program's name, in UTF-8: on Windows from the wide command line,
// so names in any language arrive whole.
std::vector<std::string> Arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; wide != nullptr && i < count; ++i) arguments.push_back(Narrow(wide[i]));
  LocalFree(wide);
  return arguments;
#else
  return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

int Run(const Options& options) {
  switch (options.command) {
    case Command::kInfo:
      return RunInfo(options);
    case Command::kCheck:
      return RunCheck(options);
    case Command::kDecode:
      return RunDecode(options);
    case Command::kEncode:
      return RunEncode(options);
    case Command::kThumbnail:
      return RunThumbnail(options);
  }
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Pictures and QLM files pass through the standard streams byte for byte.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  InstallInterruptHandlers();
  Options options;
  int exit = ParseCommandLine(Arguments(argc, argv), &options);
  if (exit < 0) exit = Run(options);
  if (!FinishStandardOutput() && exit == kExitOk) exit = kExitCannotWrite;
  return exit;
}
