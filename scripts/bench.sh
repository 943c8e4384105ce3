#!/usr/bin/env bash
# Builds the scan benchmark (optimised, VEXA_BUILD_BENCHMARKS=ON) and runs it
# against the virtual engine over a pseudo-terminal: the library and the
# model of the host that polls every 100 ms side by side, under each of the
# engine's arrival models, about 15 minutes with the defaults. Prints one
# table; exit status 1 when a target is missed. Arguments go to the program,
# e.g. scripts/bench.sh --scans 2 --long 1 --timeouts 1 for a quick look, or
# --json bench/latency.json for bench/plot.py.
# BENCH_BUILD_DIR chooses the build directory (build/bench by default);
# VEXA_JOBS bounds the build's jobs (see scripts/jobs.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
build=${BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target vexa-scan-benchmark VexaDecodeApi -j "$jobs" >/dev/null
exec "$build/bench/vexa-scan-benchmark" "$@"
