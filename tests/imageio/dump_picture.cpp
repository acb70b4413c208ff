// Prints a picture as ReadPicture reads it, for tests in other languages:
//
//   dump_picture FILE
//
// writes "WIDTH HEIGHT FORMAT ALPHA" (ALPHA 1 when the picture keeps alpha, else 0) on one
// line, then every pixel's 16-bit red, green, blue and alpha samples (65535 without alpha) as
// 8 raw bytes, big-endian, top row first. A refused picture exits 1 with the reason on
// standard error.
#include <stdio.h>

#include <vector>

#include "imageio/imageio.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: dump_picture FILE\n");
    return 2;
  }
  FILE* in = fopen(argv[1], "rb");
  if (in == nullptr) {
    perror(argv[1]);
    return 2;
  }
  std::vector<unsigned char> bytes;
  unsigned char block[65536];
  for (size_t got; (got = fread(block, 1, sizeof block, in)) > 0;)
    bytes.insert(bytes.end(), block, block + got);
  fclose(in);
  Picture picture;
  std::string why;
  if (!ReadPicture(bytes.data(), bytes.size(), &picture, &why)) {
    fprintf(stderr, "%s: %s\n", argv[1], why.c_str());
    return 1;
  }
  printf("%d %d %s %d\n", picture.width, picture.height, picture.format,
         picture.alpha.empty() ? 0 : 1);
  const size_t pixels = size_t(picture.width) * size_t(picture.height);
  std::vector<unsigned char> samples;
  samples.reserve(pixels * 8);
  for (size_t i = 0; i < pixels; ++i) {
    for (size_t c = 0; c < 4; ++c) {
      const uint16_t value = c < 3                   ? picture.rgb[3 * i + c]
                             : picture.alpha.empty() ? uint16_t(65535)
                                                     : picture.alpha[i];
      samples.push_back(uint8_t(value >> 8));
      samples.push_back(uint8_t(value));
    }
  }
  fwrite(samples.data(), 1, samples.size(), stdout);
  return fflush(stdout) == 0 ? 0 : 1;
}
