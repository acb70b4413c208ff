// One fuzz target for every export of the module and every call of libqlm. The input is the
// data, then four control bytes at its end:
//
//   last byte      which entry: GetPicture from memory or a file, GetPictureInfo from memory or
//                  a file, IsSupported by head bytes or by name, GetPluginInfo; libqlm's
//                  header and size calls, qlm_decode, qlm_decode_row, qlm_encode
//   second last    memory mode: the `length` argument's distance from the data's size (signed);
//                  GetPluginInfo: the buffer length (signed); libqlm: the stride's distance
//                  from the row's bytes (signed)
//   third last     progress: 0 never cancels, n cancels at row n - 1; GetPluginInfo: the index;
//                  libqlm: the layout (low 3 bits), a negative stride (bit 3), dithering (bit 4)
//   fourth last    the bits of `flags` above the mode bits; libqlm: qlm_encode's width
//
// Every call is checked against an independent reading of the data: the result code, the
// blocks' sizes and bytes (which reads every byte of the pixel block, so uninitialised output
// shows up under memory checkers), the pixels in each layout, and that nothing is left behind.
// A broken invariant aborts.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "plugin/spi_exports.h"
#include "qlm.h"
#include "tests/conformance/qlm_fixture.h"
#include "tests/lib/expected_pixel.h"
#include "winapi/winapi_testing.h"

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  fprintf(stderr, "broken invariant: %s\n", what);
  abort();
}

// In memory-backed /dev/shm where there is one: the file entries write a file every run.
const std::string& ScratchPath() {
  static const std::string path = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                  "/spiqlm-fuzz-" + std::to_string(getpid()) + ".qlm";
  return path;
}

void WriteScratch(const uint8_t* data, size_t size) {
  int fd = open(ScratchPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Require(fd >= 0, "scratch file opens");
  Require(size == 0 || write(fd, data, size) == ssize_t(size), "scratch file written");
  close(fd);
}

struct Header {
  bool present;  // at least 4 bytes
  int width, height;
  bool valid() const { return present && width <= 512 && height <= 512; }
  long exact() const { return 4 + 2L * width * height; }
};

Header ReadHeader(const uint8_t* data, size_t size) {
  if (size < 4) return Header{false, 0, 0};
  return Header{true, data[0] << 8 | data[1], data[2] << 8 | data[3]};
}

int cancel_at;

int WINAPI Progress(int numerator, int denominator, LONG_PTR lData) {
  Require(lData == 0x5EED, "lData passed through");
  Require(denominator > 0 && numerator >= 0 && numerator < denominator, "progress in range");
  return numerator == cancel_at ? 1 : 0;
}

void CheckPicture(char* source, LONG_PTR length, unsigned int flags, const uint8_t* data,
                  const Header& header, bool acceptable, int cancelRow) {
  cancel_at = cancelRow;
  HLOCAL info = reinterpret_cast<HLOCAL>(1), pixels = reinterpret_cast<HLOCAL>(1);
  int result = GetPicture(source, length, flags, &info, &pixels, Progress, 0x5EED);
  int expected = !acceptable ? 2 : (cancelRow >= 0 && cancelRow < header.height ? 1 : 0);
  Require(result == expected, "GetPicture result");
  if (result != 0 && result != 1) {
    Require(info == nullptr && pixels == nullptr, "no handle after a failure");
    return;
  }
  Require(LocalSize(info) == 44, "information block size");
  const size_t stride = size_t(fixture::StrideOf(header.width));
  Require(LocalSize(pixels) == stride * size_t(header.height), "pixel block size");
  const unsigned char* infoBytes = static_cast<unsigned char*>(LocalLock(info));
  std::vector<unsigned char> wantInfo = fixture::ExpectedInfo(header.width, header.height);
  Require(infoBytes != nullptr && memcmp(infoBytes, wantInfo.data(), 44) == 0, "information");
  LocalUnlock(info);
  int rows = result == 0 ? header.height : cancelRow + 1;
  std::vector<unsigned char> want =
      fixture::ExpectedPixelsOf(data, header.width, header.height, rows);
  const unsigned char* bits = static_cast<unsigned char*>(LocalLock(pixels));
  Require(want.empty() ? bits == nullptr : bits != nullptr, "pixel block locks");
  Require(want.empty() || memcmp(bits, want.data(), want.size()) == 0, "pixel bytes");
  LocalUnlock(pixels);
  Require(LocalFree(info) == nullptr && LocalFree(pixels) == nullptr, "blocks free");
}

void CheckPluginInfo(int index, int bufferLength) {
  static const char* const kTexts[] = {"00IN", "Quillmere to DIB filter", "*.QLM", "Quillmere"};
  std::vector<char> buffer(size_t(bufferLength > 0 ? bufferLength : 0));
  int result = GetPluginInfo(index, buffer.empty() ? nullptr : buffer.data(), bufferLength);
  if (bufferLength <= 0 || index < 0 || index > 3) {
    Require(result == 0, "GetPluginInfo gives 0");
    Require(buffer.empty() || buffer[0] == '\0', "empty string");
    return;
  }
  int length = int(strlen(kTexts[index]));
  Require(result == (length < bufferLength ? length : bufferLength), "GetPluginInfo length");
  Require(memcmp(buffer.data(), kTexts[index], size_t(result)) == 0, "GetPluginInfo text");
}

void CheckHeaderCalls(const uint8_t* data, size_t size, const Header& header) {
  qlm_info info = {7, 7};
  const int status = qlm_read_header(data, size, &info);
  Require(status == (!header.present  ? QLM_ERR_TRUNCATED
                     : header.valid() ? QLM_OK
                                      : QLM_ERR_TOO_LARGE),
          "qlm_read_header status");
  if (!header.present) {
    Require(info.width == 7 && info.height == 7, "info untouched when truncated");
    return;
  }
  Require(int(info.width) == header.width && int(info.height) == header.height, "header values");
  Require(qlm_file_size(&info) == size_t(header.exact()), "qlm_file_size");
  const long have = long(size);
  Require(qlm_check_size(&info, size) == (have == header.exact()  ? QLM_OK
                                          : have < header.exact() ? QLM_ERR_TRUNCATED
                                                                  : QLM_ERR_TRAILING),
          "qlm_check_size");
}

// qlm_decode into a buffer with `delta` bytes more or less than a row between rows, top-down or
// bottom-up; the bytes between rows must stay as they were.
void CheckDecode(const uint8_t* data, size_t size, const Header& header, int layout, int delta,
                 bool bottomUp) {
  const size_t bytes = fixture::ExpectedPixel(0, layout).size();
  const bool decodable = bytes != 0;
  const size_t width = header.valid() ? size_t(header.width) : 0;
  const size_t height = header.valid() ? size_t(header.height) : 0;
  const long rowBytes = long(width * (decodable ? bytes : 3));
  const long stride = rowBytes + delta < 0 ? 0 : rowBytes + delta;
  std::vector<uint8_t> buffer(size_t(stride) * height + 1, 0xA5);
  uint8_t* start = bottomUp && height > 0 ? &buffer[size_t(stride) * (height - 1)] : buffer.data();
  const int status = qlm_decode(data, size, qlm_layout(layout), start, bottomUp ? -stride : stride);
  int expected = QLM_OK;
  if (!decodable) {
    expected = QLM_ERR_ARGUMENT;
  } else if (!header.present) {
    expected = QLM_ERR_TRUNCATED;
  } else if (!header.valid()) {
    expected = QLM_ERR_TOO_LARGE;
  } else if (long(size) != header.exact()) {
    expected = long(size) < header.exact() ? QLM_ERR_TRUNCATED : QLM_ERR_TRAILING;
  } else if (stride < rowBytes) {
    expected = QLM_ERR_ARGUMENT;
  }
  Require(status == expected, "qlm_decode status");
  std::vector<uint8_t> want(buffer.size(), 0xA5);
  for (size_t y = 0; status == QLM_OK && y < height; ++y) {
    const size_t row = bottomUp ? height - 1 - y : y;
    for (size_t x = 0; x < width; ++x) {
      const uint32_t word =
          uint32_t(data[4 + 2 * (y * width + x)] << 8 | data[5 + 2 * (y * width + x)]);
      const std::vector<uint8_t> pixel = fixture::ExpectedPixel(word, layout);
      memcpy(&want[row * size_t(stride) + x * bytes], pixel.data(), bytes);
    }
  }
  Require(buffer == want, "qlm_decode bytes, and nothing else written");
}

void CheckDecodeRow(const uint8_t* data, size_t size, int layout) {
  const size_t width = size / 2;
  const std::vector<uint8_t> none = fixture::ExpectedPixel(0, layout);
  std::vector<uint8_t> out(width * 4 + 1, 0xA5), want(out.size(), 0xA5);
  qlm_decode_row(data, uint32_t(width), qlm_layout(layout), out.data());
  for (size_t x = 0; x < width && !none.empty(); ++x) {
    const std::vector<uint8_t> pixel =
        fixture::ExpectedPixel(uint32_t(data[2 * x] << 8 | data[2 * x + 1]), layout);
    memcpy(&want[x * pixel.size()], pixel.data(), pixel.size());
  }
  Require(out == want, "qlm_decode_row bytes, and nothing else written");
}

// qlm_encode of the data as pixels of `layout`, `width` a row: a well-formed file whose codes,
// without dithering, are each the nearest to their sample.
void CheckEncode(const uint8_t* data, size_t size, int layout, uint32_t width, int delta,
                 bool dither) {
  const size_t bytes = qlm_bytes_per_pixel(qlm_layout(layout));
  const long rowBytes = long(width * (bytes != 0 ? bytes : 3));
  const long stride = rowBytes + delta < 1 ? 1 : rowBytes + delta;
  const uint32_t height = uint32_t(size / size_t(stride));
  const size_t fileSize = 4 + 2 * size_t(width) * height;
  std::vector<uint8_t> file(fileSize + 1, 0xA5);
  const int status = qlm_encode(data, width, height, stride, qlm_layout(layout),
                                dither ? QLM_ENCODE_DITHER : 0, file.data(), fileSize);
  const int expected = bytes == 0                    ? QLM_ERR_ARGUMENT
                       : width > 512 || height > 512 ? QLM_ERR_TOO_LARGE
                       : stride < rowBytes           ? QLM_ERR_ARGUMENT
                                                     : QLM_OK;
  Require(status == expected, "qlm_encode status");
  Require(file.back() == 0xA5, "qlm_encode wrote past the file");
  if (status != QLM_OK) return;
  Require((file[0] << 8 | file[1]) == int(width) && (file[2] << 8 | file[3]) == int(height),
          "qlm_encode header");
  auto shown16 = [](int c) { return ((c << 3) | (c >> 2)) * 257; };
  for (size_t i = 0; i < size_t(width) * height; ++i) {
    const int word = file[4 + 2 * i] << 8 | file[5 + 2 * i];
    Require((word & 1) == 0, "bit 0 clear");
    if (dither) continue;
    const uint8_t* pixel = data + (i / width) * size_t(stride) + (i % width) * bytes;
    int samples[3];
    for (int c = 0; c < 3; ++c) {
      if (layout == QLM_RGB16) {
        uint16_t value;
        memcpy(&value, pixel + 2 * c, 2);
        samples[c] = value;
      } else {
        const bool blueFirst = layout == QLM_BGR8 || layout == QLM_BGRA8;
        samples[c] = pixel[blueFirst ? 2 - c : c] * 257;
      }
    }
    const int codes[3] = {word >> 6 & 31, word >> 11, word >> 1 & 31};
    for (int c = 0; c < 3; ++c) {
      for (int other = 0; other < 32; ++other) {
        const int mine = abs(samples[c] - shown16(codes[c])),
                  theirs = abs(samples[c] - shown16(other));
        Require(mine < theirs || (mine == theirs && codes[c] >= other), "nearest code");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
  uint8_t control[4] = {0, 0, 0, 0};
  size_t size = inputSize >= 4 ? inputSize - 4 : 0;
  if (inputSize >= 4) memcpy(control, input + size, 4);
  const uint8_t* data = input;
  const int entry = control[3] % 11;
  const int delta = static_cast<int8_t>(control[2]);
  const int cancelRow = int(control[1]) - 1;
  const unsigned int otherFlags = unsigned(control[0]) << 3;
  const Header header = ReadHeader(data, size);
  const long files = WinLiveFiles(), blocks = WinLiveBlocks();

  // The host's memory image: exactly `length` bytes, so a read past it is caught.
  long length = static_cast<long>(size) + delta;
  if (length < 0) length = 0;
  std::vector<uint8_t> image(data, data + (size_t(length) < size ? size_t(length) : size));
  image.resize(size_t(length), 0);
  uint8_t* memory = static_cast<uint8_t*>(malloc(image.empty() ? 1 : image.size()));
  if (!image.empty()) memcpy(memory, image.data(), image.size());
  const Header memoryHeader = ReadHeader(memory, image.size());
  std::string path = ScratchPath();

  switch (entry) {
    case 0:
      CheckPicture(reinterpret_cast<char*>(memory), length, otherFlags | 1, memory, memoryHeader,
                   memoryHeader.valid() && length == memoryHeader.exact(), cancelRow);
      break;
    case 1:
      WriteScratch(data, size);
      CheckPicture(&path[0], length, otherFlags, data, header,
                   header.valid() && long(size) == header.exact(), cancelRow);
      break;
    case 2:
    case 3: {
      PictureInfo info;
      memset(&info, 0xEE, sizeof info);
      int result;
      const Header& seen = entry == 2 ? memoryHeader : header;
      if (entry == 2) {
        result = GetPictureInfo(reinterpret_cast<char*>(memory), length, otherFlags | 2, &info);
      } else {
        WriteScratch(data, size);
        result = GetPictureInfo(&path[0], length, otherFlags, &info);
      }
      Require(result == (seen.valid() ? 0 : 2), "GetPictureInfo result");
      if (result == 0) {
        Require(info.width == seen.width && info.height == seen.height && info.colorDepth == 24 &&
                    info.hInfo == nullptr,
                "PictureInfo fields");
      }
      break;
    }
    case 4: {
      // Hosts pass the file's first 2 KiB.
      std::vector<uint8_t> head(2048, 0);
      memcpy(head.data(), data, size < head.size() ? size : head.size());
      Header headHeader = ReadHeader(head.data(), head.size());
      int result = IsSupported(nullptr, reinterpret_cast<uintptr_t>(head.data()));
      Require(result == (headHeader.valid() ? 1 : 0), "IsSupported by head");
      break;
    }
    case 5:
      WriteScratch(data, size);
      Require(IsSupported(&path[0], control[0]) == (header.valid() ? 1 : 0), "IsSupported by name");
      break;
    case 6:
      CheckPluginInfo(static_cast<int8_t>(control[1]), delta);
      break;
    case 7:
      CheckHeaderCalls(data, size, header);
      break;
    case 8:
      CheckDecode(data, size, header, control[1] & 7, delta, (control[1] & 8) != 0);
      break;
    case 9:
      CheckDecodeRow(data, size, control[1] & 7);
      break;
    default:
      CheckEncode(data, size, control[1] & 7, control[0] + 1u, delta, (control[1] & 16) != 0);
      break;
  }
  free(memory);
  Require(WinLiveFiles() == files && WinLiveBlocks() == blocks, "nothing left behind");
  return 0;
}
