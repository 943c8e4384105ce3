#!/usr/bin/env bash
# Builds the scan benchmark (optimised, VEXA_BUILD_BENCHMARKS=ON) and runs it
# against the virtual engine over a pseudo-terminal: about 6 to 8 minutes
# with the defaults (700 decodes, 10 time-outs of 1 s, 3 of 9.9 s). Prints
# one table; exit status 1 when a bound is missed. Arguments go to the
# program, e.g. scripts/bench.sh --scans 20 --timeouts-9900 0 for a quick look.
# BENCH_BUILD_DIR chooses the build directory (build/bench by default).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target vexa-scan-benchmark >/dev/null
exec "$build/bench/vexa-scan-benchmark" "$@"
