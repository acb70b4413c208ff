#!/usr/bin/env bash
# Installs the Debian packages a job needs and this machine lacks, saying what it installs.
#   scripts/install-deps.sh demo   what building the module and the host needs
#   scripts/install-deps.sh test   everything the whole test run needs
#   scripts/install-deps.sh bench  the test run's and ImageMagick, for the benchmarks beside it
# The test run includes the desktop: gdk-pixbuf and Qt to build the loader and the plug-ins against,
# the programs that use them (Python's bindings, viewers, thumbnailers) and Debian's packaging tools.
set -euo pipefail
demo=(cmake make g++ libcli11-dev libspng-dev zlib1g-dev libjpeg62-turbo-dev libwebp-dev
      libtiff-dev libgif-dev pkg-config)
test=("${demo[@]}" libgtest-dev libbenchmark-dev python3 python3-pefile python3-pil
      g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 clang libclang-rt-14-dev llvm-14 valgrind
      gcovr qemu-user gcc-i686-linux-gnu g++-i686-linux-gnu binutils-i686-linux-gnu zip
      groff-base man-db zsh fish)
desktop=(libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin gir1.2-gdkpixbuf-2.0 python3-gi qtbase5-dev
         qt6-base-dev python3-pyqt5 python3-pyqt6 shared-mime-info xdg-utils libglib2.0-bin
         xvfb x11-apps imagemagick eog qimgv dbus bubblewrap lintian dpkg-dev fakeroot nsis)
test+=("${desktop[@]}")
bench=("${test[@]}" imagemagick)  # the native preset builds the tests too
case "${1:-test}" in
  demo) wanted=("${demo[@]}") ;;
  test) wanted=("${test[@]}") ;;
  bench) wanted=("${bench[@]}") ;;
  *) echo "usage: $0 demo|test|bench" >&2; exit 2 ;;
esac
missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0
echo "installing Debian packages: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
