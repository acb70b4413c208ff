// The header probe every export that looks at a picture starts with.
//
// The QLM format itself (the header, its limits, the exact size) is libqlm's: see
// lib/include/qlm.h. This adds what the module needs around it: reading the header from a named
// file or from the host's memory, and the module-wide record of the last dimensions read.
#ifndef SPIQLM_PLUGIN_PROBE_HEADER_H
#define SPIQLM_PLUGIN_PROBE_HEADER_H

#include <stdint.h>

#include "winapi/winapi.h"

struct QlmDimensions {
  int32_t width;
  int32_t height;
};

// Reads the 4 header bytes from `headBytes` when it is not null, otherwise from the start of
// the file `fileName` (one open, one 4-byte read, one close). Returns QLM_HEADER_SIZE when both
// dimensions are within the limit, 0 otherwise.
//
// Whenever 4 header bytes were obtained the parsed pair is stored, before the limit test, in
// the module-wide ProbedWidth/ProbedHeight and in `*dimensions` (when not null), so a rejected
// header still leaves its values there. A file that cannot be opened, or holds fewer than 4
// bytes, yields 0 and stores nothing.
int32_t ProbeHeader(const char* fileName, const unsigned char* headBytes,
                    QlmDimensions* dimensions);

// Opens a QLM file for reading as the probe does, sharing it with other readers; gives
// INVALID_HANDLE_VALUE when it cannot be opened.
HANDLE OpenQlmFile(const char* fileName);

// The pair stored by the most recent probe in any thread; 0 before the first.
int32_t ProbedWidth();
int32_t ProbedHeight();

#endif  // SPIQLM_PLUGIN_PROBE_HEADER_H
