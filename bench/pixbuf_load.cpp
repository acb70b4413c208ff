// Loading a 512 x 512 picture through GdkPixbuf from memory, as a GTK viewer does, side by side
// in one process: QLM through our loader against the same picture as BMP (the simplest format
// gdk-pixbuf has, the goal to meet) and as PNG through gdk-pixbuf's own loaders. Each load's
// pixels are checked before anything is timed; timings only, nothing passes or fails.
//
//   spiqlm_pixbuf_bench [RUNS]   (default 200; the fastest run of each counts)
//
// It finds our loader through a loaders.cache of its own, written by gdk-pixbuf-query-loaders
// from this build's loader and the system's.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "qlm.h"

namespace {

constexpr int kSide = 512;

// A loaders.cache listing this build's loader first, then the system's; false with a message.
bool WriteLoaderCache(const std::string& path) {
  std::vector<std::string> modules = {SPIQLM_PIXBUF_LOADER};
  if (GDir* dir = g_dir_open(SPIQLM_SYSTEM_LOADERS, 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) {
      if (g_str_has_suffix(name, ".so")) {
        modules.push_back(std::string(SPIQLM_SYSTEM_LOADERS) + "/" + name);
      }
    }
    g_dir_close(dir);
  }
  std::vector<char*> argv = {const_cast<char*>(SPIQLM_QUERY_LOADERS)};
  for (std::string& module : modules) argv.push_back(&module[0]);
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr,
                                nullptr, &out, nullptr, &status, &error) &&
                   g_spawn_check_wait_status(status, &error);
  const bool written = ran && g_file_set_contents(path.c_str(), out, -1, &error);
  if (!written) fprintf(stderr, "spiqlm_pixbuf_bench: %s\n", error->message);
  g_clear_error(&error);
  g_free(out);
  return written;
}

// A picture as photos and drawings are: smooth ramps with detail, in colors a QLM file shows
// exactly, so every format holds the same pixels.
std::vector<unsigned char> Picture() {
  std::vector<unsigned char> rgb(size_t(kSide) * kSide * 3);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      unsigned char* p = &rgb[(size_t(y) * kSide + size_t(x)) * 3];
      const int c[3] = {x / 16, y / 16, ((x ^ y) & 31)};
      for (int i = 0; i < 3; ++i) p[i] = static_cast<unsigned char>((c[i] << 3) | (c[i] >> 2));
    }
  }
  return rgb;
}

GdkPixbuf* Load(const char* type, const std::vector<gchar>& file) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, nullptr);
  GdkPixbuf* pixbuf = nullptr;
  if (loader != nullptr &&
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(file.data()), file.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  }
  if (loader != nullptr) g_object_unref(loader);
  return pixbuf;
}

bool SamePixels(GdkPixbuf* pixbuf, const std::vector<unsigned char>& rgb) {
  if (pixbuf == nullptr || gdk_pixbuf_get_width(pixbuf) != kSide ||
      gdk_pixbuf_get_height(pixbuf) != kSide) {
    return false;
  }
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guchar* row = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < kSide; ++y, row += gdk_pixbuf_get_rowstride(pixbuf)) {
    for (int x = 0; x < kSide; ++x) {
      if (memcmp(row + x * channels, &rgb[(size_t(y) * kSide + size_t(x)) * 3], 3) != 0) {
        return false;
      }
    }
  }
  return true;
}

struct Format {
  const char* name;
  std::vector<gchar> file;
  double fastest;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? atoi(argv[1]) : 200;
  const std::string cache =
      std::string(g_get_tmp_dir()) + "/spiqlm-pixbuf-bench-" + std::to_string(getpid());
  if (runs < 1 || !WriteLoaderCache(cache)) return 2;
  g_setenv("GDK_PIXBUF_MODULE_FILE", cache.c_str(), TRUE);

  const std::vector<unsigned char> rgb = Picture();
  std::vector<Format> formats = {{"qlm", {}, 0}, {"bmp", {}, 0}, {"png", {}, 0}};
  formats[0].file.resize(QLM_MAX_FILE_SIZE);
  qlm_encode(rgb.data(), kSide, kSide, kSide * 3, QLM_RGB8, 0, formats[0].file.data(),
             formats[0].file.size());
  GdkPixbuf* picture = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, kSide,
                                                kSide, kSide * 3, nullptr, nullptr);
  for (size_t i = 1; i < formats.size(); ++i) {
    gchar* bytes = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_buffer(picture, &bytes, &size, formats[i].name, nullptr, nullptr)) {
      fprintf(stderr, "spiqlm_pixbuf_bench: gdk-pixbuf cannot write %s\n", formats[i].name);
      return 2;
    }
    formats[i].file.assign(bytes, bytes + size);
    g_free(bytes);
  }
  g_object_unref(picture);

  for (Format& format : formats) {
    GdkPixbuf* pixbuf = Load(format.name, format.file);
    const bool same = SamePixels(pixbuf, rgb);
    if (pixbuf != nullptr) g_object_unref(pixbuf);
    if (!same) {
      fprintf(stderr, "spiqlm_pixbuf_bench: the %s load differs from the picture\n", format.name);
      return 1;
    }
    format.fastest = 1e9;
  }
  g_unlink(cache.c_str());
  // Interleaved, so a slower moment of the machine falls on every format alike.
  for (int run = 0; run < runs; ++run) {
    for (Format& format : formats) {
      const auto start = std::chrono::steady_clock::now();
      GdkPixbuf* pixbuf = Load(format.name, format.file);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      g_object_unref(pixbuf);
      if (took.count() < format.fastest) format.fastest = took.count();
    }
  }
  printf("a %d x %d picture loaded through GdkPixbufLoader from memory, the fastest of %d:\n\n",
         kSide, kSide, runs);
  printf("| format | bytes | time | time / BMP's |\n| --- | ---: | ---: | ---: |\n");
  for (const Format& format : formats) {
    printf("| %s | %zu | %.3f ms | %.2f |\n", format.name, format.file.size(), format.fastest * 1e3,
           format.fastest / formats[1].fastest);
  }
  return 0;
}
