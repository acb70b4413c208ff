// JPEG through libjpeg-turbo: baseline, progressive and arithmetic-coded pictures of one
// component (gray), three (YCbCr or RGB) or four (CMYK or YCCK), of 8-bit samples. A
// four-component picture is taken as Adobe writes it, inverted (255 is no ink), which is how
// nearly every one is made (libjpeg itself writes the Adobe marker with each); each channel is
// then (1 - ink) x (1 - black), computed at 16 bits. Color profiles are not applied, and a file
// that ends before its picture does is refused rather than shown in part.
#include <stdio.h>  // before jpeglib.h, which uses FILE

#include <jerror.h>
#include <jpeglib.h>

#include "imageio/readers.h"

namespace {

// A progressive picture has about ten scans; thousands only cost time (each is a pass over
// the whole picture), as libjpeg-turbo's own tools also judge.
constexpr int kMostScans = 500;

// Thrown where libjpeg must not get control back. libjpeg asks that error_exit never return;
// an exception leaves its frames (built with unwind tables, as Debian builds every library)
// without the setjmp and longjmp that would skip our destructors.
struct JpegStop {};

struct JpegState {
  std::string text;
  jpeg_progress_mgr progress;
};

JpegState* StateOf(j_common_ptr info) {
  return static_cast<JpegState*>(info->client_data);
}

[[noreturn]] void Stop(j_common_ptr info, const std::string& text) {
  StateOf(info)->text = text;
  throw JpegStop();
}

[[noreturn]] void ErrorExit(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX];
  info->err->format_message(info, text);
  Stop(info, std::string("JPEG: ") + text);
}

// Warnings, which libjpeg would print and go on from: damaged data it can step over is shown
// as viewers show it, but a file cut short is not a picture to encode.
void EmitMessage(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) {
    Stop(info, "truncated JPEG: the file ends before the picture does");
  }
}

void Progress(j_common_ptr info) {
  const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number > kMostScans) {
    Stop(info,
         "JPEG has more than " + std::to_string(kMostScans) + " scans; no picture needs so many");
  }
}

J_COLOR_SPACE OutputSpace(J_COLOR_SPACE stored) {
  switch (stored) {
    case JCS_GRAYSCALE:
      return JCS_GRAYSCALE;
    case JCS_YCbCr:
    case JCS_RGB:
      return JCS_RGB;
    case JCS_CMYK:
    case JCS_YCCK:
      return JCS_CMYK;
    default:
      return JCS_UNKNOWN;
  }
}

// One row of libjpeg's output in `space` at 16 bits.
void StoreRow(const unsigned char* row, uint32_t width, J_COLOR_SPACE space, uint16_t* rgb) {
  for (uint32_t x = 0; x < width; ++x, rgb += 3) {
    if (space == JCS_GRAYSCALE) {
      rgb[0] = rgb[1] = rgb[2] = uint16_t(row[x] * 257);
    } else if (space == JCS_RGB) {
      for (size_t c = 0; c < 3; ++c) rgb[c] = uint16_t(row[3 * x + c] * 257);
    } else {
      // Inverted inks: each stored value is already 1 - ink, so the channel is their product,
      // 255 x 255 taken to 65535.
      const unsigned char* cmyk = row + 4 * size_t(x);
      for (size_t c = 0; c < 3; ++c)
        rgb[c] = uint16_t((uint32_t(cmyk[c]) * cmyk[3] * 257 + 127) / 255);
    }
  }
}

// The whole decode; throws JpegStop on any failure libjpeg reports.
bool Decode(jpeg_decompress_struct* info, const unsigned char* bytes, size_t size, Picture* picture,
            std::string* why) {
  jpeg_mem_src(info, bytes, static_cast<unsigned long>(size));
  jpeg_read_header(info, TRUE);
  if (!CheckPictureSize("JPEG", info->image_width, info->image_height, why)) return false;
  const J_COLOR_SPACE space = OutputSpace(info->jpeg_color_space);
  if (space == JCS_UNKNOWN) {
    return Refuse(why, "JPEG of " + std::to_string(info->num_components) +
                           " components in a color space libjpeg does not know is not read");
  }
  info->out_color_space = space;
  jpeg_start_decompress(info);
  const uint32_t width = info->output_width;
  std::vector<unsigned char> row(size_t(width) * size_t(info->output_components));
  StartPicture(width, info->output_height, picture);
  while (info->output_scanline < info->output_height) {
    const size_t y = info->output_scanline;
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(info, rows, 1);
    StoreRow(row.data(), width, space, picture->rgb.data() + y * width * 3);
  }
  jpeg_finish_decompress(info);
  return true;
}

}  // namespace

bool ReadJpeg(const unsigned char* bytes, size_t size, Picture* picture, std::string* why) {
  JpegState state;
  jpeg_error_mgr errors;
  jpeg_decompress_struct info{};  // zeroed: a failed create leaves nothing to destroy
  info.err = jpeg_std_error(&errors);
  errors.error_exit = ErrorExit;
  errors.emit_message = EmitMessage;
  info.client_data = &state;
  bool read = false;
  try {
    jpeg_CreateDecompress(&info, JPEG_LIB_VERSION, sizeof info);
    state.progress.progress_monitor = Progress;
    info.progress = &state.progress;
    read = Decode(&info, bytes, size, picture, why);
  } catch (const JpegStop&) {
    *why = state.text;
  }
  // Safe after any failure (libjpeg clears its memory manager before it makes one).
  jpeg_destroy_decompress(&info);
  return read;
}
