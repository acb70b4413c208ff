// TIFF through libtiff, from memory, its first page (directory) only. Strip pictures of gray,
// RGB or palette samples read row by row at their own depth, so 16-bit samples and a palette's
// 16-bit colors keep every bit; everything else libtiff reads (tiles, YCbCr and JPEG inside
// TIFF, CMYK, Lab, other orientations, floating-point samples it can show) goes through its
// RGBA interface at 8 bits. Alpha is the first extra sample, associated (premultiplied) or
// not; associated alpha is divided out, as Picture holds plain colors. libtiff's warnings are
// dropped and its first error becomes the reason given.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <memory>

#include <tiffio.h>

#include "imageio/readers.h"

namespace {

// libtiff's largest single allocation: a picture at the caps is at most 512 MiB of 16-bit
// RGBA samples, and no buffer of a well-formed file needs more.
constexpr tmsize_t kLargestAllocation = tmsize_t(512) << 20;

struct MemoryFile {
  const unsigned char* bytes;
  toff_t size, at;
  std::string error;  // libtiff's first error
};

MemoryFile* FileOf(thandle_t handle) {
  return static_cast<MemoryFile*>(handle);
}

tmsize_t ReadProc(thandle_t handle, void* out, tmsize_t count) {
  MemoryFile* file = FileOf(handle);
  const toff_t left = file->at < file->size ? file->size - file->at : 0;
  const toff_t taken = toff_t(count) < left ? toff_t(count) : left;
  if (taken > 0) memcpy(out, file->bytes + file->at, size_t(taken));
  file->at += taken;
  return tmsize_t(taken);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
  return 0;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  MemoryFile* file = FileOf(handle);
  const toff_t base = whence == SEEK_CUR ? file->at : whence == SEEK_END ? file->size : 0;
  file->at = base + offset;
  return file->at;
}

int CloseProc(thandle_t) {
  return 0;
}

toff_t SizeProc(thandle_t handle) {
  return FileOf(handle)->size;
}

// The bytes are libtiff's to read in place; a file opened to read is never written through.
int MapProc(thandle_t handle, void** base, toff_t* size) {
  *base = const_cast<unsigned char*>(FileOf(handle)->bytes);
  *size = FileOf(handle)->size;
  return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* handle, const char* /*module*/, const char* format, va_list args) {
  MemoryFile* file = FileOf(handle);
  if (file->error.empty()) {
    char text[256];
    vsnprintf(text, sizeof text, format, args);
    file->error = text;
  }
  return 1;  // handled: nothing printed
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, TiffCloser>;

Tiff Open(MemoryFile* file) {
  // Errors raised before a handle exists have no handler of ours; they are dropped too.
  static const bool silenced = (TIFFSetErrorHandler(nullptr), TIFFSetWarningHandler(nullptr), true);
  (void)silenced;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kLargestAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, file);
  TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, file);
  Tiff tiff(TIFFClientOpenExt("TIFF", "r", file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                              MapProc, UnmapProc, options));
  TIFFOpenOptionsFree(options);
  return tiff;
}

bool Fail(const MemoryFile& file, const char* doing, std::string* why) {
  return Refuse(why, std::string("TIFF: cannot ") + doing +
                         (file.error.empty() ? std::string(" it") : " it: " + file.error));
}

struct Layout {
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
  uint16_t sampleFormat = SAMPLEFORMAT_UINT, orientation = ORIENTATION_TOPLEFT;
  uint16_t colors = 1;  // 1 or 3 samples of color before the extra ones
  bool alpha = false, associated = false;
};

void ReadLayout(TIFF* tiff, Layout* layout) {
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout->width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout->height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout->bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout->samples);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout->photometric);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &layout->planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &layout->sampleFormat);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &layout->orientation);
  layout->colors = layout->photometric == PHOTOMETRIC_RGB ? 3 : 1;
  uint16_t extraCount = 0;
  uint16_t* extras = nullptr;
  if (TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extras) && extraCount > 0 &&
      extras != nullptr) {
    layout->alpha = extras[0] == EXTRASAMPLE_ASSOCALPHA || extras[0] == EXTRASAMPLE_UNASSALPHA;
    layout->associated = extras[0] == EXTRASAMPLE_ASSOCALPHA;
  }
}

// Whether our own rows read it: strips of unsigned samples, top row first, in a layout whose
// depths we widen exactly.
bool OwnRows(TIFF* tiff, const Layout& layout) {
  if (TIFFIsTiled(tiff) || layout.sampleFormat != SAMPLEFORMAT_UINT ||
      layout.orientation != ORIENTATION_TOPLEFT ||
      layout.samples < layout.colors + (layout.alpha ? 1 : 0)) {
    return false;
  }
  const uint16_t bits = layout.bits;
  switch (layout.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
    case PHOTOMETRIC_PALETTE:
      return bits == 1 || bits == 2 || bits == 4 || bits == 8;
    case PHOTOMETRIC_RGB:
      return bits == 8 || bits == 16;
    default:
      return false;
  }
}

// Sample `index` of a decoded row of `bits`-bit samples (libtiff gives 16-bit ones in the
// machine's order, narrower ones packed from the high bit).
uint32_t SampleAt(const unsigned char* row, size_t index, uint16_t bits) {
  if (bits == 16) {
    uint16_t value;
    memcpy(&value, row + 2 * index, 2);
    return value;
  }
  if (bits == 8) return row[index];
  const size_t bit = index * bits;
  return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// A palette's colors at 16 bits. Some writers store 8-bit values in the 16-bit table; a table
// with no value above 255 is taken as one of them, as libtiff's own RGBA interface takes it.
std::vector<uint16_t> PaletteOf(TIFF* tiff, uint16_t bits) {
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  const size_t entries = size_t(1) << bits;
  std::vector<uint16_t> palette;
  if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue)) return palette;
  bool narrow = true;
  for (const uint16_t* channel : {red, green, blue}) {
    for (size_t i = 0; i < entries; ++i) {
      palette.push_back(channel[i]);
      narrow = narrow && channel[i] <= 255;
    }
  }
  for (uint16_t& value : palette)
    if (narrow) value = uint16_t(value * 257);
  return palette;
}

// Stores sample `k` of a pixel (`value`) at 16 bits.
struct SampleStore {
  const Layout& layout;
  const std::vector<uint16_t>& palette;
  Picture* picture;

  void Put(size_t pixel, uint32_t k, uint32_t value) const {
    const uint32_t max = (1u << layout.bits) - 1;
    uint16_t* rgb = &picture->rgb[3 * pixel];
    if (k == layout.colors) {
      picture->alpha[pixel] = WidenSample(value, max);
    } else if (layout.photometric == PHOTOMETRIC_PALETTE) {
      const size_t entries = size_t(1) << layout.bits;
      for (size_t c = 0; c < 3; ++c) rgb[c] = palette[c * entries + value];
    } else if (layout.colors == 1) {
      if (layout.photometric == PHOTOMETRIC_MINISWHITE) value = max - value;
      rgb[0] = rgb[1] = rgb[2] = WidenSample(value, max);
    } else {
      rgb[k] = WidenSample(value, max);
    }
  }
};

bool ReadOwnRows(TIFF* tiff, const Layout& layout, const MemoryFile& file, Picture* picture,
                 std::string* why) {
  const std::vector<uint16_t> palette = layout.photometric == PHOTOMETRIC_PALETTE
                                            ? PaletteOf(tiff, layout.bits)
                                            : std::vector<uint16_t>();
  if (layout.photometric == PHOTOMETRIC_PALETTE && palette.empty()) {
    return Refuse(why, "TIFF has palette colors but no color map");
  }
  std::vector<unsigned char> row(size_t(TIFFScanlineSize64(tiff)));
  const SampleStore store = {layout, palette, picture};
  const uint32_t used = layout.colors + (layout.alpha ? 1u : 0u);
  const bool planes = layout.planar == PLANARCONFIG_SEPARATE;
  // Planes one after the other, each top to bottom: a compressed strip is read in order.
  for (uint32_t plane = 0; plane < (planes ? used : 1); ++plane) {
    for (uint32_t y = 0; y < layout.height; ++y) {
      if (TIFFReadScanline(tiff, row.data(), y, uint16_t(plane)) < 0) {
        return Fail(file, "read", why);
      }
      for (uint32_t x = 0; x < layout.width; ++x) {
        const size_t pixel = size_t(y) * layout.width + x;
        if (planes) {
          store.Put(pixel, plane, SampleAt(row.data(), x, layout.bits));
          continue;
        }
        for (uint32_t k = 0; k < used; ++k)
          store.Put(pixel, k, SampleAt(row.data(), size_t(x) * layout.samples + k, layout.bits));
      }
    }
  }
  return true;
}

bool ReadRgba(TIFF* tiff, const Layout& layout, const MemoryFile& file, Picture* picture,
              std::string* why) {
  char message[1024] = "";
  if (!TIFFRGBAImageOK(tiff, message)) return Refuse(why, std::string("TIFF: ") + message);
  const size_t pixels = size_t(layout.width) * layout.height;
  std::vector<uint32_t> raster(pixels);
  if (pixels > 0 && !TIFFReadRGBAImageOriented(tiff, layout.width, layout.height, raster.data(),
                                               ORIENTATION_TOPLEFT, 1)) {
    return Fail(file, "read", why);
  }
  for (size_t i = 0; i < pixels; ++i) {
    const uint32_t pixel = raster[i];
    picture->rgb[3 * i] = uint16_t(TIFFGetR(pixel) * 257);
    picture->rgb[3 * i + 1] = uint16_t(TIFFGetG(pixel) * 257);
    picture->rgb[3 * i + 2] = uint16_t(TIFFGetB(pixel) * 257);
    if (layout.alpha) picture->alpha[i] = uint16_t(TIFFGetA(pixel) * 257);
  }
  return true;
}

}  // namespace

bool ReadTiff(const unsigned char* bytes, size_t size, Picture* picture, std::string* why) {
  MemoryFile file = {bytes, toff_t(size), 0, std::string()};
  Tiff tiff = Open(&file);
  if (!tiff) return Fail(file, "open", why);
  Layout layout;
  ReadLayout(tiff.get(), &layout);
  if (!CheckPictureSize("TIFF", layout.width, layout.height, why)) return false;
  const bool own = OwnRows(tiff.get(), layout);
  StartPicture(layout.width, layout.height, picture, layout.alpha);
  const bool read = own ? ReadOwnRows(tiff.get(), layout, file, picture, why)
                        : ReadRgba(tiff.get(), layout, file, picture, why);
  if (!read) return false;
  // libtiff's RGBA interface premultiplies unassociated alpha too.
  if (layout.alpha && (layout.associated || !own)) Unpremultiply(picture);
  return true;
}
