#!/usr/bin/env bash
# Builds the scan benchmark (optimised, VEXA_BUILD_BENCHMARKS=ON) and runs it
# against the virtual engine over a pseudo-terminal: the library and its
# fixed-poll build side by side, about 10 minutes with the defaults. Prints
# one table; exit status 1 when a target is missed. Arguments go to the
# program, e.g. scripts/bench.sh --scans 5 --long 1 --timeouts 1 for a quick look.
# BENCH_BUILD_DIR chooses the build directory (build/bench by default).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target vexa-scan-benchmark VexaDecodeApi VexaDecodeApiFixedPoll >/dev/null
exec "$build/bench/vexa-scan-benchmark" "$@"
