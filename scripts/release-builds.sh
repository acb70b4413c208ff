#!/usr/bin/env bash
# Builds everything as packagers do, in Release, with GCC and with clang, warnings as errors,
# and runs the library's and the module's own tests there (the optimizer's code, not the
# debugger's). Any warning either compiler gives in Release fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in release-gcc release-clang; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$(nproc)"
  ctest --preset "$preset"
done
