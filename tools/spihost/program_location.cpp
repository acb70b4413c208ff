/*
 * Finds the plug-in module and the bundled sample from the running program's own folder, trying
 * the build-folder layout and the installed layout. ProgramFolder gives that folder, and
 * FirstExisting turns the first candidate that exists into a full path. PluginPathFor resolves a
 * --plugin name against the current folder, then the default module's folder.
 */
#include "tools/spihost/program_location.h"

#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <limits.h>
#include <stdlib.h>
#endif

#include "tools/spihost/files.h"

#ifndef SPIQLM_PLUGIN_DIR_FROM_BIN
// Applies only when the build defines no other; it is appended to ProgramFolder's result, which
// already ends in a separator.
#define SPIQLM_PLUGIN_DIR_FROM_BIN "../lib/spiqlm"
#endif
#ifndef SPIQLM_DATA_DIR_FROM_BIN
#define SPIQLM_DATA_DIR_FROM_BIN "../share/spiqlm"
#endif

namespace {

// A host with the PE loader (i386 Linux) runs the Windows DLL itself. The 64-bit module is named
// as 64-bit viewers look for it.
#if defined(_WIN64)
const char kModuleFileName[] = "spiQLM.sph";
#elif defined(_WIN32) || defined(SPIQLM_PE_LOADER)
const char kModuleFileName[] = "spiQLM.spi";
#else
const char kModuleFileName[] = "spiQLM.so";
#endif
#ifdef _WIN32
const char kSeparator = '\\';
#else
const char kSeparator = '/';
#endif
const char kSampleFileName[] = "logo.qlm";

// A path counts as present when IdentifyPath succeeds; the id itself is thrown away.
bool Exists(const std::string& path) {
  FileId id;
  return IdentifyPath(path, &id);
}

// The full path, without ".." and, where the system has them, symbolic links.
std::string Tidied(const std::string& path) {
#ifdef _WIN32
  std::wstring tidy(32768, L'\0');
  DWORD length =
      GetFullPathNameW(Widen(path).c_str(), static_cast<DWORD>(tidy.size()), &tidy[0], nullptr);
  // A zero length is a failure, and a length at least the buffer's means the path did not fit, so
  // the path stays as given.
  if (length == 0 || length >= tidy.size()) return path;
  tidy.resize(length);
  return Narrow(tidy);
#else
  char* resolved = realpath(path.c_str(), nullptr);
  std::string tidy = resolved != nullptr ? resolved : path;
  free(resolved);
  return tidy;
#endif
}

// The first of `candidates` that exists, else the first, so a message names where it looked.
std::string FirstExisting(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates) {
    if (Exists(path)) return Tidied(path);
  }
  // Needs at least one candidate, as front() of an empty list is undefined; both callers pass two.
  return candidates.front();
}

}  // namespace

std::string ProgramFolder() {
#ifdef _WIN32
  std::wstring path(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
  // A failed call returns 0, leaving the name empty, so the folder is empty and the candidates are
  // relative to the current folder.
  path.resize(length);
  std::string program = Narrow(path);
#else
  char* resolved = realpath("/proc/self/exe", nullptr);
  std::string program = resolved != nullptr ? resolved : "";
  free(resolved);
#endif
  size_t slash = program.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
}

std::string DefaultPluginPath() {
  std::string folder = ProgramFolder();
  // The module beside the program wins over the installed one; the sample is sought in the
  // opposite order.
  return FirstExisting({folder + kModuleFileName,
                        folder + SPIQLM_PLUGIN_DIR_FROM_BIN + kSeparator + kModuleFileName});
}

std::string DefaultSamplePath() {
  std::string folder = ProgramFolder();
  return FirstExisting(
      {folder + SPIQLM_DATA_DIR_FROM_BIN + kSeparator + kSampleFileName, folder + kSampleFileName});
}

std::string PluginPathFor(const std::string& name, std::string* why) {
  // A name with a separator is tidied only when it exists, so a missing file is reported as typed.
  if (name.find_first_of("/\\") != std::string::npos) return Exists(name) ? Tidied(name) : name;
  std::string here = std::string(".") + kSeparator + name;
  if (Exists(here)) return Tidied(here);
  std::string module = DefaultPluginPath();
  // When `module` has no separator, npos + 1 wraps to 0, giving an empty folder.
  std::string folder = module.substr(0, module.find_last_of("/\\") + 1);
  if (Exists(folder + name)) return Tidied(folder + name);
  *why = "no such file in the current folder or in " + folder;
  return "";
}
