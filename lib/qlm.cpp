// libqlm's reading side: the header, the exact-size rule and whole-file decoding, with every
// check made in one place before anything is written. Decoding runs ConvertRow, the one
// dispatch point of the conversion kernels, row by row.
#include "qlm.h"

#include "lib/convert_row.h"
#include "lib/rows.h"

namespace {

#define QLM_STRINGIFY(x) #x
#define QLM_VERSION_TEXT(major, minor, patch) \
  QLM_STRINGIFY(major) "." QLM_STRINGIFY(minor) "." QLM_STRINGIFY(patch)

// Two bytes, most significant first.
uint32_t ReadU16(const unsigned char* at) {
  return uint32_t(at[0]) << 8 | uint32_t(at[1]);
}

// RGB8 to BGRA8; compared unsigned, so whatever number a C caller passes, a negative one
// included, is none of them unless it is one.
bool Decodable(qlm_layout layout) {
  return unsigned(layout) <= unsigned(QLM_BGRA8);
}

// 4 + 2 x width x height, or UINT64_MAX for sides whose file no 64-bit size can count (only
// sides far past the limit, as a caller may fill in any qlm_info).
uint64_t ExactSize(const qlm_info& info) {
  const uint64_t pixels = uint64_t(info.width) * info.height;  // below 2^64: both below 2^32
  if (pixels > (UINT64_MAX - QLM_HEADER_SIZE) / 2) return UINT64_MAX;
  return QLM_HEADER_SIZE + 2 * pixels;
}

}  // namespace

// The pixel layouts and the kernels' layouts are numbered alike.
static_assert(int(QLM_RGB8) == qlm::kRowRgb && int(QLM_BGR8) == qlm::kRowBgr &&
                  int(QLM_RGBA8) == qlm::kRowRgba && int(QLM_BGRA8) == qlm::kRowBgra,
              "layout numbers");

extern "C" {

int qlm_read_header(const void* data, size_t size, qlm_info* info) {
  if (data == nullptr || info == nullptr) return QLM_ERR_ARGUMENT;
  if (size < QLM_HEADER_SIZE) return QLM_ERR_TRUNCATED;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  info->width = ReadU16(bytes);
  info->height = ReadU16(bytes + 2);
  if (info->width > QLM_MAX_SIDE || info->height > QLM_MAX_SIDE) return QLM_ERR_TOO_LARGE;
  return QLM_OK;
}

size_t qlm_file_size(const qlm_info* info) {
  if (info == nullptr) return 0;
  const uint64_t size = ExactSize(*info);
  return size <= uint64_t(SIZE_MAX) ? size_t(size) : SIZE_MAX;
}

int qlm_check_size(const qlm_info* info, uint64_t file_size) {
  if (info == nullptr) return QLM_ERR_ARGUMENT;
  const uint64_t exact = ExactSize(*info);
  // A picture too large to count is larger than any file.
  if (file_size < exact || exact == UINT64_MAX) return QLM_ERR_TRUNCATED;
  if (file_size > exact) return QLM_ERR_TRAILING;
  return QLM_OK;
}

size_t qlm_bytes_per_pixel(qlm_layout layout) {
  switch (layout) {
    case QLM_RGB8:
    case QLM_BGR8:
      return 3;
    case QLM_RGBA8:
    case QLM_BGRA8:
      return 4;
    case QLM_RGB16:
      return 6;
  }
  return 0;
}

int qlm_decode(const void* file, size_t size, qlm_layout layout, void* pixels, ptrdiff_t stride) {
  if (file == nullptr || !Decodable(layout)) return QLM_ERR_ARGUMENT;
  qlm_info info;
  int status = qlm_read_header(file, size, &info);
  if (status == QLM_OK) status = qlm_check_size(&info, size);
  if (status != QLM_OK) return status;
  // At most 512 x 4 bytes a row.
  if (qlm::StrideReach(stride) < info.width * qlm_bytes_per_pixel(layout)) {
    return QLM_ERR_ARGUMENT;
  }
  if (info.width == 0 || info.height == 0) return QLM_OK;
  if (pixels == nullptr) return QLM_ERR_ARGUMENT;
  const unsigned char* words = static_cast<const unsigned char*>(file) + QLM_HEADER_SIZE;
  const int32_t width = int32_t(info.width);
  for (uint32_t y = 0; y < info.height; ++y) {
    qlm::ConvertRow(words + size_t(y) * 2 * info.width, width, qlm::RowAt(pixels, y, stride),
                    qlm::RowLayout(layout));
  }
  return QLM_OK;
}

void qlm_decode_row(const void* words, uint32_t width, qlm_layout layout, void* out) {
  if (words == nullptr || out == nullptr || !Decodable(layout)) return;
  // The kernels count pixels in 32 bits; a row longer than any picture goes in pieces of a
  // whole number of any kernel's steps.
  const uint32_t kPiece = uint32_t(1) << 20;
  const unsigned char* from = static_cast<const unsigned char*>(words);
  unsigned char* to = static_cast<unsigned char*>(out);
  const size_t pixelBytes = qlm_bytes_per_pixel(layout);
  while (width > kPiece) {
    qlm::ConvertRow(from, int32_t(kPiece), to, qlm::RowLayout(layout));
    from += size_t(2) * kPiece;
    to += pixelBytes * kPiece;
    width -= kPiece;
  }
  qlm::ConvertRow(from, int32_t(width), to, qlm::RowLayout(layout));
}

const char* qlm_strerror(int status) {
  switch (status) {
    case QLM_OK:
      return "success";
    case QLM_ERR_ARGUMENT:
      return "invalid argument";
    case QLM_ERR_TRUNCATED:
      return "truncated: fewer bytes than the header or the picture needs";
    case QLM_ERR_TRAILING:
      return "more bytes than the picture needs";
    case QLM_ERR_TOO_LARGE:
      return "a side is larger than 512 pixels";
    case QLM_ERR_BUFFER:
      return "output buffer too small";
    case QLM_ERR_NOMEM:
      return "out of memory";
    default:
      return "unknown status";
  }
}

const char* qlm_version(void) {
  return QLM_VERSION_TEXT(QLM_VERSION_MAJOR, QLM_VERSION_MINOR, QLM_VERSION_PATCH);
}

}  // extern "C"
