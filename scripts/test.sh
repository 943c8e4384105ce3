#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: Linux
# (plain and with sanitizers), 32-bit ARM under qemu-arm, the fuzzers for a
# bounded time, and the Windows DLLs under Wine. VEXA_JOBS (or
# CMAKE_BUILD_PARALLEL_LEVEL) bounds the jobs it runs at once, every core by
# default.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
source scripts/jobs.sh
step() { printf '\n=== %s\n' "$*"; }

run_preset() {
  step "$1: build"
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  step "$1: test"
  ctest --preset "$1" -j "$jobs" ${2:+-LE "$2"}
}

# The soak runs once, in the sanitizer build, where leaks are caught.
run_preset linux soak
run_preset sanitize
run_preset arm

step "fuzzers"
scripts/fuzz.sh

step "windows"
scripts/test-windows.sh

step "all tests passed"
