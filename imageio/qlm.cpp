// QLM files through libqlm, so that a tool can read every picture spihost reads (a thumbnailer
// among them) without the plug-in: each row decoded to 8-bit RGB, each sample then widened exactly.
#include "imageio/readers.h"
#include "qlm.h"

bool ReadQlm(const unsigned char* bytes, size_t size, Picture* picture, std::string* why) {
  qlm_info info;
  int status = qlm_read_header(bytes, size, &info);
  if (status == QLM_OK) status = qlm_check_size(&info, size);
  if (status != QLM_OK) return Refuse(why, std::string("QLM: ") + qlm_strerror(status));
  // Row by row through one row's buffer: a whole picture of 8-bit samples beside the 16-bit
  // one would only be more memory to touch.
  StartPicture(info.width, info.height, picture);
  std::vector<unsigned char> row(size_t(info.width) * 3);
  for (uint32_t y = 0; y < info.height; ++y) {
    qlm_decode_row(bytes + QLM_HEADER_SIZE + size_t(y) * info.width * 2, info.width, QLM_RGB8,
                   row.data());
    uint16_t* out = picture->rgb.data() + size_t(y) * row.size();
    for (size_t i = 0; i < row.size(); ++i) out[i] = uint16_t(row[i] * 257);
  }
  return true;
}
