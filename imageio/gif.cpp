// GIF through giflib: the first frame, composed on the logical screen as a viewer first shows
// it. The screen grows to hold a frame that reaches past it (as browsers do); whatever the frame
// does not cover is transparent, as are its pixels of the transparent index its graphic control
// extension names. An index past the color table, which no writer means, is black. Only the
// records up to the first frame are read, so an animation's other frames cost nothing.
#include <string.h>

#include <algorithm>
#include <memory>

#include <gif_lib.h>

#include "imageio/readers.h"

namespace {

struct Source {
  const unsigned char* bytes;
  size_t size, at;
};

int ReadBytes(GifFileType* gif, GifByteType* out, int count) {
  auto* source = static_cast<Source*>(gif->UserData);
  const size_t left = source->size - source->at;
  const size_t taken = size_t(count) < left ? size_t(count) : left;
  memcpy(out, source->bytes + source->at, taken);
  source->at += taken;
  return int(taken);
}

bool Fail(int error, std::string* why) {
  switch (error) {
    case D_GIF_ERR_READ_FAILED:
    case D_GIF_ERR_EOF_TOO_SOON:
      return Refuse(why, "truncated GIF: the file ends before its first frame does");
    case D_GIF_ERR_IMAGE_DEFECT:
    case D_GIF_ERR_DATA_TOO_BIG:
      return Refuse(why, "GIF image data is corrupt: its first frame does not decode");
    case D_GIF_ERR_WRONG_RECORD:
      return Refuse(why,
                    "GIF is corrupt: a byte of no record's kind stands where a frame or "
                    "an extension should start");
    case D_GIF_ERR_NOT_ENOUGH_MEM:
      return Refuse(why, "out of memory reading the GIF");
    default:
      const char* text = GifErrorString(error);
      return Refuse(why, std::string("GIF: ") + (text != nullptr ? text : "unknown error"));
  }
}

struct GifCloser {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

// Reads records up to the first frame's descriptor, taking the transparent index of the
// graphic control extension before it (-1 for none).
bool FindFirstFrame(GifFileType* gif, int* transparent, std::string* why) {
  *transparent = -1;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return Fail(gif->Error, why);
    if (record == IMAGE_DESC_RECORD_TYPE) {
      return DGifGetImageDesc(gif) != GIF_ERROR || Fail(gif->Error, why);
    }
    if (record == TERMINATE_RECORD_TYPE) return Refuse(why, "GIF holds no picture");
    if (record != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return Fail(gif->Error, why);
    GraphicsControlBlock control;
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
        DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
      *transparent = control.TransparentColor;
    }
    while (block != nullptr) {
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return Fail(gif->Error, why);
    }
  }
}

// The frame's rows in the order they are stored: an interlaced frame stores every eighth row
// from 0, then from 4, every fourth from 2, every second from 1.
std::vector<uint32_t> StoredRowOrder(uint32_t height, bool interlaced) {
  std::vector<uint32_t> order;
  const uint32_t passes[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
  for (const auto& pass : passes) {
    for (uint32_t y = interlaced ? pass[0] : 0; y < height; y += interlaced ? pass[1] : 1)
      order.push_back(y);
    if (!interlaced) break;
  }
  return order;
}

}  // namespace

bool ReadGif(const unsigned char* bytes, size_t size, Picture* picture, std::string* why) {
  Source source = {bytes, size, 0};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> file(DGifOpen(&source, ReadBytes, &error));
  GifFileType* gif = file.get();
  if (gif == nullptr) return Fail(error, why);
  int transparent;
  if (!FindFirstFrame(gif, &transparent, why)) return false;
  const GifImageDesc& frame = gif->Image;
  const uint32_t left = uint32_t(frame.Left), top = uint32_t(frame.Top);
  const uint32_t frameWidth = uint32_t(frame.Width), frameHeight = uint32_t(frame.Height);
  const uint32_t width = std::max(uint32_t(gif->SWidth), left + frameWidth);
  const uint32_t height = std::max(uint32_t(gif->SHeight), top + frameHeight);
  if (!CheckPictureSize("GIF", width, height, why)) return false;
  const ColorMapObject* colors = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (colors == nullptr) return Refuse(why, "GIF's first frame has no color table");
  StartPicture(width, height, picture, true);
  std::fill(picture->alpha.begin(), picture->alpha.end(), uint16_t(0));
  std::vector<GifPixelType> row(frameWidth);
  // giflib takes a row of no pixels for the whole frame's.
  if (frameWidth == 0) return true;
  for (uint32_t y : StoredRowOrder(frameHeight, frame.Interlace)) {
    if (DGifGetLine(gif, row.data(), int(frameWidth)) == GIF_ERROR) return Fail(gif->Error, why);
    const size_t start = size_t(top + y) * width + left;
    for (uint32_t x = 0; x < frameWidth; ++x) {
      if (row[x] == transparent) continue;
      uint16_t* rgb = &picture->rgb[3 * (start + x)];
      if (row[x] < colors->ColorCount) {
        const GifColorType& color = colors->Colors[row[x]];
        rgb[0] = uint16_t(color.Red * 257), rgb[1] = uint16_t(color.Green * 257);
        rgb[2] = uint16_t(color.Blue * 257);
      }
      picture->alpha[start + x] = 65535;
    }
  }
  return true;
}
