#!/usr/bin/env bash
# Builds VexaDecodeApi.dll for 64-bit and 32-bit Windows with mingw-w64,
# checks both DLLs (exports, imports, size, installed files), and runs the
# Windows build's tests under 64-bit Wine through ctest: the unit tests, and
# the DLL loaded by a Windows program, and the desktop example, talking to
# the virtual engine through Wine's COM3, a pseudo-terminal. ctest's
# fixtures (tests/windows) make each build's Wine prefix and remove it, and
# start and stop each engine; nothing of the run outlives it.
#
# 32-bit Wine needs Debian's i386 architecture, so the 32-bit DLL is built
# and checked here but its tests run only when asked for, by hand on a
# machine with wine32: VEXA_WINE32=1 scripts/test-windows.sh
# VEXA_JOBS (or CMAKE_BUILD_PARALLEL_LEVEL) bounds the jobs it runs at once,
# every core by default.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/jobs.sh

host_build="$root/build/win-host"
engine="$host_build/virtual_engine/vexa-engine"
wine32=${VEXA_WINE32:-0}
# Generous bounds: a loaded 2-core machine must not fail a run. Each test
# has its own bound as well (tests/windows/CMakeLists.txt).
ctest_timeout=1800

step() { printf '\n=== windows: %s\n' "$*"; }
fail() { printf 'windows: %s\n' "$*" >&2; exit 1; }

for tool in x86_64-w64-mingw32-g++-win32 i686-w64-mingw32-g++-win32 wine wineserver wineboot; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

# --- The engine the tests under Wine talk to, built for this machine ----------

step "host build of the virtual engine"
cmake -S "$root" -B "$host_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$host_build" --target vexa-engine -j "$jobs"

# --- Build and check both DLLs ----------------------------------------------

for preset in windows-x64 windows-x86; do
  step "$preset: build"
  cmake --preset "$preset" -DVEXA_HOST_ENGINE="$engine" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

# The checks that need no Wine, for both architectures: the same scripts as
# the ctest tests windows.dll_exports_* and windows.install_*, called
# directly because the 32-bit build's ctest runs only with wine32.
step "DLL exports, imports and sizes; installed files"
for preset in windows-x64 windows-x86; do
  case $preset in
    windows-x64) triple=x86_64-w64-mingw32 ;;
    windows-x86) triple=i686-w64-mingw32 ;;
  esac
  cmake -DDLL="$root/build/$preset/VexaDecodeApi.dll" -DOBJDUMP="$triple-objdump" \
    -DHEADER="$root/include/VexaDecodeApi.h" \
    -P "$root/tests/windows/CheckDll.cmake" || fail "$preset: DLL check failed"
  install_check=$(mktemp -d "${TMPDIR:-/tmp}/vexa-install.XXXXXX")
  cmake -DBUILD_DIR="$root/build/$preset" -DPREFIX="$install_check/prefix" -DOBJDUMP="$triple-objdump" \
    -P "$root/tests/windows/CheckInstall.cmake" || { rm -rf "$install_check"; fail "$preset: install check failed"; }
  rm -rf "$install_check"
done

# --- Everything under Wine, through ctest --------------------------------------

presets=(windows-x64)
[[ $wine32 == 1 ]] && presets+=(windows-x86)

# Should ctest be stopped before its fixtures' clean-up, the prefixes go
# with the script all the same.
cleanup() {
  for preset in "${presets[@]}"; do
    if [[ -d "$root/build/$preset/wine/prefix" ]]; then
      "$root/tests/windows/WineFixtures.sh" prefix-down "$root/build/$preset/wine" || true
    fi
  done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

log=$(mktemp "${TMPDIR:-/tmp}/vexa-ctest.XXXXXX")
failures=0
for preset in "${presets[@]}"; do
  ctest_jobs=$jobs
  # One at a time in 32 bits: 32-bit Wine 8 now and then crashes a program
  # at start-up while many 32-bit programs start at once (seen in random
  # tests, never in a serial run).
  [[ $preset == windows-x86 ]] && ctest_jobs=1
  step "$preset: tests under Wine (ctest)"
  status=0
  timeout "$ctest_timeout" ctest --preset "$preset" -j "$ctest_jobs" </dev/null >"$log" 2>&1 || status=$?
  if [[ $status -eq 0 ]]; then
    tail -n 25 "$log"
  else
    cat "$log"
    [[ $status -eq 124 ]] && echo "windows: $preset's tests did not finish within ${ctest_timeout}s" >&2
    failures=$((failures + 1))
  fi
done
rm -f "$log"

# Nothing of this run may outlive it: the servers, their services, the engines.
cleanup
trap - EXIT
leftover=""
for environment in /proc/[0-9]*/environ; do
  for preset in "${presets[@]}"; do
    if grep -qzx "WINEPREFIX=$root/build/$preset/wine/prefix" "$environment" 2>/dev/null; then
      pid=${environment#/proc/}
      leftover+=" ${pid%/environ}"
    fi
  done
done
[[ -z "$leftover" ]] || fail "processes of this run left behind:$leftover"

[[ $failures -eq 0 ]] || fail "the tests under Wine failed"
step "all Windows tests passed"
