#!/usr/bin/env bash
# Runs every test: installs what is missing, then builds and tests each configuration in turn.
# The run stops at the first stage that fails, and always ends with one line
# "stages: N passed, N failed" (naming the failed stage, and how many were not run).
#
#   native    the library, module, tools and all their tests; memcheck over the conformance
#             suite; the install, with a library user's program built against it
#   asan      the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   tsan      the library's and the module's concurrency tests under ThreadSanitizer
#   desktop   the MIME type, thumbnailer, gdk-pixbuf loader and Qt plug-ins installed into a
#             private prefix and run by the programs that use them (GdkPixbuf and PyQt, the
#             thumbnailers, Eye of GNOME and qimgv under Xvfb); the Debian package: lintian, then
#             installed on this machine and purged again (as root)
#   integer   the suite with the library's and the module's code under clang's
#             -fsanitize=integer
#   release   everything built as packagers build it: Release with GCC, and with clang
#   mingw32   spiQLM.spi: PE layout, then the DLL run by i386 Linux hosts under qemu-i386 on
#             each CPU model (conformance suite at every stack offset, kernel chosen, spihost);
#             the win32 archive
#   mingw64   the 64-bit Windows build under wine64: conformance suite on every path, host,
#             exceptions through the DLL; the win64 archive and the installer, in and out
#   fuzz      libFuzzer on every export and library call (SPIQLM_FUZZ_SECONDS, default 60),
#             then replay
#   coverage  100% of the library's and the module's lines and branches, or the stage fails
set -uo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test || exit 1
source scripts/stages.sh

stage native cmake --workflow --preset native
stage asan cmake --workflow --preset asan
stage tsan cmake --workflow --preset tsan
stage desktop cmake --workflow --preset desktop
stage integer cmake --workflow --preset integer
stage release scripts/release-builds.sh
stage mingw32 cmake --workflow --preset mingw32
stage mingw64 cmake --workflow --preset mingw64
# The path the 64-bit DLL and each of its capped test copies took, as the tests read it.
if [[ -f build/mingw64/Testing/Temporary/LastTest.log ]]; then
  grep -h 'the module chose' build/mingw64/Testing/Temporary/LastTest.log || true
fi
stage fuzz scripts/fuzz.sh "${SPIQLM_FUZZ_SECONDS:-60}"
stage coverage scripts/coverage.sh
stages_summary
