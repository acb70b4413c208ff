// The gdk-pixbuf loader as GTK programs drive it, through GdkPixbufLoader and the module file
// itself (its path is built in), fed the input in pieces whose lengths the input chooses:
//
//   byte 0     the mode: bit 0 asks for the size alone (size-prepared sets 0 x 0), bit 1
//              passes NULL for every GError
//   bytes 1-2  lengths of the pieces, in turn, each 1 to 256 bytes
//   the rest   the file
//
// Invariants: a file of the exact size for a header within 512 x 512 with pixels loads, and its
// pixbuf holds libqlm's decoding of it; any other file fails (with its error when one was
// asked for); the size alone never gives a pixbuf. A broken invariant aborts. ASan and UBSan
// watch the loader's code, which is built with them.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "qlm.h"

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  fprintf(stderr, "broken invariant: %s\n", what);
  abort();
}

// A loaders.cache of this build's loader alone, written once: gdk-pixbuf-query-loaders cannot
// load a module built with the sanitizers, and this process, which has their runtime, can.
void UseThisBuildsLoader() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::string cache =
      std::string(g_get_tmp_dir()) + "/spiqlm-fuzz-pixbuf-" + std::to_string(getpid()) + ".cache";
  const std::string text = "\"" SPIQLM_PIXBUF_LOADER
                           "\"\n"
                           "\"qlm\" 5 \"spiqlm\" \"QLM image\" \"other\"\n"
                           "\"image/x-qlm\" \"\"\n"
                           "\"qlm\" \"\"\n\n";
  Require(g_file_set_contents(cache.c_str(), text.c_str(), gssize(text.size()), nullptr),
          "the loaders.cache can be written");
  g_setenv("GDK_PIXBUF_MODULE_FILE", cache.c_str(), TRUE);
  // gdk-pixbuf reads the cache on first use: load the module now, then the file can go.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("qlm", nullptr);
  Require(loader != nullptr, "the loader is found through the cache");
  gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
  g_unlink(cache.c_str());
}

void SizeOnly(GdkPixbufLoader* loader, int width, int height, gpointer) {
  Require(width > 0 && height > 0, "a size announced has pixels");
  gdk_pixbuf_loader_set_size(loader, 0, 0);
}

bool LoadsAsQlm(const uint8_t* file, size_t size) {
  qlm_info info;
  return qlm_read_header(file, size, &info) == QLM_OK && qlm_check_size(&info, size) == QLM_OK &&
         info.width > 0 && info.height > 0;
}

void CheckPixels(GdkPixbuf* pixbuf, const uint8_t* file, size_t size) {
  qlm_info info;
  qlm_read_header(file, size, &info);
  Require(gdk_pixbuf_get_width(pixbuf) == int(info.width) &&
              gdk_pixbuf_get_height(pixbuf) == int(info.height) &&
              gdk_pixbuf_get_n_channels(pixbuf) == 3,
          "the pixbuf is the header's size, RGB");
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  std::vector<unsigned char> want(size_t(stride) * info.height);
  Require(qlm_decode(file, size, QLM_RGB8, want.data(), stride) == QLM_OK, "libqlm decodes it");
  const guchar* got = gdk_pixbuf_read_pixels(pixbuf);
  for (uint32_t y = 0; y < info.height; ++y) {
    Require(memcmp(got + size_t(y) * size_t(stride), want.data() + size_t(y) * size_t(stride),
                   3 * size_t(info.width)) == 0,
            "the pixbuf holds libqlm's decoding");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UseThisBuildsLoader();
  if (size < 3) return 0;
  const bool size_only = data[0] & 1, null_errors = data[0] & 2;
  const size_t pieces[2] = {size_t(data[1]) + 1, size_t(data[2]) + 1};
  const uint8_t* file = data + 3;
  size -= 3;

  GError* error = nullptr;
  GError** where = null_errors ? nullptr : &error;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("qlm", nullptr);
  if (size_only) g_signal_connect(loader, "size-prepared", G_CALLBACK(SizeOnly), nullptr);
  bool ok = true;
  for (size_t at = 0, turn = 0; at < size && ok; ++turn) {
    const size_t piece = MIN(pieces[turn % 2], size - at);
    ok = gdk_pixbuf_loader_write(loader, file + at, piece, where);
    at += piece;
  }
  ok = gdk_pixbuf_loader_close(loader, ok ? where : nullptr) && ok;
  Require(ok || null_errors || error != nullptr, "a failure comes with its error");
  g_clear_error(&error);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (size_only) {
    Require(pixbuf == nullptr, "the size alone makes no pixbuf");
  } else if (LoadsAsQlm(file, size)) {
    Require(ok && pixbuf != nullptr, "a well-formed file loads");
    CheckPixels(pixbuf, file, size);
  } else {
    Require(!ok, "a file that breaks the rules fails");
  }
  g_object_unref(loader);
  return 0;
}
