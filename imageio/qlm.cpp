// QLM files through libqlm, so that a tool can read every picture spihost reads (a thumbnailer
// among them) without the plug-in: decoded to 8-bit RGB, each sample then widened exactly.
#include "imageio/readers.h"
#include "qlm.h"

bool ReadQlm(const unsigned char* bytes, size_t size, Picture* picture, std::string* why) {
  qlm_info info;
  int status = qlm_read_header(bytes, size, &info);
  if (status == QLM_OK) status = qlm_check_size(&info, size);
  if (status != QLM_OK) return Refuse(why, std::string("QLM: ") + qlm_strerror(status));
  // At most 512 x 512 pixels.
  std::vector<unsigned char> rgb(size_t(info.width) * info.height * 3);
  status = qlm_decode(bytes, size, QLM_RGB8, rgb.empty() ? nullptr : rgb.data(),
                      ptrdiff_t(info.width) * 3);
  if (status != QLM_OK) return Refuse(why, std::string("QLM: ") + qlm_strerror(status));
  StartPicture(info.width, info.height, picture);
  for (size_t i = 0; i < rgb.size(); ++i) picture->rgb[i] = uint16_t(rgb[i] * 257);
  return true;
}
