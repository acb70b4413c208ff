#!/usr/bin/env bash
# Fuzzes every export with libFuzzer (clang, ASan + UBSan), then spihost's picture readers, the
# gdk-pixbuf loader, the Qt image plug-in's handler and the WIC codec's decisions, then replays
# what it found.
#   scripts/fuzz.sh [SECONDS]   default 60: a bounded run of small inputs (stops at 1,000,000
#                               executions if that comes first), then a third as long on
#                               full-size inputs, then half as long on the picture readers,
#                               then a third as long on the gdk-pixbuf loader and on the Qt
#                               handler each, and at most a quarter as long on the WIC codec's
#                               decisions. scripts/fuzz.sh 3600 is the long run.
# The corpus grows in build/fuzz/corpus, corpus-full, corpus-pictures, corpus-pixbuf, corpus-qt
# and corpus-wic; faults are written to build/fuzz/ as crash-* files: copy each into
# fuzz/regressions/ (fuzz/picture_regressions/ for the picture readers, fuzz/pixbuf_seeds/ for
# the loader), named after the fault.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/install-deps.sh test
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"
cd build/fuzz
/usr/bin/python3 ../../fuzz/make_seeds.py seeds/small seeds/full
mkdir -p corpus corpus-full
common=(-dict=../../fuzz/qlm.dict -timeout=5 -rss_limit_mb=2560 -print_final_stats=1)
echo "fuzzing small inputs for ${seconds} s"
./fuzz_exports corpus seeds/small ../../fuzz/regressions "${common[@]}" \
  -max_total_time="$seconds" -runs=1000000 2>&1 | tee small.log | grep -E "^#[0-9]+[[:space:]]+(INITED|DONE)|stat::|ERROR|SUMMARY" || true
full=$((seconds / 3 > 0 ? seconds / 3 : 1))
echo "fuzzing full-size inputs for ${full} s"
./fuzz_exports corpus-full seeds/full "${common[@]}" -max_len=524292 -len_control=0 \
  -max_total_time="$full" 2>&1 | tee full.log | grep -E "^#[0-9]+[[:space:]]+(INITED|DONE)|stat::|ERROR|SUMMARY" || true
pictures=$((seconds / 2 > 0 ? seconds / 2 : 1))
echo "fuzzing spihost's picture readers for ${pictures} s"
./write_picture_seeds seeds/pictures >/dev/null
mkdir -p corpus-pictures
./fuzz_pictures corpus-pictures seeds/pictures ../../fuzz/picture_regressions -dict=../../fuzz/pictures.dict -timeout=5 \
  -rss_limit_mb=2560 -print_final_stats=1 -max_len=65536 -max_total_time="$pictures" 2>&1 |
  tee pictures.log | grep -E "^#[0-9]+[[:space:]]+(INITED|DONE)|stat::|ERROR|SUMMARY" || true
# The gdk-pixbuf loader, where the fuzz build has it (gdk-pixbuf's development files found): a
# third as long, at most 20 s in the default run, on inputs of a few rows.
if [[ -x fuzz_pixbuf ]]; then
  pixbuf=$((seconds / 3 > 0 ? seconds / 3 : 1))
  echo "fuzzing the gdk-pixbuf loader for ${pixbuf} s"
  mkdir -p corpus-pixbuf
  ./fuzz_pixbuf corpus-pixbuf ../../fuzz/pixbuf_seeds -timeout=5 -rss_limit_mb=2560 \
    -print_final_stats=1 -max_len=4096 -max_total_time="$pixbuf" 2>&1 |
    tee pixbuf.log | grep -E "^#[0-9]+[[:space:]]+(INITED|DONE)|stat::|ERROR|SUMMARY" || true
fi
# The Qt image plug-in's handler, where the fuzz build has it (Qt 6's development files found).
if [[ -x fuzz_qt ]]; then
  qt=$((seconds / 3 > 0 ? seconds / 3 : 1))
  echo "fuzzing the Qt image plug-in's handler for ${qt} s"
  mkdir -p corpus-qt
  ./fuzz_qt corpus-qt seeds/small -timeout=5 -rss_limit_mb=2560 -print_final_stats=1 \
    -max_len=4096 -max_total_time="$qt" 2>&1 |
    tee qt.log | grep -E "^#[0-9]+[[:space:]]+(INITED|DONE)|stat::|ERROR|SUMMARY" || true
fi
wic=$((seconds / 4 > 0 ? seconds / 4 : 1))
echo "fuzzing the WIC codec's decisions for at most ${wic} s"
mkdir -p corpus-wic
./fuzz_wic corpus-wic seeds/small -dict=../../fuzz/qlm.dict -timeout=5 -rss_limit_mb=2560 \
  -print_final_stats=1 -max_len=4096 -max_total_time="$wic" -runs=2000000 2>&1 |
  tee wic.log | grep -E "^#[0-9]+[[:space:]]+(INITED|DONE)|stat::|ERROR|SUMMARY" || true
# One pattern per kind: ls of several fails when any one of them matches nothing.
shopt -s nullglob
faults=(crash-* leak-* timeout-* oom-*)
if [[ ${#faults[@]} -gt 0 ]]; then
  echo "the fuzzer found faults: ${faults[*]}"
  exit 1
fi
# Everything found replays under the plain invariants too.
./fuzz_replay corpus corpus-full
./fuzz_pictures_replay corpus-pictures ../../fuzz/picture_regressions
if [[ -x fuzz_pixbuf_replay ]]; then
  ./fuzz_pixbuf_replay corpus-pixbuf ../../fuzz/pixbuf_seeds
fi
./fuzz_wic_replay corpus-wic
