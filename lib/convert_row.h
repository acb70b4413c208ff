// Conversion of one row of QLM pixel words into 8-bit pixels of one of four layouts: red,
// green, blue or blue, green, red, each with or without an alpha byte of 255 after them.
//
// Every kernel has the same contract: read 2 x width bytes at `source`, write exactly
// width x PixelBytes(layout) bytes at `destination`, touch nothing else. Neither pointer needs
// any alignment. ConvertRowScalar is the reference; every other kernel gives its bytes for
// every input. The SSE2, SSSE3 and AVX2 kernels do whole blocks of pixels and hand the rest of
// the row to a narrower kernel of the same layout; the AVX-512 kernel masks its last step.
//
// ConvertRow runs the widest kernel this CPU supports, for every layout. It chooses once, on
// its first call (never at load time), from cpuid (and xgetbv, which proves the system saves the
// AVX and AVX-512 registers), and records the choice: the library's only static, the same in
// every thread.
//
// Each kernel is a template of the layout, defined and instantiated in its own file only, which
// is compiled for its instruction set: no other file can inline or instantiate it.
#ifndef SPIQLM_LIB_CONVERT_ROW_H
#define SPIQLM_LIB_CONVERT_ROW_H

#include <stdint.h>

#include "lib/convert_row_layout.h"

namespace qlm {

enum ConvertPath {
  kConvertPathUnchosen = 0,
  kConvertPathScalar,
  kConvertPathSse2,    // 8 pixels a step
  kConvertPathSsse3,   // 16 pixels a step, byte shuffles
  kConvertPathAvx2,    // 32 pixels a step
  kConvertPathAvx512,  // 32 pixels a step, byte permutes across 64 bytes (AVX-512 VBMI)
};

// Runs the chosen kernel for `layout`.
void ConvertRow(const unsigned char* source, int32_t width, unsigned char* destination,
                RowLayout layout);

template <RowLayout L>
void ConvertRowScalar(const unsigned char* source, int32_t width, unsigned char* destination);
// The build says which kernels it compiled (lib/CMakeLists.txt): SPIQLM_X86_KERNELS for SSE2 to
// AVX2 on x86, SPIQLM_AVX512_KERNEL for AVX-512 where something here can run it: no emulator
// these machines have executes AVX-512 in 32-bit code, so the 32-bit builds stop at AVX2.
#ifdef SPIQLM_X86_KERNELS
template <RowLayout L>
void ConvertRowSse2(const unsigned char* source, int32_t width, unsigned char* destination);
template <RowLayout L>
void ConvertRowSsse3(const unsigned char* source, int32_t width, unsigned char* destination);
template <RowLayout L>
void ConvertRowAvx2(const unsigned char* source, int32_t width, unsigned char* destination);
#endif
#ifdef SPIQLM_AVX512_KERNEL
template <RowLayout L>
void ConvertRowAvx512(const unsigned char* source, int32_t width, unsigned char* destination);
#endif

// What this CPU and its system can run, as kCpu... bits (none on other CPUs).
enum CpuFeature : unsigned {
  kCpuSse2 = 1u << 0,
  kCpuSsse3 = 1u << 1,
  kCpuAvx2 = 1u << 2,        // with the system saving the 256-bit registers
  kCpuAvx512Vbmi = 1u << 3,  // AVX-512 F, BW and VBMI, with the system saving the registers
};
unsigned DetectCpuFeatures();
// The widest path a CPU with these features can run, among the kernels built.
ConvertPath ConvertPathFor(unsigned features);

// The path ConvertRow takes (choosing it now if it has not yet), and its name.
ConvertPath ChosenConvertPath();
const char* ConvertPathName(ConvertPath path);
// The widest path this CPU and system can run.
ConvertPath BestConvertPath();

// For tests and benchmarks: makes ConvertRow take `path` from now on. Returns false, changing
// nothing, when this CPU cannot run it. kConvertPathUnchosen goes back to choosing.
bool ForceConvertPath(ConvertPath path);

}  // namespace qlm

#endif  // SPIQLM_LIB_CONVERT_ROW_H
