#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each from its seed corpus for a
# bounded time (FUZZ_SECONDS each, 20 by default). Finds nothing: exit 0;
# a crash or a failed check: the fuzzer's report and exit 1. Longer runs by
# hand: FUZZ_SECONDS=3600 scripts/fuzz.sh. VEXA_JOBS (or
# CMAKE_BUILD_PARALLEL_LEVEL) bounds the build's jobs, every core by default.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
seconds=${FUZZ_SECONDS:-20}
cmake --preset fuzz >/dev/null
targets=()
for corpus in fuzz/corpus/*/; do
  targets+=("fuzz_$(basename "$corpus")")
done
cmake --build --preset fuzz --target "${targets[@]}" -j "$jobs"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A failing input outlives the run, to reproduce: build/fuzz/fuzz/<target> <file>
artifacts="$PWD/build/fuzz/artifacts"
mkdir -p "$artifacts"
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  mkdir -p "$work/$name"
  cp fuzz/corpus/"$name"/* "$work/$name"/
  log="$work/$name.log"
  if ! (cd "$work" && "$OLDPWD/build/fuzz/fuzz/$target" -max_total_time="$seconds" \
        -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "$work/$name" >"$log" 2>&1); then
    tail -n 60 "$log"
    echo "$target: FAILED; failing input in $artifacts/" >&2
    exit 1
  fi
  runs=$(grep -Eo 'Done [0-9]+ runs' "$log" | grep -Eo '[0-9]+' || echo '?')
  cov=$(grep -Eo 'cov: [0-9]+' "$log" | tail -n 1 | grep -Eo '[0-9]+' || echo '?')
  echo "$target: $runs runs in ${seconds} s, coverage $cov edges, no failure"
done
