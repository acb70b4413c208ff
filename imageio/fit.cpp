// The area-averaging scaler that fits a big picture within the sides a QLM file holds.
#include "imageio/readers.h"

namespace {

// How much of source cell `i` lies in output cell `o`, along a side of n source cells and m
// output cells measured in n * m units: source cell i spans [i m, (i + 1) m), output cell o
// spans [o n, (o + 1) n), so an output cell gathers n units in all.
uint64_t Overlap(uint64_t i, uint64_t o, uint64_t n, uint64_t m) {
  const uint64_t start = i * m > o * n ? i * m : o * n;
  const uint64_t end = (i + 1) * m < (o + 1) * n ? (i + 1) * m : (o + 1) * n;
  return end > start ? end - start : 0;
}

// Where each source column falls across the output's: fitting only shrinks, so a column, m units
// wide, lies in at most two output cells, n units each: `share` units of it in cell `cell` and
// the rest in the next. The same for every row, so worked out once.
struct ColumnShare {
  uint32_t cell;
  uint32_t share;
};

std::vector<ColumnShare> ColumnShares(uint64_t n, uint64_t m) {
  std::vector<ColumnShare> shares(static_cast<size_t>(n));
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t cell = i * m / n;
    shares[size_t(i)] = {uint32_t(cell), uint32_t(Overlap(i, cell, n, m))};
  }
  return shares;
}

// Adds `weight` times source row `row` (with its alphas, or null for opaque), averaged across
// into `outWidth` cells, to `sums`: four a cell, each color times its alpha, then the alpha.
void AddRow(const uint16_t* row, const uint16_t* alphas, const std::vector<ColumnShare>& columns,
            uint64_t outWidth, uint64_t weight, uint64_t* sums) {
  for (size_t i = 0; i < columns.size(); ++i) {
    const uint64_t alpha = alphas != nullptr ? alphas[i] : 65535;
    const uint64_t r = row[3 * i] * alpha, g = row[3 * i + 1] * alpha, b = row[3 * i + 2] * alpha;
    const uint64_t share = columns[i].share * weight, rest = outWidth * weight - share;
    uint64_t* cell = sums + 4 * size_t(columns[i].cell);
    cell[0] += r * share, cell[1] += g * share, cell[2] += b * share, cell[3] += alpha * share;
    if (rest != 0) {
      cell[4] += r * rest, cell[5] += g * rest, cell[6] += b * rest, cell[7] += alpha * rest;
    }
  }
}

}  // namespace

void FitWithin(int maxSide, Picture* picture) {
  const uint64_t width = uint64_t(picture->width), height = uint64_t(picture->height);
  if (maxSide < 1 || (width <= uint64_t(maxSide) && height <= uint64_t(maxSide))) return;
  const uint64_t longest = width > height ? width : height;
  // The longer side becomes maxSide; the other keeps the ratio, rounded, but never vanishes
  // unless it was 0 to begin with.
  uint64_t outWidth = (width * uint64_t(maxSide) + longest / 2) / longest;
  uint64_t outHeight = (height * uint64_t(maxSide) + longest / 2) / longest;
  if (outWidth == 0 && width != 0) outWidth = 1;
  if (outHeight == 0 && height != 0) outHeight = 1;
  // Each output cell covers width x height units of area in all; a sample times an alpha times
  // that stays below 2^58 for any picture within the readers' caps. Opaque pixels weigh
  // 65535 each, which leaves an opaque picture's means as a plain area mean gives them.
  const uint64_t area = width * height;
  const bool alpha = !picture->alpha.empty();
  Picture fitted;
  fitted.width = int(outWidth);
  fitted.height = int(outHeight);
  fitted.rgb.assign(size_t(outWidth * outHeight * 3), 0);
  fitted.alpha.assign(alpha ? size_t(outWidth * outHeight) : 0, 0);
  fitted.format = picture->format;
  std::vector<uint64_t> sums(size_t(outWidth * 4));
  const std::vector<ColumnShare> columns = ColumnShares(width, outWidth);
  for (uint64_t o = 0; o < outHeight; ++o) {
    sums.assign(sums.size(), 0);
    const uint64_t first = o * height / outHeight;
    const uint64_t last = ((o + 1) * height - 1) / outHeight;
    for (uint64_t j = first; j <= last; ++j) {
      AddRow(picture->rgb.data() + j * width * 3,
             alpha ? picture->alpha.data() + j * width : nullptr, columns, outWidth,
             Overlap(j, o, height, outHeight), sums.data());
    }
    for (uint64_t x = 0; x < outWidth; ++x) {
      const uint64_t* cell = &sums[size_t(4 * x)];
      uint16_t* out = fitted.rgb.data() + (o * outWidth + x) * 3;
      // A cell with no alpha under it has no color either.
      for (size_t c = 0; c < 3 && cell[3] != 0; ++c)
        out[c] = uint16_t((cell[c] + cell[3] / 2) / cell[3]);
      if (alpha) fitted.alpha[size_t(o * outWidth + x)] = uint16_t((cell[3] + area / 2) / area);
    }
  }
  DropOpaqueAlpha(&fitted);
  *picture = std::move(fitted);
}
