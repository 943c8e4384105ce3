#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine, if missing.
set -euo pipefail

usage() {
  cat <<'TEXT'
Usage: scripts/setup.sh [--scan-only | --help]

Installs, with apt-get (through sudo when not run as root), the Debian
packages that building and testing VexaDecodeApi need, those that are not
installed yet; with nothing missing it changes nothing.

  (no option)   everything scripts/test.sh needs: the compilers and CMake,
                GoogleTest, the ARM and Windows cross tools with qemu and
                Wine, Mono and pytest for the bindings' tests, Xvfb, the
                clipboard programs and libcanberra for the desktop tests
  --scan-only   only what scripts/scan.sh needs: CMake, Ninja, g++,
                pkg-config and GoogleTest
  --help        this text; nothing is installed
TEXT
}

case "${1:-}" in
  "" | --scan-only) ;;
  --help | -h) usage; exit 0 ;;
  *) echo "setup.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
esac

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config binutils
  libgtest-dev libgmock-dev googletest
  g++-arm-linux-gnueabihf libc6-dev-armhf-cross qemu-user
  mingw-w64 g++-mingw-w64-x86-64-win32 g++-mingw-w64-i686-win32 wine wine64
  # The tests of the .NET and Python bindings.
  mono-mcs mono-runtime python3-pytest
  # The desktop tests: Xvfb, the clipboard programs, libcanberra and ALSA,
  # and Xlib's headers for the tests' own X client (the library needs none).
  xvfb xclip wl-clipboard libcanberra0 alsa-utils libx11-dev libxtst-dev
)
# With --scan-only, just what the main job needs.
if [[ "${1:-}" == "--scan-only" ]]; then
  packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev googletest)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
echo "installing: ${missing[*]}" >&2
"${as_root[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
