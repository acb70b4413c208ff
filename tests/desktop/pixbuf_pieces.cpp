// The loader's every path through GdkPixbufLoader, run under valgrind by the desktop tests: good
// files and broken ones fed in pieces, with and without a GError to fill (gdk-pixbuf's callers
// pass NULL as often as not), the size alone, and saving's failures. Memcheck says whether any
// of it reads what it should not or leaks; the program itself checks only that good files load
// and bad ones fail.
//
//   GDK_PIXBUF_MODULE_FILE=PREFIX/loaders.cache pixbuf_pieces
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

std::vector<guchar> Qlm(unsigned width, unsigned height) {
  std::vector<guchar> file = {guchar(width >> 8), guchar(width), guchar(height >> 8),
                              guchar(height)};
  guint32 state = width * 1000 + height;
  for (size_t i = 0; i < 2 * size_t(width) * height; ++i) {
    state = state * 1103515245u + 12345u;
    file.push_back(guchar(state >> 16));
  }
  return file;
}

void SizeOnly(GdkPixbufLoader* loader, int, int, gpointer) {
  gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// Loads `file` in pieces of `piece` bytes; true when a pixbuf came and nothing failed.
bool Load(const std::vector<guchar>& file, size_t piece, bool want_error, bool size_only) {
  GError* error = nullptr;
  GError** where = want_error ? &error : nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("qlm", where);
  if (loader == nullptr) {
    fprintf(stderr, "pixbuf_pieces: no qlm loader: is GDK_PIXBUF_MODULE_FILE set?\n");
    exit(2);
  }
  if (size_only) g_signal_connect(loader, "size-prepared", G_CALLBACK(SizeOnly), nullptr);
  bool ok = true;
  for (size_t at = 0; at < file.size() && ok; at += piece) {
    ok = gdk_pixbuf_loader_write(loader, file.data() + at, MIN(piece, file.size() - at), where);
  }
  // A failed write has closed the loader already, and its error is in: closing again is
  // allowed, with no error to fill, and says TRUE.
  ok = gdk_pixbuf_loader_close(loader, ok ? where : nullptr) && ok;
  ok = ok && (size_only || gdk_pixbuf_loader_get_pixbuf(loader) != nullptr);
  if (want_error && !ok && error == nullptr) {
    fprintf(stderr, "pixbuf_pieces: a failure without its error\n");
    exit(1);
  }
  g_clear_error(&error);
  g_object_unref(loader);
  return ok;
}

bool SaveFails(int width, int height, const char* dither, bool want_error) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0x336699ff);
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save_to_buffer(
      pixbuf, &buffer, &size, "qlm", want_error ? &error : nullptr, "dither", dither, nullptr);
  g_free(buffer);
  g_clear_error(&error);
  g_object_unref(pixbuf);
  return !saved;
}

}  // namespace

int main() {
  int faults = 0;
  const std::vector<guchar> good = Qlm(33, 7);
  std::vector<std::pair<const char*, std::vector<guchar>>> bad = {
      {"truncated", std::vector<guchar>(good.begin(), good.end() - 1)},
      {"header only", std::vector<guchar>(good.begin(), good.begin() + 4)},
      {"short header", std::vector<guchar>(good.begin(), good.begin() + 3)},
      {"padded", good},
      {"width 513", Qlm(513, 1)},
      {"no pixels", Qlm(0, 7)},
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o', '\n'}},
      {"png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'}},
  };
  bad[3].second.push_back(0);
  const std::vector<guchar> sides = {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0};
  bad.push_back({"sides of 65535", sides});
  for (const size_t piece : {size_t(1), size_t(3), size_t(67), size_t(1) << 20}) {
    for (const bool want_error : {true, false}) {
      for (const auto& size : {std::make_pair(1u, 1u), std::make_pair(33u, 7u),
                               std::make_pair(257u, 300u), std::make_pair(512u, 512u)}) {
        if (piece < 67 && size.first > 33) continue;  // a byte at a time is for small ones
        if (!Load(Qlm(size.first, size.second), piece, want_error, false)) {
          fprintf(stderr, "pixbuf_pieces: %ux%u in pieces of %zu did not load\n", size.first,
                  size.second, piece);
          ++faults;
        }
        Load(Qlm(size.first, size.second), piece, want_error, true);
      }
      for (const auto& file : bad) {
        if (Load(file.second, piece, want_error, false)) {
          fprintf(stderr, "pixbuf_pieces: %s loaded\n", file.first);
          ++faults;
        }
        Load(file.second, piece, want_error, true);
      }
    }
  }
  for (const bool want_error : {true, false}) {
    if (!SaveFails(513, 2, "no", want_error) || !SaveFails(4, 4, "maybe", want_error) ||
        SaveFails(4, 4, "yes", want_error)) {
      fprintf(stderr, "pixbuf_pieces: saving did not fail where it should, or failed\n");
      ++faults;
    }
  }
  printf("pixbuf_pieces: %d faults\n", faults);
  return faults == 0 ? 0 : 1;
}
