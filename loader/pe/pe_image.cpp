/*
 * Reads a DLL file into memory and checks its DOS, COFF and PE32 optional headers, recording the
 * file offsets the loader later follows. IsPeFile is a cheap two-byte probe. ReadPeFile supplies
 * the bytes that ReadPeHeaders checks, and PeDirectory reads from those same bytes using the
 * directory count ReadPeHeaders clamped.
 */
#include "loader/pe/pe_image.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

bool IsPeFile(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char magic[2] = {0, 0};
  // A file shorter than two bytes counts as not a PE file.
  bool pe = fread(magic, 1, 2, file) == 2 && magic[0] == 'M' && magic[1] == 'Z';
  fclose(file);
  return pe;
}

bool ReadPeFile(const std::string& path, std::vector<unsigned char>* bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status;
  // Pipes, devices and other non-regular files are refused, and the 64 MiB cap bounds the resize
  // below.
  bool ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size < (64 << 20);
  if (ok) {
    bytes->resize(static_cast<size_t>(status.st_size));
    size_t done = 0;
    while (ok && done < bytes->size()) {
      ssize_t got = read(fd, bytes->data() + done, bytes->size() - done);
      // A read returning 0 before the expected size, as when the file shrank after fstat, makes
      // the whole call fail.
      ok = got > 0;
      if (ok) done += static_cast<size_t>(got);
    }
  }
  close(fd);
  return ok;
}

bool ReadPeHeaders(const std::vector<unsigned char>& file, PeHeaders* headers, std::string* error) {
  // 0x40 bytes cover the DOS header, whose word at 0x3C is the PE header's file offset.
  if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') {
    *error = "not a PE file";
    return false;
  }
  const uint32_t pe = LittleU32(&file[0x3C]);
  // 24 bytes are the 4-byte signature and the 20-byte COFF header, so pe <= size - 24 keeps both
  // inside the file. The size is at least 0x40 here, so the subtraction cannot wrap.
  if (pe > file.size() - 24 || memcmp(&file[pe], "PE\0\0", 4) != 0) {
    *error = "no PE signature";
    return false;
  }
  const unsigned char* coff = &file[pe + 4];
  const uint16_t machine = LittleU16(coff), characteristics = LittleU16(coff + 18);
  const uint16_t optionalSize = LittleU16(coff + 16);
  // 0x14C is the i386 machine type, and characteristics bit 0x2000 marks a DLL.
  if (machine != 0x14C || (characteristics & 0x2000) == 0) {
    *error = "not a 32-bit x86 DLL";
    return false;
  }
  const uint32_t optional = pe + 24;
  // 0x10B is the PE32 magic, and 96 bytes reach past the directory count, the last fixed field
  // read below.
  if (optionalSize < 96 || optional + optionalSize > file.size() ||
      LittleU16(&file[optional]) != 0x10B) {
    *error = "no PE32 optional header";
    return false;
  }
  const unsigned char* o = &file[optional];
  headers->entry = LittleU32(o + 16);
  headers->imageBase = LittleU32(o + 28);
  headers->sectionAlignment = LittleU32(o + 32);
  headers->imageSize = LittleU32(o + 56);
  headers->headersSize = LittleU32(o + 60);
  headers->directoryCount = LittleU32(o + 92);
  headers->directories = optional + 96;
  // Each directory entry takes 8 bytes, so the count is clamped to what the optional header holds:
  // a 224-byte optional header holds (224 - 96) / 8 = 16.
  if (headers->directoryCount > (optionalSize - 96u) / 8u) {
    headers->directoryCount = (optionalSize - 96u) / 8u;
  }
  headers->sectionCount = LittleU16(coff + 2);
  headers->sections = optional + optionalSize;
  // Each section header is 40 bytes long.
  if (headers->sections + 40u * headers->sectionCount > file.size()) {
    *error = "section table past the end of the file";
    return false;
  }
  // Protections are set per section, so sections must start on pages of their own.
  if (headers->sectionAlignment % kPage != 0 || headers->imageSize == 0 ||
      headers->imageSize > (256u << 20) || headers->headersSize > headers->imageSize) {
    *error = "unsupported section alignment or image size";
    return false;
  }
  return true;
}

void PeDirectory(const std::vector<unsigned char>& file, const PeHeaders& headers, uint32_t index,
                 uint32_t* rva, uint32_t* size) {
  *rva = *size = 0;
  if (index >= headers.directoryCount) return;
  *rva = LittleU32(&file[headers.directories + 8 * index]);
  *size = LittleU32(&file[headers.directories + 8 * index + 4]);
}
