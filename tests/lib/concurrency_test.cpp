// libqlm keeps no state between calls: threads decoding and encoding at once, the first of
// them choosing the conversion path while others run, get the bytes one thread gets.
#include <string.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/convert_row.h"
#include "qlm.h"

using namespace qlm;  // the library's internals, which these tests reach into

namespace {

// Big-endian 16-bit width and height, then 2 bytes a pixel of a pattern shifted by the seed, so
// each picture differs.
std::vector<unsigned char> Picture(uint32_t width, uint32_t height, unsigned seed) {
  std::vector<unsigned char> file = {uint8_t(width >> 8), uint8_t(width), uint8_t(height >> 8),
                                     uint8_t(height)};
  for (size_t i = 0; i < 2 * size_t(width) * height; ++i) {
    file.push_back(static_cast<unsigned char>(i * 131 + seed));
  }
  return file;
}

struct Work {
  std::vector<unsigned char> file;
  uint32_t width, height;
  qlm_layout layout;
  std::vector<unsigned char> pixels, encoded;
};

// Decodes into tightly packed rows of the given layout, then encodes those back with dithering
// into a buffer the size of the original file; both results stay in the Work for comparison.
void RunWork(Work* work) {
  const size_t stride = qlm_bytes_per_pixel(work->layout) * work->width;
  work->pixels.assign(stride * work->height, 0);
  EXPECT_EQ(qlm_decode(work->file.data(), work->file.size(), work->layout, work->pixels.data(),
                       ptrdiff_t(stride)),
            QLM_OK);
  work->encoded.assign(work->file.size(), 0);
  EXPECT_EQ(qlm_encode(work->pixels.data(), work->width, work->height, ptrdiff_t(stride),
                       work->layout, QLM_ENCODE_DITHER, work->encoded.data(), work->encoded.size()),
            QLM_OK);
}

TEST(Concurrency, ThreadsDecodingAndEncodingAtOnceGetTheSingleThreadBytes) {
  std::vector<Work> alone, together;
  const qlm_layout layouts[] = {QLM_RGB8, QLM_BGR8, QLM_RGBA8, QLM_BGRA8};
  for (unsigned i = 0; i < 8; ++i) {
    // Widths 97 to 468 and heights 40 to 47, with layouts cycling through all four.
    const uint32_t width = 97 + 53 * i, height = 40 + i;
    alone.push_back(Work{Picture(width, height, i), width, height, layouts[i % 4], {}, {}});
  }
  // Copied before any run, so both sets start from the same inputs with empty outputs.
  together = alone;
  for (Work& work : alone) RunWork(&work);
  // Clears the path choice so that the threads, starting at once, are the ones that make it.
  ForceConvertPath(kConvertPathUnchosen);
  std::vector<std::thread> threads;
  for (Work& work : together) threads.emplace_back(RunWork, &work);
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < alone.size(); ++i) {
    EXPECT_EQ(together[i].pixels, alone[i].pixels) << "picture " << i;
    EXPECT_EQ(together[i].encoded, alone[i].encoded) << "picture " << i;
  }
}

}  // namespace
