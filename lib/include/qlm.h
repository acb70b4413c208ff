/* libqlm: reading and writing QLM images.
 *
 * A QLM file holds one picture of at most 512 x 512 pixels, uncompressed:
 *
 *   offset 0   2 bytes  width, big-endian, 0 to 512
 *   offset 2   2 bytes  height, big-endian, 0 to 512
 *   offset 4   2 x width x height bytes: one 16-bit big-endian pixel word a pixel, rows from
 *              the top of the picture down, pixels from left to right
 *
 * Pixel word:
 *
 *   bit  15 14 13 12 11 | 10  9  8  7  6 |  5  4  3  2  1 |  0
 *        green          | red            | blue           |  not part of the color
 *
 * A 5-bit channel c is shown at 8 bits as (c << 3) | (c >> 2): 0 stays 0 and 31 becomes 255.
 * The format has no magic number, no version and no trailer: the header's limits and the file's
 * exact size, 4 + 2 x width x height bytes, are all that identify it. A width or height of 0 is
 * a valid picture of no pixels. docs/format.md describes the format at length.
 *
 * Every function that can fail returns a qlm_status as an int: QLM_OK (0) or one positive code,
 * which qlm_strerror() turns into text; where several things are wrong, the first in the order
 * a function's comment lists them is reported. The caller owns every buffer, and no input
 * buffer may overlap an output one. The library keeps no state between calls but the conversion
 * path it chooses for this CPU on first use, which every thread chooses alike; every function
 * may be called from any number of threads at once. Only qlm_encode() with QLM_ENCODE_DITHER
 * allocates, and it frees what it took before it returns.
 */
#ifndef QLM_H
#define QLM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QLM_VERSION_MAJOR 1
#define QLM_VERSION_MINOR 0
#define QLM_VERSION_PATCH 0

#if defined(_WIN32) || !defined(__GNUC__)
#define QLM_API
#else
#define QLM_API __attribute__((visibility("default")))
#endif

/* The header's length, and so the offset of the first pixel word. */
#define QLM_HEADER_SIZE 4
/* The largest width and height, inclusive: it keeps every size small enough for 32-bit code. */
#define QLM_MAX_SIDE 512
/* The largest file: the header and 512 x 512 pixel words. */
#define QLM_MAX_FILE_SIZE 524292

enum qlm_status {
  QLM_OK = 0,
  QLM_ERR_ARGUMENT = 1,  /* a null pointer, a stride too small, an unknown layout or flag */
  QLM_ERR_TRUNCATED = 2, /* fewer bytes than the header or the picture needs */
  QLM_ERR_TRAILING = 3,  /* more bytes than the picture needs */
  QLM_ERR_TOO_LARGE = 4, /* a side above QLM_MAX_SIDE */
  QLM_ERR_BUFFER = 5,    /* an output buffer too small */
  QLM_ERR_NOMEM = 6      /* memory could not be allocated */
};

/* How pixels lie in a caller's buffer. */
enum qlm_layout {
  QLM_RGB8 = 0,  /* 3 bytes a pixel: red, green, blue */
  QLM_BGR8 = 1,  /* 3 bytes a pixel: blue, green, red (a Windows 24-bit DIB's order) */
  QLM_RGBA8 = 2, /* 4 bytes a pixel: red, green, blue, alpha */
  QLM_BGRA8 = 3, /* 4 bytes a pixel: blue, green, red, alpha */
  /* 3 unsigned 16-bit channels a pixel, red, green, blue, in the machine's byte order, 0 to
     65535. For qlm_encode only: decoding to it gives QLM_ERR_ARGUMENT. */
  QLM_RGB16 = 4
};
/* Decoding writes alpha 255; encoding ignores alpha. */

typedef struct qlm_info {
  uint32_t width;
  uint32_t height;
} qlm_info;

/* Reads the header from the first `size` bytes of a file at `data`, and looks at nothing else:
 * not at the file's length, which qlm_check_size() judges.
 * Returns QLM_OK, or in this order: QLM_ERR_ARGUMENT when `data` or `info` is null;
 * QLM_ERR_TRUNCATED when `size` is below QLM_HEADER_SIZE (`info` untouched); QLM_ERR_TOO_LARGE
 * when a side is above QLM_MAX_SIDE, with `info` still holding the values read. */
QLM_API int qlm_read_header(const void* data, size_t size, qlm_info* info);

/* The size of a well-formed file of this picture: 4 + 2 x width x height bytes. For sides
 * above the limit it still gives that size where size_t holds it, else SIZE_MAX; for a null
 * `info`, 0. */
QLM_API size_t qlm_file_size(const qlm_info* info);

/* Whether a file of `file_size` bytes is exactly as long as the picture in `info` needs.
 * Returns QLM_OK, QLM_ERR_TRUNCATED (shorter) or QLM_ERR_TRAILING (longer); QLM_ERR_ARGUMENT
 * for a null `info`. */
QLM_API int qlm_check_size(const qlm_info* info, uint64_t file_size);

/* Bytes a pixel takes in `layout`: 3, 4 or 6; 0 for a value that is not a layout. */
QLM_API size_t qlm_bytes_per_pixel(enum qlm_layout layout);

/* Decodes a whole file, `size` bytes at `file`, into `pixels` in `layout`.
 * Row y (0 is the top row) is written at (char *)pixels + y * stride, width x bytes per pixel
 * bytes of it; the bytes between rows are left alone. A negative stride with `pixels` at the
 * last row of a buffer gives a bottom-up bitmap. `pixels` may be null only for a picture of no
 * pixels; the stride must still be one its rows would fit.
 * Returns QLM_OK, or in this order: QLM_ERR_ARGUMENT for a null `file` or a layout that is not
 * RGB8, BGR8, RGBA8 or BGRA8; the header's QLM_ERR_TRUNCATED or QLM_ERR_TOO_LARGE;
 * QLM_ERR_TRUNCATED or QLM_ERR_TRAILING when `size` is not the picture's exact size;
 * QLM_ERR_ARGUMENT for a |stride| below width x bytes per pixel, or a null `pixels`. Nothing is
 * written on failure. */
QLM_API int qlm_decode(const void* file, size_t size, enum qlm_layout layout, void* pixels,
                       ptrdiff_t stride);

/* Decodes one row: `width` pixel words, 2 x width bytes of big-endian words at `words` (the
 * bytes of one row as they stand in the file, for a reader that receives a file in pieces),
 * into width x bytes per pixel bytes at `out`, nothing more. Neither pointer needs any
 * alignment. For a null pointer, or a layout it cannot decode to (QLM_RGB16, or a value that is
 * not a layout), it writes nothing. */
QLM_API void qlm_decode_row(const void* words, uint32_t width, enum qlm_layout layout, void* out);

/* Flags of qlm_encode(). */
#define QLM_ENCODE_DITHER 1u /* spread each channel's rounding error (Floyd-Steinberg) */

/* Encodes a picture of `width` x `height` pixels in `layout`, row y at
 * (const char *)pixels + y * stride (a negative stride from the last row reads bottom-up rows;
 * no alignment is asked, QLM_RGB16's included), as a whole QLM file of qlm_file_size() bytes
 * at `file`, which has room for `size` bytes. Each channel becomes the 5-bit code whose value
 * as shown, (c << 3) | (c >> 2), is nearest its own, halfway going up; both are compared at 16
 * bits, an 8-bit channel v as v x 257. With QLM_ENCODE_DITHER in `flags` the rounding error is
 * spread to the neighbours, 7/16 to the right and 3/16, 5/16 and 1/16 to the row below, so
 * gradients do not band; a picture of nothing but colors a QLM file shows exactly is written
 * as without it.
 * Returns QLM_OK, or in this order: QLM_ERR_ARGUMENT for a null `file`, an unknown layout or
 * flag; QLM_ERR_TOO_LARGE for a side above the limit; QLM_ERR_ARGUMENT for a |stride| below
 * width x bytes per pixel, or a null `pixels` (allowed for a picture of no pixels);
 * QLM_ERR_BUFFER when `size` is below the file's size; QLM_ERR_NOMEM when dithering cannot get
 * its two rows of error terms. Nothing is written on failure. */
QLM_API int qlm_encode(const void* pixels, uint32_t width, uint32_t height, ptrdiff_t stride,
                       enum qlm_layout layout, unsigned flags, void* file, size_t size);

/* A line of text for a qlm_status, never null; "unknown status" for other values. */
QLM_API const char* qlm_strerror(int status);

/* The library's version, "MAJOR.MINOR.PATCH", as it was built. */
QLM_API const char* qlm_version(void);

#ifdef __cplusplus
}
#endif

#endif /* QLM_H */
