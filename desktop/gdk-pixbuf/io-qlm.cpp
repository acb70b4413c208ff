// The gdk-pixbuf loader of QLM images: every GTK program, Eye of GNOME, Xfce's tumbler and
// gdk-pixbuf-thumbnailer open QLM files through it.
//
// It loads incrementally: the header as soon as its 4 bytes are in, then each row as its bytes
// arrive, decoded by libqlm straight into the pixbuf's row, so a viewer shows a picture coming
// over a slow stream row by row. The exact-size rule is kept as everywhere else: a file that
// ends early or goes on past the picture is an error with spihost's words, and the rows that
// came stay in the pixbuf (the missing ones black). Saving goes through qlm_encode().
//
// gdk-pixbuf picks a loader by the content type GLib guesses; QLM has no magic number, so that
// type comes from the name (*.qlm) and this loader has no signature patterns to offer.
// The module's side of gdk-pixbuf-io.h (GdkPixbufModule, GdkPixbufFormat) is behind this.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <string.h>

#include <string>

#include "common/common.h"
#include "qlm.h"

namespace {

// One load, from begin_load to stop_load. Callers that drive the module themselves may leave
// any of the three callbacks null.
struct Load {
  GdkPixbufModuleSizeFunc size_func;
  GdkPixbufModulePreparedFunc prepared_func;
  GdkPixbufModuleUpdatedFunc updated_func;
  gpointer user_data;
  uint64_t received;  // bytes handed over so far
  unsigned char header[QLM_HEADER_SIZE];
  qlm_info info;
  bool size_only;  // the caller asked for the size alone: the rest of the data is ignored
  bool failed;     // an error was reported: stop_load frees and says nothing more
  GdkPixbuf* pixbuf;
  uint32_t row;        // the next row to fill
  guchar* part;        // the bytes of a row that came in pieces,
  size_t part_length;  // and how many of them are in
};

gboolean Fail(Load* load, GError** error, int code, const std::string& message) {
  load->failed = true;
  g_set_error_literal(error, GDK_PIXBUF_ERROR, GdkPixbufError(code), message.c_str());
  return FALSE;
}

size_t RowBytes(const Load& load) {
  return 2 * size_t(load.info.width);
}

guchar* RowOf(const Load& load, uint32_t row) {
  return gdk_pixbuf_get_pixels(load.pixbuf) +
         size_t(row) * size_t(gdk_pixbuf_get_rowstride(load.pixbuf));
}

// The header is in: the size goes to the caller, who may stop there, then the pixbuf is made.
gboolean Start(Load* load, GError** error) {
  const int status = qlm_read_header(load->header, sizeof load->header, &load->info);
  if (status == QLM_ERR_TOO_LARGE) {
    return Fail(load, error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                QlmSidesWords(load->info.width, load->info.height));
  }
  // A picture of no pixels is valid QLM, but no GdkPixbuf can be empty, and size_func's
  // callers refuse a side of 0: no size is announced for it.
  if (load->info.width == 0 || load->info.height == 0) {
    return Fail(load, error, GDK_PIXBUF_ERROR_UNSUPPORTED_OPERATION,
                "a " + Sides(load->info.width, load->info.height) +
                    " QLM image has no pixels, which a GdkPixbuf cannot hold");
  }
  int width = int(load->info.width), height = int(load->info.height);
  // The loader scales what this gives to the size asked for; 0 x 0 asks for the size alone.
  if (load->size_func != nullptr) load->size_func(&width, &height, load->user_data);
  if (width <= 0 || height <= 0) {
    load->size_only = true;
    return TRUE;
  }
  load->pixbuf =
      gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, int(load->info.width), int(load->info.height));
  load->part = static_cast<guchar*>(g_try_malloc(RowBytes(*load)));
  if (load->pixbuf == nullptr || load->part == nullptr) {
    return Fail(
        load, error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
        "not enough memory for a " + Sides(load->info.width, load->info.height) + " picture");
  }
  if (load->prepared_func != nullptr) load->prepared_func(load->pixbuf, nullptr, load->user_data);
  return TRUE;
}

// Rows from `data`, whole or in pieces; says which rows were completed.
void TakeRows(Load* load, const guchar* data, size_t length) {
  const size_t row_bytes = RowBytes(*load);
  const uint32_t first = load->row;
  while (length > 0 && load->row < load->info.height) {
    if (load->part_length == 0 && length >= row_bytes) {
      qlm_decode_row(data, load->info.width, QLM_RGB8, RowOf(*load, load->row));
      data += row_bytes, length -= row_bytes, ++load->row;
      continue;
    }
    const size_t take = MIN(row_bytes - load->part_length, length);
    memcpy(load->part + load->part_length, data, take);
    data += take, length -= take, load->part_length += take;
    if (load->part_length == row_bytes) {
      qlm_decode_row(load->part, load->info.width, QLM_RGB8, RowOf(*load, load->row));
      load->part_length = 0, ++load->row;
    }
  }
  if (load->row > first && load->updated_func != nullptr) {
    load->updated_func(load->pixbuf, 0, int(first), int(load->info.width), int(load->row - first),
                       load->user_data);
  }
}

// A file that ended early keeps its rows, the pixels of the last row that came, and black for
// the rest, as spihost's salvage shows it.
void BlackenTheRest(Load* load) {
  const uint32_t first = load->row;
  guchar* row = RowOf(*load, load->row);
  const size_t pixels = load->part_length / 2;
  qlm_decode_row(load->part, uint32_t(pixels), QLM_RGB8, row);
  memset(row + 3 * pixels, 0, 3 * (load->info.width - pixels));
  for (uint32_t y = first + 1; y < load->info.height; ++y) {
    memset(RowOf(*load, y), 0, 3 * size_t(load->info.width));
  }
  if (load->updated_func == nullptr) return;
  load->updated_func(load->pixbuf, 0, int(first), int(load->info.width),
                     int(load->info.height - first), load->user_data);
}

gpointer BeginLoad(GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                   GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data, GError** error) {
  Load* load = g_try_new0(Load, 1);
  if (load == nullptr) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                        "not enough memory to load a QLM image");
    return nullptr;
  }
  load->size_func = size_func;
  load->prepared_func = prepared_func;
  load->updated_func = updated_func;
  load->user_data = user_data;
  return load;
}

gboolean LoadIncrement(gpointer context, const guchar* data, guint size, GError** error) {
  Load* load = static_cast<Load*>(context);
  if (load->failed) return FALSE;
  const uint64_t before = load->received;
  load->received += size;
  if (load->size_only) return TRUE;
  size_t length = size;
  if (before < QLM_HEADER_SIZE) {
    const size_t take = MIN(size_t(QLM_HEADER_SIZE - before), length);
    memcpy(load->header + before, data, take);
    data += take, length -= take;
    if (load->received < QLM_HEADER_SIZE) return TRUE;
    if (!Start(load, error)) return FALSE;
    if (load->size_only) return TRUE;
  }
  TakeRows(load, data, length);
  if (load->row == load->info.height && load->part_length == 0 &&
      load->received > qlm_file_size(&load->info)) {
    // Failing at once rather than at the end: a long file of another format under our name
    // is not read to its end.
    const uint64_t exact = qlm_file_size(&load->info);
    return Fail(load, error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                "file is more than " + Counted(exact, "byte", "bytes") + "; a " +
                    Sides(load->info.width, load->info.height) + " QLM image is " +
                    Counted(exact, "byte", "bytes") + " (trailing bytes)");
  }
  return TRUE;
}

gboolean StopLoad(gpointer context, GError** error) {
  Load* load = static_cast<Load*>(context);
  gboolean ok = !load->failed;
  if (ok && !load->size_only) {
    if (load->received < QLM_HEADER_SIZE) {
      ok = Fail(load, error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, NoQlmHeaderWords(load->received));
    } else if (load->row < load->info.height) {
      BlackenTheRest(load);
      ok = Fail(load, error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                QlmSizeWords(load->info.width, load->info.height, load->received,
                             qlm_file_size(&load->info)));
    }
  }
  if (load->pixbuf != nullptr) g_object_unref(load->pixbuf);
  g_free(load->part);
  g_free(load);
  return ok;
}

// Saving: the options gdk_pixbuf_save() passes, as gdk-pixbuf's own savers take them (unknown
// keys are warned about and ignored, a known key's bad value is an error).
bool Flags(gchar** keys, gchar** values, unsigned* flags, GError** error) {
  *flags = 0;
  for (size_t i = 0; keys != nullptr && keys[i] != nullptr; ++i) {
    if (strcmp(keys[i], "dither") != 0) {
      g_warning("Unrecognized parameter (%s) passed to the QLM saver.", keys[i]);
      continue;
    }
    const char* value = values[i];
    if (strcmp(value, "yes") == 0 || strcmp(value, "1") == 0) {
      *flags = QLM_ENCODE_DITHER;
    } else if (strcmp(value, "no") == 0 || strcmp(value, "0") == 0) {
      *flags = 0;
    } else {
      g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_BAD_OPTION,
                  "QLM dither must be yes or no (or 1 or 0); \"%s\" is neither", value);
      return false;
    }
  }
  return true;
}

// The whole file in a buffer to g_free, or null with the error set.
guchar* Encode(GdkPixbuf* pixbuf, gchar** keys, gchar** values, size_t* size, GError** error) {
  unsigned flags = 0;
  if (!Flags(keys, values, &flags, error)) return nullptr;
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNSUPPORTED_OPERATION,
                        "the QLM saver takes 8-bit RGB pictures only");
    return nullptr;
  }
  if (width > QLM_MAX_SIDE || height > QLM_MAX_SIDE) {
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                "a %d x %d picture is larger than a QLM image can be (512 x 512 at most)", width,
                height);
    return nullptr;
  }
  const qlm_info info = {uint32_t(width), uint32_t(height)};
  *size = qlm_file_size(&info);
  guchar* file = static_cast<guchar*>(g_try_malloc(*size));
  const qlm_layout layout = gdk_pixbuf_get_has_alpha(pixbuf) ? QLM_RGBA8 : QLM_RGB8;
  // The pixels are only read: read_pixels spares a copy of a pixbuf made from bytes.
  const int status = file == nullptr
                         ? QLM_ERR_NOMEM
                         : qlm_encode(gdk_pixbuf_read_pixels(pixbuf), info.width, info.height,
                                      gdk_pixbuf_get_rowstride(pixbuf), layout, flags, file, *size);
  if (status != QLM_OK) {
    g_free(file);
    g_set_error(
        error, GDK_PIXBUF_ERROR,
        status == QLM_ERR_NOMEM ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY : GDK_PIXBUF_ERROR_FAILED,
        "cannot write a QLM image: %s", qlm_strerror(status));
    return nullptr;
  }
  return file;
}

gboolean Save(FILE* f, GdkPixbuf* pixbuf, gchar** keys, gchar** values, GError** error) {
  size_t size = 0;
  guchar* file = Encode(pixbuf, keys, values, &size, error);
  if (file == nullptr) return FALSE;
  const bool written = fwrite(file, 1, size, f) == size;
  g_free(file);
  if (!written) {
    g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_IO, "cannot write the QLM image");
  }
  return written;
}

gboolean SaveToCallback(GdkPixbufSaveFunc save_func, gpointer user_data, GdkPixbuf* pixbuf,
                        gchar** keys, gchar** values, GError** error) {
  size_t size = 0;
  guchar* file = Encode(pixbuf, keys, values, &size, error);
  if (file == nullptr) return FALSE;
  const gboolean saved = save_func(reinterpret_cast<const gchar*>(file), size, error, user_data);
  g_free(file);
  return saved;
}

gboolean IsSaveOptionSupported(const gchar* key) {
  return strcmp(key, "dither") == 0;
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
  module->begin_load = BeginLoad;
  module->stop_load = StopLoad;
  module->load_increment = LoadIncrement;
  module->save = Save;
  module->save_to_callback = SaveToCallback;
  module->is_save_option_supported = IsSaveOptionSupported;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
  // No patterns: QLM has no magic, and a pattern of header bytes would claim other formats.
  static GdkPixbufModulePattern signature[] = {{nullptr, nullptr, 0}};
  static gchar* mime_types[] = {const_cast<gchar*>("image/x-qlm"), nullptr};
  static gchar* extensions[] = {const_cast<gchar*>("qlm"), nullptr};
  info->name = const_cast<gchar*>("qlm");
  info->signature = signature;
  info->domain = const_cast<gchar*>("spiqlm");
  info->description = const_cast<gchar*>("QLM image");
  info->mime_types = mime_types;
  info->extensions = extensions;
  info->flags = GDK_PIXBUF_FORMAT_WRITABLE | GDK_PIXBUF_FORMAT_THREADSAFE;
  // The project has no license file yet: "other", gdk-pixbuf's word for one it does not name.
  info->license = const_cast<gchar*>("other");
}

}  // extern "C"
