// Benchmarks, each beside its floor in the same process, with the ratio printed at the end.
//
//   spiqlm_bench [--summary=FILE.md] [Google Benchmark flags]
//
// Every benchmark checks its output before it times anything. The figures are medians when
// --benchmark_repetitions is given (scripts/bench.sh gives 5).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "lib/convert_row.h"
#include "plugin/spi_exports.h"
#include "qlm.h"
#include "winapi/winapi.h"

using namespace qlm;  // the library's internals, which the benchmarks force paths through

namespace {

// Times each library path beside a floor, a plain copy or allocation doing the least work that
// path must do, and prints time over floor for each pair. MakeImage builds one 512 x 512 QLM
// image; Image keeps it for the process and ImagePath writes it once to a temporary file for the
// by-name benchmarks. Every benchmark first checks its output against the scalar reference and
// only then times. Register's benchmark names must match Comparisons' strings exactly, since
// RatioReporter pairs figures and floors by those names after the run. main strips --summary, runs
// everything through RatioReporter, prints its table, and removes the temporary file.
constexpr int kSide = 512;
constexpr int kRowBytes = 2 * kSide;
constexpr int kStride = 3 * kSide;

struct Layout {
  qlm_layout layout;
  const char* name;
};
const Layout kLayouts[] = {
    {QLM_BGR8, "BGR8"}, {QLM_RGB8, "RGB8"}, {QLM_BGRA8, "BGRA8"}, {QLM_RGBA8, "RGBA8"}};
// The forcible conversion paths, each benchmarked in every layout and in the memory-mode decode.
const ConvertPath kPaths[] = {kConvertPathScalar, kConvertPathSse2, kConvertPathSsse3,
                              kConvertPathAvx2, kConvertPathAvx512};
// Indexed by the ConvertPath value itself, not by position in kPaths, so its order must follow the
// enumeration's values.
const char* const kPathTitles[] = {"", "scalar", "SSE2", "SSSE3", "AVX2", "AVX-512 VBMI"};

std::vector<unsigned char> MakeImage() {
  // A 4-byte header of width then height, high byte first (512 gives 2, 0), followed by 2 bytes a
  // pixel, 1024 a row.
  std::vector<unsigned char> image = {kSide >> 8, kSide & 0xFF, kSide >> 8, kSide & 0xFF};
  uint32_t state = 12345;
  for (int i = 0; i < kSide * kSide; ++i) {
    // A fixed-seed linear congruential generator, so every run decodes the same bytes; its top two
    // bytes become one pixel.
    state = state * 1103515245u + 12345u;
    image.push_back(static_cast<unsigned char>(state >> 24));
    image.push_back(static_cast<unsigned char>(state >> 16));
  }
  return image;
}

const std::vector<unsigned char>& Image() {
  static const std::vector<unsigned char> image = MakeImage();
  return image;
}

const std::string& ImagePath() {
  // Written on first use only. A failed open or a short write ends the process, since every
  // by-name benchmark needs the file.
  static const std::string path = [] {
    std::string name = "/tmp/spiqlm-bench-" + std::to_string(getpid()) + ".qlm";
    FILE* file = fopen(name.c_str(), "wb");
    if (file == nullptr || fwrite(Image().data(), 1, Image().size(), file) != Image().size()) {
      fprintf(stderr, "cannot write %s\n", name.c_str());
      exit(1);
    }
    fclose(file);
    return name;
  }();
  return path;
}

// The reference decode: the scalar kernel, row by row, bottom-up.
std::vector<unsigned char> ReferencePixels() {
  // Three bytes a pixel, with a stride of 1536 that needs no padding to a multiple of 4.
  std::vector<unsigned char> pixels(static_cast<size_t>(kStride) * kSide);
  for (int row = 0; row < kSide; ++row) {
    // Source row 0 lands in the last output row, so the first source row ends up at the bottom.
    ConvertRowScalar<kRowBgr>(&Image()[4 + static_cast<size_t>(row) * kRowBytes], kSide,
                              &pixels[static_cast<size_t>(kSide - 1 - row) * kStride]);
  }
  return pixels;
}

// The scalar kernel's row in `layout`, for checking the others before they are timed.
std::vector<unsigned char> ReferenceRow(qlm_layout layout) {
  // Leaves the scalar path forced, so callers must force their own path after calling this, not
  // before.
  ForceConvertPath(kConvertPathScalar);
  std::vector<unsigned char> row(qlm_bytes_per_pixel(layout) * kSide);
  qlm_decode_row(&Image()[4], kSide, layout, row.data());
  return row;
}

bool Force(benchmark::State& state, ConvertPath path) {
  if (!ForceConvertPath(path)) {
    state.SkipWithError("this CPU cannot run the path");
    return false;
  }
  return true;
}

// One row of 512 pixels in `layout` through the public call, on `path`.
void ConvertRowPath(benchmark::State& state, qlm_layout layout, ConvertPath path) {
  // Built before Force, because ReferenceRow forces the scalar path itself.
  const std::vector<unsigned char> want = ReferenceRow(layout);
  if (!Force(state, path)) return;
  std::vector<unsigned char> got(want.size());
  const unsigned char* source = &Image()[4];
  qlm_decode_row(source, kSide, layout, got.data());
  if (want != got) {
    state.SkipWithError("output differs from the reference");
    return;
  }
  for (auto _ : state) {
    qlm_decode_row(source, kSide, layout, got.data());
    benchmark::DoNotOptimize(got.data());
    benchmark::ClobberMemory();
  }
  // Counts output bytes, the same measure MemcpyRow counts, so throughputs compare directly.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(got.size()));
}

// The floor of a row: memcpy of its output's bytes.
void MemcpyRow(benchmark::State& state, size_t bytes) {
  std::vector<unsigned char> source(bytes, 7), destination(bytes);
  for (auto _ : state) {
    memcpy(destination.data(), source.data(), bytes);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

// One whole decode; frees the blocks as the host would.
bool Decode(char* source, long length, unsigned int flags, const std::vector<unsigned char>* want) {
  HLOCAL info = nullptr, pixels = nullptr;
  // Called here with flags 1 and a memory buffer, or flags 0 and a path with length 0; any nonzero
  // return counts as failure.
  if (GetPicture(source, length, flags, &info, &pixels, nullptr, 0) != 0) return false;
  bool same = true;
  if (want != nullptr) {
    const unsigned char* bits = static_cast<unsigned char*>(LocalLock(pixels));
    // Compares only the reference's byte count; a failed lock counts as a difference.
    same = bits != nullptr && memcmp(bits, want->data(), want->size()) == 0;
    LocalUnlock(pixels);
  }
  LocalFree(info);
  LocalFree(pixels);
  return same;
}

void GetPictureMemory(benchmark::State& state, ConvertPath path) {
  if (!Force(state, path)) return;
  char* source = reinterpret_cast<char*>(const_cast<unsigned char*>(Image().data()));
  const long length = static_cast<long>(Image().size());
  // Uses the scalar kernel directly without forcing a path, so the path forced above stays in
  // effect.
  std::vector<unsigned char> want = ReferencePixels();
  if (!Decode(source, length, 1, &want)) {
    state.SkipWithError("decode differs from the reference");
    return;
  }
  // Each iteration includes the host-side work too: allocating, decoding and freeing both blocks.
  for (auto _ : state) benchmark::DoNotOptimize(Decode(source, length, 1, nullptr));
}

void GetPictureFile(benchmark::State& state) {
  // Lets the library choose its path instead of keeping one forced by an earlier benchmark.
  ForceConvertPath(kConvertPathUnchosen);
  std::string path = ImagePath();
  std::vector<unsigned char> want = ReferencePixels();
  // GetPicture takes a non-const char*, hence the copy of the path and &path[0].
  if (!Decode(&path[0], 0, 0, &want)) {
    state.SkipWithError("decode differs from the reference");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(Decode(&path[0], 0, 0, nullptr));
}

// The memory-mode floor: the two zero-filled blocks, and per row the copy into the row buffer
// and a copy of the output row's bytes into the pixel block.
void FloorMemory(benchmark::State& state) {
  const unsigned char* source = &Image()[4];
  std::vector<unsigned char> outputRow(kStride, 9);
  for (auto _ : state) {
    // The same two movable zero-filled blocks the decode returns, allocated and freed every
    // iteration as in Decode.
    HLOCAL info = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, 44);
    HLOCAL pixels = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, size_t(kStride) * kSide);
    unsigned char* infoBits = static_cast<unsigned char*>(LocalLock(info));
    unsigned char* bits = static_cast<unsigned char*>(LocalLock(pixels));
    unsigned char* row = static_cast<unsigned char*>(malloc(kRowBytes));
    for (int y = 0; y < kSide; ++y) {
      memcpy(row, source + y * kRowBytes, kRowBytes);
      // Keeps the row copy from being optimized away, since nothing else reads it.
      benchmark::DoNotOptimize(row);
      // Writes bottom-up at the output stride, matching the decode's layout in the pixel block.
      memcpy(bits + static_cast<size_t>(kSide - 1 - y) * kStride, outputRow.data(), kStride);
    }
    benchmark::DoNotOptimize(infoBits);
    benchmark::ClobberMemory();
    free(row);
    LocalUnlock(pixels);
    LocalUnlock(info);
    LocalFree(info);
    LocalFree(pixels);
  }
}

HANDLE OpenImage() {
  return CreateFileA(ImagePath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The file-mode floor: open, the decode's 512 reads of one row each, close.
void FloorFile(benchmark::State& state) {
  unsigned char row[kRowBytes];
  for (auto _ : state) {
    HANDLE file = OpenImage();
    // Skips the 4-byte header, so the 512 reads of 1024 bytes cover exactly the pixel data.
    SetFilePointer(file, 4, nullptr, FILE_BEGIN);
    DWORD got = 0;
    for (int y = 0; y < kSide; ++y) ReadFile(file, row, kRowBytes, &got, nullptr);
    CloseHandle(file);
    benchmark::DoNotOptimize(row);
  }
}

void IsSupportedByName(benchmark::State& state) {
  std::string path = ImagePath();
  // After SkipWithError the timing loop below runs no iterations.
  if (IsSupported(&path[0], 0) != 1) state.SkipWithError("not supported");
  for (auto _ : state) benchmark::DoNotOptimize(IsSupported(&path[0], 0));
}

void GetPictureInfoByName(benchmark::State& state) {
  std::string path = ImagePath();
  PictureInfo info;
  // Checks both the return value and the width, so a call that succeeds with wrong fields is also
  // caught.
  if (GetPictureInfo(&path[0], 0, 0, &info) != 0 || info.width != kSide) {
    state.SkipWithError("wrong information");
  }
  for (auto _ : state) benchmark::DoNotOptimize(GetPictureInfo(&path[0], 0, 0, &info));
}

// The probe's floor: open, one 4-byte read, close.
void FloorProbe(benchmark::State& state) {
  unsigned char header[4];
  for (auto _ : state) {
    HANDLE file = OpenImage();
    DWORD got = 0;
    ReadFile(file, header, 4, &got, nullptr);
    CloseHandle(file);
    benchmark::DoNotOptimize(header);
  }
}

struct Comparison {
  std::string name;
  std::string floor;
  std::string what;
};

// Each figure and the floor it is measured against.
std::vector<Comparison> Comparisons() {
  std::vector<Comparison> comparisons;
  for (const Layout& layout : kLayouts) {
    // 1536 bytes for the 3-byte layouts and 2048 for the 4-byte ones, the two sizes Register gives
    // MemcpyRow.
    const std::string floor =
        "MemcpyRow/" + std::to_string(qlm_bytes_per_pixel(layout.layout) * kSide);
    // Four layouts times five paths give twenty row comparisons; the loop below adds five memory
    // decodes, and the last three lines add three more.
    for (ConvertPath path : kPaths) {
      comparisons.push_back(
          {std::string("ConvertRow/") + layout.name + "/" + ConvertPathName(path), floor,
           std::string("qlm_decode_row, ") + layout.name + ", width 512, " + kPathTitles[path]});
    }
  }
  for (ConvertPath path : kPaths) {
    comparisons.push_back({std::string("GetPicture/memory/") + ConvertPathName(path),
                           "Floor/memory",
                           std::string("GetPicture, memory, 512 x 512, ") + kPathTitles[path]});
  }
  comparisons.push_back(
      {"GetPicture/file/best", "Floor/file", "GetPicture, file, 512 x 512, chosen path"});
  comparisons.push_back({"IsSupported/name", "Floor/probe", "IsSupported by name"});
  comparisons.push_back({"GetPictureInfo/name", "Floor/probe", "GetPictureInfo by name"});
  return comparisons;
}

// Keeps each benchmark's time per iteration (the median where there are repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Skipped benchmarks and runs with no iterations leave no figure, so their table rows are
      // dropped later.
      if (run.error_occurred || run.iterations == 0) continue;
      // Of the aggregates only the median is kept; mean and standard deviation are ignored.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      // Once a median is stored, a later single repetition cannot overwrite it. Without
      // repetitions the lone iteration run is the figure.
      if (run.run_type == Run::RT_Iteration && medians_.count(name) != 0) continue;
      // Converts time per iteration to nanoseconds, for example 123.4 in microseconds gives
      // 123400.
      nanoseconds_[name] = run.GetAdjustedRealTime() * Scale(run.time_unit);
      if (run.run_type == Run::RT_Aggregate) medians_[name] = true;
    }
  }

  std::string Table() const {
    std::string table =
        "| measured | time | floor | floor time | ratio |\n| --- | ---: | --- | ---: | ---: |\n";
    for (const Comparison& c : Comparisons()) {
      auto figure = nanoseconds_.find(c.name);
      auto floor = nanoseconds_.find(c.floor);
      // A pair is left out when either side is missing, for example when the CPU cannot run a path
      // or a filter excluded it.
      if (figure == nanoseconds_.end() || floor == nanoseconds_.end()) continue;
      char line[256];
      snprintf(line, sizeof line, "| %s | %s | %s | %s | %.2f |\n", c.what.c_str(),
               Format(figure->second).c_str(), c.floor.c_str(), Format(floor->second).c_str(),
               figure->second / floor->second);
      table += line;
    }
    auto best =
        nanoseconds_.find(std::string("GetPicture/memory/") + ConvertPathName(BestConvertPath()));
    auto plain = nanoseconds_.find("GetPicture/memory/scalar");
    if (best != nanoseconds_.end() && plain != nanoseconds_.end()) {
      char line[160];
      snprintf(line, sizeof line,
               "\nGetPicture memory mode, chosen path against scalar: %.1f x faster\n",
               plain->second / best->second);
      table += line;
    }
    return table;
  }

 private:
  static double Scale(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond:
        return 1e9;
      case benchmark::kMillisecond:
        return 1e6;
      case benchmark::kMicrosecond:
        return 1e3;
      default:
        // Nanoseconds and any unit not listed are taken as is.
        return 1;
    }
  }
  static std::string Format(double nanoseconds) {
    char text[32];
    // From 10000 ns on, shown in microseconds: 12345 gives "12.3 us", while 9999 gives "9999 ns".
    if (nanoseconds >= 1e4) {
      snprintf(text, sizeof text, "%.1f us", nanoseconds / 1e3);
    } else {
      snprintf(text, sizeof text, "%.0f ns", nanoseconds);
    }
    return text;
  }

  std::map<std::string, double> nanoseconds_;
  std::map<std::string, bool> medians_;
};

void Register() {
  for (const Layout& layout : kLayouts) {
    for (ConvertPath path : kPaths) {
      std::string name = std::string("ConvertRow/") + layout.name + "/" + ConvertPathName(path);
      benchmark::RegisterBenchmark(name.c_str(), ConvertRowPath, layout.layout, path);
    }
  }
  for (size_t bytes : {size_t(3 * kSide), size_t(4 * kSide)}) {
    std::string name = "MemcpyRow/" + std::to_string(bytes);
    benchmark::RegisterBenchmark(name.c_str(), MemcpyRow, bytes);
  }
  for (ConvertPath path : kPaths) {
    std::string name = std::string("GetPicture/memory/") + ConvertPathName(path);
    benchmark::RegisterBenchmark(name.c_str(), GetPictureMemory, path)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("Floor/memory", FloorMemory)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("GetPicture/file/best", GetPictureFile)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Floor/file", FloorFile)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("IsSupported/name", IsSupportedByName);
  benchmark::RegisterBenchmark("GetPictureInfo/name", GetPictureInfoByName);
  benchmark::RegisterBenchmark("Floor/probe", FloorProbe);
}

}  // namespace

int main(int argc, char** argv) {
  std::string summary;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    // Taken out of the list handed to Google Benchmark, so only its own flags reach Initialize.
    if (strncmp(argv[i], "--summary=", 10) == 0) {
      summary = argv[i] + 10;
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  Register();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Clears the path the last benchmark forced, so the path reported below is the one chosen with
  // nothing forced.
  ForceConvertPath(kConvertPathUnchosen);
  std::string table = reporter.Table();
  printf("\nconversion path chosen on this CPU: %s\n\n%s", ConvertPathName(BestConvertPath()),
         table.c_str());
  if (!summary.empty()) {
    FILE* file = fopen(summary.c_str(), "w");
    // A summary file that cannot be opened is skipped silently; the table has already been
    // printed.
    if (file != nullptr) {
      fprintf(file, "Conversion path chosen on this CPU: %s\n\n%s",
              ConvertPathName(BestConvertPath()), table.c_str());
      fclose(file);
    }
  }
  // If no benchmark used the file, this call writes it first and then removes it.
  remove(ImagePath().c_str());
  benchmark::Shutdown();
  return 0;
}
