#!/usr/bin/env bash
# Builds and runs the fast-path benchmark.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
LD_LIBRARY_PATH="$root/build/standin/full" "$root/build/bench/wox_bench_fast_path" "$@"
