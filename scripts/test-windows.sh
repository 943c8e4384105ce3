#!/usr/bin/env bash
# Builds VexaDecodeApi.dll for 64-bit and 32-bit Windows with mingw-w64,
# checks both DLLs (exports, imports, size, installed files), runs the unit
# tests under 64-bit Wine through ctest, and runs the integration tests: the
# DLL loaded by a Windows program talking to the virtual engine through
# Wine's COM3, a pseudo-terminal. Every run makes its own Wine prefix and
# removes it, with every Wine process it started, on the way out.
#
# 32-bit Wine needs Debian's i386 architecture, so the 32-bit DLL is built
# and checked here but its tests run only when asked for, by hand on a
# machine with wine32: VEXA_WINE32=1 scripts/test-windows.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

jobs=$(nproc)
host_build="$root/build/win-host"
x64_build="$root/build/windows-x64"
x86_build="$root/build/windows-x86"
wine32=${VEXA_WINE32:-0}
# Generous bounds: a loaded 2-core machine must not fail a run.
wine_timeout=300
engine_timeout=30

step() { printf '\n=== windows: %s\n' "$*"; }
fail() { printf 'windows: %s\n' "$*" >&2; exit 1; }

for tool in x86_64-w64-mingw32-g++-win32 i686-w64-mingw32-g++-win32 wine wineserver wineboot; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

# --- Build and check both DLLs ----------------------------------------------

for preset in windows-x64 windows-x86; do
  step "$preset: build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

# The checks that need no Wine, for both architectures: the same scripts as
# the ctest tests windows.dll_exports_* and windows.install_*, called
# directly because ctest in a Windows build asks Wine for the unit tests.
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

step "host build of the virtual engine"
cmake -S "$root" -B "$host_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$host_build" --target vexa-engine -j "$jobs"
engine="$host_build/virtual_engine/vexa-engine"

# --- A Wine prefix of our own -------------------------------------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/vexa-wine.XXXXXX")
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer
unset DISPLAY WAYLAND_DISPLAY
engine_pid=""
socket_dir=""

stop_engine() {
  if [[ -n "$engine_pid" ]]; then
    kill "$engine_pid" 2>/dev/null || true
    wait "$engine_pid" 2>/dev/null || true
    engine_pid=""
  fi
}

cleanup() {
  stop_engine
  if [[ -d "$WINEPREFIX" ]]; then
    [[ -r "$WINEPREFIX/wineserver" ]] && socket_dir=$(cat "$WINEPREFIX/wineserver" 2>/dev/null || true)
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
  fi
  # The folder that holds the server's socket, named in the prefix.
  if [[ -n "$socket_dir" && "$socket_dir" != */* && -d "/tmp/$socket_dir" ]]; then
    rm -rf "/tmp/$socket_dir"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Runs a Wine command with its output in a file, read only once the command
# has ended: Wine's helpers inherit standard output and may hold it open.
quiet_wine() {
  local log="$work/wine-setup.log"
  timeout "$wine_timeout" "$@" </dev/null >"$log" 2>&1
}

step "Wine prefix $WINEPREFIX ($(wine --version 2>/dev/null))"
# A fresh prefix now and then fails to load kernel32: once more then.
if ! quiet_wine wineboot -i; then
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
  quiet_wine wineboot -i || { cat "$work/wine-setup.log" >&2; fail "wineboot -i failed twice"; }
fi
# The null graphics driver: windows, messages, the clipboard and key input
# into a focused control all work with no X server.
quiet_wine wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
socket_dir=""
# One persistent server and its services for the whole run, started with
# their output away from any pipe a test reader waits on.
wineserver -p </dev/null >/dev/null 2>&1
quiet_wine wine cmd /c exit
[[ -r "$WINEPREFIX/wineserver" ]] && socket_dir=$(cat "$WINEPREFIX/wineserver")

# --- Unit tests under Wine ------------------------------------------------------

step "windows-x64: unit tests under Wine (ctest)"
ctest_log="$work/ctest.log"
status=0
timeout "$wine_timeout" ctest --preset windows-x64 -j "$jobs" </dev/null >"$ctest_log" 2>&1 || status=$?
tail -n 25 "$ctest_log"
[[ $status -eq 0 ]] || { cat "$ctest_log"; fail "unit tests under Wine failed"; }

if [[ $wine32 == 1 ]]; then
  step "windows-x86: unit tests under 32-bit Wine (ctest)"
  status=0
  # One at a time: 32-bit Wine 8 now and then crashes a program at start-up
  # while many 32-bit programs start at once (seen in random tests, never
  # in a serial run).
  timeout "$wine_timeout" ctest --preset windows-x86 -j 1 </dev/null >"$ctest_log" 2>&1 || status=$?
  tail -n 25 "$ctest_log"
  [[ $status -eq 0 ]] || { cat "$ctest_log"; fail "32-bit unit tests under Wine failed"; }
fi

# --- Integration tests: the DLL against the virtual engine on COM3 -------------

com3="$WINEPREFIX/dosdevices/com3"
# A second name for the engine's terminal, for the test that names the
# port through VEXA_COM3.
com7="$WINEPREFIX/dosdevices/com7"
wine_programs=("$x64_build/vexa_wine_tests.exe")
[[ $wine32 == 1 ]] && wine_programs+=("$x86_build/vexa_wine_tests.exe")
for program in "${wine_programs[@]}"; do
  [[ -f "$program" ]] || fail "$program was not built"
done

# start_engine ARGS...: the engine on a new pseudo-terminal that COM3 (and
# COM7) names.
start_engine() {
  rm -f "$com3" "$com7"
  "$engine" --own-terminal --link "$com3" "$@" </dev/null >"$work/engine.out" 2>"$work/engine.log" &
  engine_pid=$!
  local round
  for ((round = 0; round < engine_timeout * 10; ++round)); do
    if [[ -L "$com3" ]]; then
      ln -s "$(readlink "$com3")" "$com7"
      return 0
    fi
    kill -0 "$engine_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/engine.log" >&2
  fail "the virtual engine did not come up"
}

# integration FILTER ENGINE-ARGS...: the tests FILTER selects (a gtest
# filter), against one engine started with ENGINE-ARGS.
failures=0
groups=0
integration() {
  local wine_tests=$1 filter=$2
  shift 2
  groups=$((groups + 1))
  step "integration: $(basename "$(dirname "$wine_tests")") $filter (engine: ${*:-defaults})"
  start_engine "$@"
  local log="$work/integration-$groups.log" status=0
  timeout "$wine_timeout" wine "$wine_tests" --gtest_filter="$filter" </dev/null >"$log" 2>&1 || status=$?
  stop_engine
  grep -E '^\[ +(OK|FAILED|PASSED) +\]|Failure|Expected|Which is|typed:|^  ' "$log" || true
  if [[ $status -ne 0 ]]; then
    [[ $status -eq 124 ]] && echo "windows: $filter did not finish within ${wine_timeout}s" >&2
    echo "--- program output" >&2
    cat "$log" >&2
    echo "--- engine log (last lines)" >&2
    tail -n 40 "$work/engine.log" >&2
    failures=$((failures + 1))
  fi
}

# Keep in step with kBarcode in tests/windows/LoadedLibrary.h.
for program in "${wine_programs[@]}"; do
  integration "$program" 'Engine.*:EngineCalls.*:PortName.*:SerialWait.*' --default 'Code 128:Ab-12./:z' --delay 150
  # The engine vanishes once per run: one run for each test of it.
  integration "$program" 'Vanish.*' --default 'Code 128:Ab-12./:z' --delay 150 --fault vanish
  integration "$program" 'VanishWait.*' --default 'Code 128:Ab-12./:z' --delay 150 --fault vanish
  # Keep in step with LongDecode in tests/windows/WineIntegrationTest.cpp.
  integration "$program" 'LongDecode.*' --default "QR Code:$(printf '0123456789%.0s' {1..100})" --delay 150
done

# --- The desktop example under Wine, against the virtual engine on COM3 -------
# (examples/windows-desktop: its --scan-once clicks its own Scan button and
# writes the decode its window received, or why there was none.)

# example_run PROGRAM STATUS PRINTED ENGINE-ARGS...: one run of the example
# against one engine; it must exit with STATUS having printed PRINTED.
example_run() {
  local example=$1 want_status=$2 want_printed=$3 status=0 printed
  shift 3
  step "example: $(basename "$(dirname "$example")") scanner.exe --scan-once (engine: $*)"
  [[ -f "$example" ]] || fail "$example was not built"
  start_engine "$@"
  timeout "$wine_timeout" wine "$example" --scan-once </dev/null >"$work/example.log" 2>&1 || status=$?
  stop_engine
  printed=$(tr -d '\r' <"$work/example.log")
  echo "$printed"
  if [[ $status -ne $want_status || "$printed" != "$want_printed" ]]; then
    echo "windows: the example exited with $status and printed '$printed'," \
      "not $want_status and '$want_printed'" >&2
    tail -n 40 "$work/engine.log" >&2
    failures=$((failures + 1))
  fi
}

example_programs=("$x64_build/scanner.exe")
[[ $wine32 == 1 ]] && example_programs+=("$x86_build/scanner.exe")
# The whole decode, from the record's RawData: longer than Data's 259 units,
# and past a 0x00, which the example shows as \0.
long_decode=$(printf '0123456789%.0s' {1..100})
for example in "${example_programs[@]}"; do
  example_run "$example" 0 'Example-7  [Code 128]' --default 'Code 128:Example-7' --delay 150
  example_run "$example" 0 "$long_decode  [QR Code]" --default "QR Code:$long_decode" --delay 150
  example_run "$example" 0 'AB\0CD  [Code 128]' --default 'Code 128:AB\x00CD' --delay 150
  example_run "$example" 1 'no decode' --default 'Code 128:Example-7' --delay 150 --fault bad-checksum
done

# Nothing of this run may outlive it: the server, its services, the engine.
cleanup
trap - EXIT
leftover=""
for environment in /proc/[0-9]*/environ; do
  if grep -qzx "WINEPREFIX=$WINEPREFIX" "$environment" 2>/dev/null; then
    pid=${environment#/proc/}
    leftover+=" ${pid%/environ}"
  fi
done
[[ -z "$leftover" ]] || fail "processes of this run left behind:$leftover"

[[ $failures -eq 0 ]] || fail "$failures integration group(s) failed"
step "all Windows tests passed"
