#!/usr/bin/env bash
# Builds and runs the benchmarks: the fast path of an entry against the
# recording stand-in, the vector-math plain and mode forms against the
# computing stand-in, then the entries in front of the forwarding back end
# against direct calls of the reference routines.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
LD_LIBRARY_PATH="$root/build/standin/full" "$root/build/bench/wox_bench_fast_path" "$@"
if [[ -x "$root/build/bench/wox_bench_vm" ]]; then
  LD_LIBRARY_PATH="$root/build/standin/vm" "$root/build/bench/wox_bench_vm" "$@"
fi
if [[ -x "$root/build/bench/wox_bench_forwarding" ]]; then
  LD_LIBRARY_PATH="$root/build/standin/forward" "$root/build/bench/wox_bench_forwarding" "$@"
fi
