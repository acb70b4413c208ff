#!/usr/bin/env bash
# spihost beside ImageMagick on the same pictures (bench/compare_imagemagick.py): batch decode to
# PNG at -j 1 and -j 2 against mogrify, and encode from JPEG against a way through convert; then
# the PNG writer's settings on the same pictures (bench/png_settings.cpp).
#   scripts/bench-imagemagick.sh [--pictures N] [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh bench
cmake --preset native >/dev/null
cmake --build build/native --target spihost spiQLM spiqlm_png_bench -j"$(nproc)"
/usr/bin/python3 bench/compare_imagemagick.py build/native/spihost build/native/spiQLM.so \
  --png-bench build/native/spiqlm_png_bench "$@"
