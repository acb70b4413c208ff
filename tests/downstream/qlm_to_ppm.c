/* A program of a libqlm user's, built outside the project against the installed library: it
 * decodes a QLM file into a binary PPM. The install test builds it through pkg-config and
 * through CMake's find_package(qlm), and compares its output with spihost's.
 *
 *   qlm_to_ppm IN.qlm OUT.ppm
 */
#include <stdio.h>
#include <stdlib.h>

#include <qlm.h>

static unsigned char* read_file(const char* name, size_t* size) {
  FILE* file = fopen(name, "rb");
  unsigned char* bytes = malloc(QLM_MAX_FILE_SIZE + 1);
  if (file == NULL || bytes == NULL) {
    if (file != NULL) fclose(file);
    free(bytes);
    return NULL;
  }
  *size = fread(bytes, 1, QLM_MAX_FILE_SIZE + 1, file);
  fclose(file);
  return bytes;
}

int main(int argc, char** argv) {
  size_t size = 0, stride;
  unsigned char *file, *pixels;
  qlm_info info;
  int status;
  FILE* out;
  if (argc != 3) {
    fprintf(stderr, "usage: qlm_to_ppm IN.qlm OUT.ppm (libqlm %s)\n", qlm_version());
    return 2;
  }
  file = read_file(argv[1], &size);
  if (file == NULL) {
    perror(argv[1]);
    return 1;
  }
  status = qlm_read_header(file, size, &info);
  if (status == QLM_OK) status = qlm_check_size(&info, size);
  if (status != QLM_OK) {
    fprintf(stderr, "%s: %s\n", argv[1], qlm_strerror(status));
    free(file);
    return 1;
  }
  stride = info.width * qlm_bytes_per_pixel(QLM_RGB8);
  pixels = malloc(stride * info.height + 1);
  status =
      pixels == NULL ? QLM_ERR_NOMEM : qlm_decode(file, size, QLM_RGB8, pixels, (ptrdiff_t)stride);
  free(file);
  out = status == QLM_OK ? fopen(argv[2], "wb") : NULL;
  if (out == NULL ||
      fprintf(out, "P6\n%u %u\n255\n", (unsigned)info.width, (unsigned)info.height) < 0 ||
      fwrite(pixels, 1, stride * info.height, out) != stride * info.height || fclose(out) != 0) {
    fprintf(stderr, "%s: %s\n", argv[2], status != QLM_OK ? qlm_strerror(status) : "cannot write");
    free(pixels);
    return 1;
  }
  free(pixels);
  return 0;
}
