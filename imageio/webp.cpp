// WebP through libwebp: lossy and lossless pictures, with or without alpha, and an
// animation's first frame as libwebp's animation decoder composes it on its canvas (whatever
// the frame does not cover is transparent).
#include <webp/decode.h>
#include <webp/demux.h>

#include "imageio/readers.h"

namespace {

// Turns a libwebp status into a sentence in why. Statuses not named here fall to the generic text
// with their number; this includes VP8_STATUS_INVALID_PARAM, which the option-initialising calls
// below pass.
bool Fail(VP8StatusCode status, std::string* why) {
  switch (status) {
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return Refuse(why, "truncated WebP: the file ends before the picture does");
    case VP8_STATUS_BITSTREAM_ERROR:
      return Refuse(why, "WebP is corrupt: its header or image data is damaged");
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return Refuse(why, "WebP uses a feature libwebp does not read");
    case VP8_STATUS_OUT_OF_MEMORY:
      return Refuse(why, "out of memory reading the WebP");
    default:
      return Refuse(why,
                    "WebP cannot be read (libwebp status " + std::to_string(int(status)) + ")");
  }
}

// Why libwebp's animation decoder would not start: the container cut short or damaged, or else
// the first frame's own data.
bool FailAnimation(const unsigned char* bytes, size_t size, std::string* why) {
  // Parses the container again only to learn how far parsing got. The demuxer itself is not kept.
  const WebPData data = {bytes, size};
  WebPDemuxState state;
  WebPDemuxDelete(WebPDemuxPartial(&data, &state));
  // Stopping while still in the header states means the bytes ran out before the frames did, so
  // the file is reported as truncated.
  if (state == WEBP_DEMUX_PARSING_HEADER || state == WEBP_DEMUX_PARSED_HEADER) {
    return Fail(VP8_STATUS_NOT_ENOUGH_DATA, why);
  }
  if (state == WEBP_DEMUX_PARSE_ERROR) {
    return Refuse(why, "WebP animation is corrupt: its frames cannot be found");
  }
  // The container parsed in full, so the fault lies in the first frame's own data.
  return Refuse(why, "WebP animation is corrupt: its first frame cannot be decoded");
}

bool DecodeFirstFrame(const unsigned char* bytes, size_t size, std::vector<uint8_t>* rgba,
                      std::string* why) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return Fail(VP8_STATUS_INVALID_PARAM, why);
  // RGBA matches the caller's 4-bytes-a-pixel buffer, and use_threads 0 keeps decoding on the
  // calling thread.
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData data = {bytes, size};
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  // Whether creating the decoder or getting the first frame fails, FailAnimation parses the bytes
  // again to find the reason.
  if (decoder == nullptr || !WebPAnimDecoderGetNext(decoder, &canvas, &timestamp)) {
    WebPAnimDecoderDelete(decoder);
    return FailAnimation(bytes, size, why);
  }
  // The canvas is the size WebPGetFeatures gave, which the caller's buffer holds.
  rgba->assign(canvas, canvas + rgba->size());
  // The canvas belongs to the decoder, so it must be copied before this delete.
  WebPAnimDecoderDelete(decoder);
  return true;
}

}  // namespace

// Reads the header features first, so the size is checked before any pixel buffer is allocated.
// The buffer holds 4 bytes a pixel; a 100 x 50 picture needs 20000.
bool ReadWebp(const unsigned char* bytes, size_t size, Picture* picture, std::string* why) {
  WebPBitstreamFeatures features;
  VP8StatusCode status = WebPGetFeatures(bytes, size, &features);
  if (status != VP8_STATUS_OK) return Fail(status, why);
  const uint32_t width = uint32_t(features.width), height = uint32_t(features.height);
  if (!CheckPictureSize("WebP", width, height, why)) return false;
  const size_t pixels = size_t(width) * height;
  std::vector<uint8_t> rgba(pixels * 4);
  if (features.has_animation) {
    if (!DecodeFirstFrame(bytes, size, &rgba, why)) return false;
  } else {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return Fail(VP8_STATUS_INVALID_PARAM, why);
    config.output.colorspace = MODE_RGBA;
    // With external memory, libwebp writes straight into rgba at a stride of width * 4.
    // WebPFreeDecBuffer then runs whether or not decoding succeeded.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = rgba.data();
    config.output.u.RGBA.stride = int(width * 4);
    config.output.u.RGBA.size = rgba.size();
    status = WebPDecode(bytes, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return Fail(status, why);
  }
  // Animations keep alpha even without the alpha flag, because the canvas is transparent wherever
  // the frame does not reach.
  StartPicture(width, height, picture, features.has_alpha || features.has_animation);
  for (size_t i = 0; i < pixels; ++i) {
    // Multiplying by 257 widens 8-bit samples to 16 bits and keeps both ends: 255 becomes 65535,
    // and 128 becomes 32896.
    for (size_t c = 0; c < 3; ++c) picture->rgb[3 * i + c] = uint16_t(rgba[4 * i + c] * 257);
    if (!picture->alpha.empty()) picture->alpha[i] = uint16_t(rgba[4 * i + 3] * 257);
  }
  return true;
}
