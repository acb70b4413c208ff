// The real plug-in, wrapped for the host's tests: it forwards every export to the spiQLM.so
// beside it, slowed down, so a signal sent during a decode lands inside it, and broken on
// request, as a plug-in the host cannot trust may be.
//
//   SPIQLM_SLOW_MARK    a file it writes once the decode is under way ("PID"), and again when
//                       GetPicture returns ("PID RESULT"), so a test knows where to signal and
//                       sees the plug-in's own answer
//   SPIQLM_SLOW_MS      the wait for each row, in milliseconds (default 20)
//   SPIQLM_BROKEN_INFO     "endless": GetPluginInfo answers every index with a string;
//                          "long": it says each string is 100 bytes longer than the buffer
//   SPIQLM_BROKEN_PICTURE  a number GetPicture answers instead of the real one, having freed
//                          the blocks a real decode made
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "plugin/spi_exports.h"

namespace {

template <typename Fn>
Fn Real(const char* name) {
  static void* module = nullptr;
  if (module == nullptr) {
    Dl_info self;
    dladdr(reinterpret_cast<void*>(&Real<Fn>), &self);
    std::string path = self.dli_fname;
    path = path.substr(0, path.find_last_of('/') + 1) + "spiQLM.so";
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) abort();
  }
  return reinterpret_cast<Fn>(dlsym(module, name));
}

ProgressCallback host_progress;
bool marked;

void Mark(const std::string& text) {
  const char* path = getenv("SPIQLM_SLOW_MARK");
  if (path == nullptr) return;
  std::string temporary = std::string(path) + ".new";
  FILE* file = fopen(temporary.c_str(), "w");
  if (file == nullptr) return;
  fprintf(file, "%s", text.c_str());
  fclose(file);
  rename(temporary.c_str(), path);  // a reader never sees half of it
}

int WINAPI SlowProgress(int numerator, int denominator, LONG_PTR lData) {
  int answer = host_progress != nullptr ? host_progress(numerator, denominator, lData) : 0;
  // Marked once the host has had a row, so its progress bar is on the screen.
  if (!marked) {
    marked = true;
    Mark(std::to_string(getpid()));
  }
  const char* wait = getenv("SPIQLM_SLOW_MS");
  usleep(static_cast<useconds_t>((wait != nullptr ? atoi(wait) : 20) * 1000));
  return answer;
}

}  // namespace

extern "C" {

SPI_EXPORT int WINAPI GetPicture(char* source, LONG_PTR length, unsigned int flags,
                                 HLOCAL* infoHandleOut, HLOCAL* pixelHandleOut,
                                 ProgressCallback progress, LONG_PTR lData) {
  host_progress = progress;
  marked = false;
  auto real = Real<decltype(&GetPicture)>("GetPicture");
  int result = real(source, length, flags, infoHandleOut, pixelHandleOut, SlowProgress, lData);
  Mark(std::to_string(getpid()) + " " + std::to_string(result));
  if (const char* answer = getenv("SPIQLM_BROKEN_PICTURE")) {
    if (result == 0 || result == 1) {
      LocalFree(*infoHandleOut);
      LocalFree(*pixelHandleOut);
    }
    *infoHandleOut = *pixelHandleOut = nullptr;
    return atoi(answer);
  }
  return result;
}

SPI_EXPORT int WINAPI GetPreview(char* source, LONG_PTR length, unsigned int flags,
                                 HLOCAL* infoHandleOut, HLOCAL* pixelHandleOut,
                                 ProgressCallback progress, LONG_PTR lData) {
  return Real<decltype(&GetPreview)>("GetPreview")(source, length, flags, infoHandleOut,
                                                   pixelHandleOut, progress, lData);
}

SPI_EXPORT int WINAPI GetPictureInfo(char* source, LONG_PTR length, unsigned int flags,
                                     PictureInfo* info) {
  return Real<decltype(&GetPictureInfo)>("GetPictureInfo")(source, length, flags, info);
}

SPI_EXPORT int WINAPI GetPluginInfo(int infoNo, char* buffer, int bufferLength) {
  const char* broken = getenv("SPIQLM_BROKEN_INFO");
  const std::string how = broken != nullptr ? broken : "";
  if (how == "endless" && bufferLength > 1) {
    snprintf(buffer, size_t(bufferLength), "%d", infoNo);
    return int(strlen(buffer));
  }
  const int length = Real<decltype(&GetPluginInfo)>("GetPluginInfo")(infoNo, buffer, bufferLength);
  return how == "long" && length > 0 ? bufferLength + 100 : length;
}

SPI_EXPORT int WINAPI IsSupported(char* fileName, uintptr_t handleOrHead) {
  return Real<decltype(&IsSupported)>("IsSupported")(fileName, handleOrHead);
}

}  // extern "C"
