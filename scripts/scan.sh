#!/usr/bin/env bash
# The main job: builds the library, vexa-scan, the virtual engine
# (vexa-engine) and the examples, then scans against the virtual engine on
# a pseudo-terminal. Arguments go to vexa-scan.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --scan-only
cmake --preset linux >/dev/null
# What the README runs next: vexa-engine, and the example it talks to.
cmake --build --preset linux --target vexa-scan vexa-engine vexa-example-linux-pipe >/dev/null
if [[ $# -eq 0 ]]; then
  set -- --barcode 'Code 128:HELLO-42'
fi
exec build/linux/tools/vexa-scan "$@"
