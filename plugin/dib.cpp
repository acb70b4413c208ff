/*
 * Writes the non-zero fields of the 40-byte BITMAPINFOHEADER one byte at a time in little-endian
 * order. The result therefore depends neither on the machine's byte order nor on struct padding.
 * The remaining fields and the 4 trailing bytes keep the zeros the caller filled in.
 */
#include "plugin/dib.h"

namespace {

void WriteU16LittleEndian(unsigned char* at, uint32_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}

void WriteU32LittleEndian(unsigned char* at, uint32_t value) {
  WriteU16LittleEndian(at, value & 0xFFFFu);
  WriteU16LittleEndian(at + 2, value >> 16);
}

}  // namespace

void FillBitmapInfo(unsigned char* info, int32_t width, int32_t height) {
  WriteU32LittleEndian(info + 0, kBitmapInfoHeaderSize);                           // biSize
  WriteU32LittleEndian(info + 4, static_cast<uint32_t>(width));                    // biWidth
  WriteU32LittleEndian(info + 8, static_cast<uint32_t>(height));                   // biHeight
  WriteU16LittleEndian(info + 12, 1);                                              // biPlanes
  WriteU16LittleEndian(info + 14, kBitmapBitsPerPixel);                            // biBitCount
  // For example, width 5 gives a stride of (15 + 3) & ~3 = 16, and height 3 then gives 48.
  WriteU32LittleEndian(info + 20, static_cast<uint32_t>(Stride(width) * height));  // biSizeImage
}
