// Pictures made by the libraries' own encoders, for the layouts a hand-made file would take
// long to write: JPEG baseline, progressive, subsampled, gray and CMYK (libjpeg), WebP lossy,
// lossless and animated (libwebp), TIFF compressed and of several pages (libtiff). Lossy ones
// carry the tolerance their smooth content keeps within.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <jpeglib.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "tests/imageio/picture_cases.h"

namespace fixture {
namespace {

// A smooth picture: gradients across and down, so lossy formats stay close to it.
std::vector<uint8_t> Smooth(uint32_t width, uint32_t height, uint32_t channels) {
  // Channel 0 rises across from 0 to 255, channel 1 rises down, channel 2 rises along the
  // diagonal, and channel 3 falls from 255 to above 55. Width and height must both be at least 2,
  // since the gradients divide by width - 1 and height - 1. For width 37, x = 36 gives 36 * 255 /
  // 36 = 255.
  std::vector<uint8_t> samples;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t values[4] = {x * 255 / (width - 1), y * 255 / (height - 1),
                                  (x + y) * 255 / (width + height - 2), 255 - x * 200 / width};
      for (uint32_t c = 0; c < channels; ++c) samples.push_back(uint8_t(values[c]));
    }
  }
  return samples;
}

// Turns 8-bit samples into the expected 16-bit ones, times 257 so that 255 becomes 65535. One or
// two channels are gray, spread over red, green and blue; with two or four channels the last is
// alpha. Alpha that is 255 throughout ends up empty through Kept.
ReadCase CaseOf(const std::string& name, Bytes file, uint32_t width, uint32_t height,
                const std::vector<uint8_t>& samples, uint32_t channels, int tolerance) {
  ReadCase c{name, std::move(file), int(width), int(height), {}};
  c.tolerance = tolerance;
  for (size_t p = 0; p < size_t(width) * height; ++p) {
    const uint8_t* s = &samples[p * channels];
    for (size_t k = 0; k < 3; ++k) c.rgb.push_back(uint16_t(s[channels < 3 ? 0 : k] * 257));
    c.alpha.push_back(channels % 2 == 0 ? uint16_t(s[channels - 1] * 257) : uint16_t(65535));
  }
  c.alpha = Kept(c.alpha);
  return c;
}

// Encodes through libjpeg into memory. jpeg_mem_dest allocates the output, which is copied and
// then released with free. The standard error manager exits the program on any libjpeg error.
Bytes Jpeg(uint32_t width, uint32_t height, const std::vector<uint8_t>& samples,
           J_COLOR_SPACE space, int components, bool progressive, bool subsampled) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_CreateCompress(&info, JPEG_LIB_VERSION, sizeof info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = width, info.image_height = height;
  info.input_components = components, info.in_color_space = space;
  // jpeg_set_defaults reads the input color space and component count, so those must be set first.
  // RGB input is then stored as YCbCr, and CMYK input as CMYK.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  for (int c = 0; c < components; ++c) {
    // A luma of 2 x 2 against chroma of 1 x 1 is 4:2:0. The sampling is set after
    // jpeg_set_defaults, which would reset it.
    info.comp_info[c].h_samp_factor = subsampled && c == 0 ? 2 : 1;
    info.comp_info[c].v_samp_factor = subsampled && c == 0 ? 2 : 1;
  }
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < height) {
    // libjpeg takes a non-const row but only reads it.
    JSAMPROW row =
        const_cast<JSAMPROW>(&samples[size_t(info.next_scanline) * width * size_t(components)]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes file(out, out + size);
  free(out);
  return file;
}

void AddJpegLibraryCases(std::vector<ReadCase>* cases) {
  const uint32_t w = 37, h = 21;
  const std::vector<uint8_t> rgb = Smooth(w, h, 3), gray = Smooth(w, h, 1);
  // Quality 100 of a smooth picture: measured 3 levels off at 8 bits at most, 6 with 4:2:0
  // chroma.
  cases->push_back(CaseOf("jpeg library: baseline YCbCr 4:4:4",
                          Jpeg(w, h, rgb, JCS_RGB, 3, false, false), w, h, rgb, 3, 3 * 257));
  cases->push_back(CaseOf("jpeg library: progressive YCbCr 4:2:0",
                          Jpeg(w, h, rgb, JCS_RGB, 3, true, true), w, h, rgb, 3, 6 * 257));
  cases->push_back(CaseOf("jpeg library: gray", Jpeg(w, h, gray, JCS_GRAYSCALE, 1, false, false), w,
                          h, gray, 1, 1 * 257));
  // Adobe's inverted CMYK: 255 is no ink, so the stored C, M, Y are the RGB channels scaled by
  // the stored K.
  std::vector<uint8_t> cmyk, shown;
  const std::vector<uint8_t> four = Smooth(w, h, 4);
  for (size_t p = 0; p < size_t(w) * h; ++p) {
    const uint8_t* s = &four[4 * p];
    cmyk.insert(cmyk.end(), s, s + 4);
    // C, M and Y are scaled by K and rounded: 200 under K = 128 shows as (25600 + 127) / 255 =
    // 100.
    for (size_t k = 0; k < 3; ++k) shown.push_back(uint8_t((s[k] * s[3] + 127) / 255));
  }
  cases->push_back(CaseOf("jpeg library: CMYK", Jpeg(w, h, cmyk, JCS_CMYK, 4, false, false), w, h,
                          shown, 3, 2 * 257));
}

Bytes WebpStill(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba, bool lossless) {
  uint8_t* out = nullptr;
  // Four bytes a pixel; the lossy encoding uses quality 100. The library allocates the output,
  // which is released with WebPFree once copied.
  const int stride = int(width * 4);
  const size_t size =
      lossless ? WebPEncodeLosslessRGBA(rgba.data(), int(width), int(height), stride, &out)
               : WebPEncodeRGBA(rgba.data(), int(width), int(height), stride, 100, &out);
  Bytes file(out, out + size);
  WebPFree(out);
  return file;
}

Bytes WebpAnimation(uint32_t width, uint32_t height,
                    const std::vector<std::vector<uint8_t>>& frames) {
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(int(width), int(height), &options);
  WebPConfig config;
  WebPConfigInit(&config);
  // Every frame is lossless, so the first frame compares at tolerance 0.
  config.lossless = 1;
  int timestamp = 0;
  for (const std::vector<uint8_t>& rgba : frames) {
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.use_argb = 1, picture.width = int(width), picture.height = int(height);
    WebPPictureImportRGBA(&picture, rgba.data(), int(width * 4));
    // Frames are 100 ms apart. The buffer that the RGBA import gives each picture is released on
    // every round.
    WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
    WebPPictureFree(&picture);
    timestamp += 100;
  }
  // A null frame at the closing timestamp ends the animation and gives the last frame its
  // duration.
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(encoder, &data);
  Bytes file(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return file;
}

void AddWebpLibraryCases(std::vector<ReadCase>* cases) {
  const uint32_t w = 29, h = 17;
  std::vector<uint8_t> rgba = Smooth(w, h, 4);
  rgba[3] = 1;  // all but transparent (the encoder may change colors under alpha 0)
  std::vector<uint8_t> rgb = Smooth(w, h, 4);
  // Alpha is 255 everywhere, so the expected alpha is dropped.
  for (size_t p = 0; p < size_t(w) * h; ++p) rgb[4 * p + 3] = 255;
  cases->push_back(
      CaseOf("webp library: lossless with alpha", WebpStill(w, h, rgba, true), w, h, rgba, 4, 0));
  // Lossy WebP keeps 4:2:0 chroma at any quality, so colors stray further than JPEG's.
  cases->push_back(
      CaseOf("webp library: lossy", WebpStill(w, h, rgb, false), w, h, rgb, 4, 12 * 257));
  std::vector<uint8_t> second = rgba;
  // The second frame inverts every sample, alpha included, so a reader that returns any frame but
  // the first fails the comparison.
  for (uint8_t& sample : second) sample = uint8_t(255 - sample);
  cases->push_back(CaseOf("webp library: animation, its first frame",
                          WebpAnimation(w, h, {rgba, second}), w, h, rgba, 4, 0));
}

// libtiff writes to a file: a temporary one, read back.
Bytes TiffPages(uint32_t width, uint32_t height, const std::vector<std::vector<uint8_t>>& pages,
                uint16_t channels, uint16_t compression, uint16_t predictor) {
  // mkstemp creates and names the file. The descriptor is closed because libtiff opens the path
  // itself.
  char path[] = "/tmp/spiqlm-tiff-XXXXXX";
  const int descriptor = mkstemp(path);
  if (descriptor < 0) return Bytes();
  close(descriptor);
  TIFF* tiff = TIFFOpen(path, "w");
  // Each page sets every field again, since TIFFWriteDirectory closes one directory and the next
  // one starts empty.
  for (const std::vector<uint8_t>& page : pages) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    // A predictor of 1 means none; 2, horizontal differencing, is set only when asked for.
    if (predictor != 1) TIFFSetField(tiff, TIFFTAG_PREDICTOR, predictor);
    // Strips of 4 rows: 11 rows make strips of 4, 4 and 3.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
    // Two or four channels carry one unassociated alpha sample.
    if (channels % 2 == 0) {
      const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    for (uint32_t y = 0; y < height; ++y) {
      TIFFWriteScanline(tiff, const_cast<uint8_t*>(&page[size_t(y) * width * channels]), y, 0);
    }
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
  Bytes file;
  // The file is read back byte by byte, then the temporary file is removed.
  if (FILE* in = fopen(path, "rb")) {
    int byte;
    while ((byte = fgetc(in)) != EOF) file.push_back(uint8_t(byte));
    fclose(in);
  }
  remove(path);
  return file;
}

// Every compression here is lossless, so each case has tolerance 0.
void AddTiffLibraryCases(std::vector<ReadCase>* cases) {
  const uint32_t w = 23, h = 11;
  const std::vector<uint8_t> rgb = Smooth(w, h, 3), rgba = Smooth(w, h, 4), gray = Smooth(w, h, 1);
  const struct {
    const char* name;
    uint16_t compression, predictor;
  } kinds[] = {{"LZW with a predictor", COMPRESSION_LZW, 2},
               {"deflate", COMPRESSION_ADOBE_DEFLATE, 1},
               {"PackBits", COMPRESSION_PACKBITS, 1}};
  for (const auto& kind : kinds) {
    cases->push_back(CaseOf(std::string("tiff library: RGB, ") + kind.name,
                            TiffPages(w, h, {rgb}, 3, kind.compression, kind.predictor), w, h, rgb,
                            3, 0));
  }
  cases->push_back(CaseOf("tiff library: RGBA, LZW", TiffPages(w, h, {rgba}, 4, COMPRESSION_LZW, 1),
                          w, h, rgba, 4, 0));
  std::vector<uint8_t> other = gray;
  // The second page is the first one halved, so a reader that reads it instead of the first fails.
  for (uint8_t& sample : other) sample = uint8_t(sample / 2);
  cases->push_back(CaseOf("tiff library: two pages, the first",
                          TiffPages(w, h, {gray, other}, 1, COMPRESSION_LZW, 1), w, h, gray, 1, 0));
}

}  // namespace

// Appends the JPEG, WebP and TIFF cases in that order.
void AddLibraryCases(std::vector<ReadCase>* cases) {
  AddJpegLibraryCases(cases);
  AddWebpLibraryCases(cases);
  AddTiffLibraryCases(cases);
}

}  // namespace fixture
