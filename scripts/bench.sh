#!/usr/bin/env bash
# Builds and runs the benchmarks (they need Google Benchmark, from
# libbenchmark-dev): the fast path of an entry against the recording
# stand-in, the vector-math plain and mode forms against the computing
# stand-in, the entries in front of the forwarding back end
# against direct calls of the reference routines, and start-up (library load
# plus first call over a thin back end against a direct load of the
# reference BLAS, in fresh processes pinned to one CPU).
#
# Arguments go to the fast-path benchmarks. For the start-up benchmark:
# WOX_BENCH_CPU picks the CPU (default: the last one), WOX_BENCH_ROUNDS the
# rounds (default 101), and WOX_BENCH_COMPARE names another build of the
# library to measure in the same rounds, over the same back end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
# The build leaves the benchmarks out when Google Benchmark is missing.
if [[ ! -x "$root/build/bench/wox_bench_fast_path" ]]; then
  echo "bench: cannot run: the benchmarks were not built because Google Benchmark is missing" \
    "(install it with: sudo apt-get install libbenchmark-dev, then run this again)" >&2
  exit 1
fi
LD_LIBRARY_PATH="$root/build/standin/full" "$root/build/bench/wox_bench_fast_path" "$@"
if [[ -x "$root/build/bench/wox_bench_vm" ]]; then
  LD_LIBRARY_PATH="$root/build/standin/vm" "$root/build/bench/wox_bench_vm" "$@"
fi
if [[ -x "$root/build/bench/wox_bench_forwarding" ]]; then
  LD_LIBRARY_PATH="$root/build/standin/forward" "$root/build/bench/wox_bench_forwarding" "$@"
fi
if [[ -x "$root/build/bench/wox_bench_first_call" ]]; then
  # The slow path (first calls of further entries, the lock pair) in fresh
  # processes, against the library before the loading lock recorded its
  # holder (commit a00c3fa), built once when this clone has that commit.
  first_call=(--rounds "${WOX_BENCH_ROUNDS:-101}")
  [[ -z ${WOX_BENCH_CPU:-} ]] || first_call+=(--cpu "$WOX_BENCH_CPU")
  if baseline="$(bash "$root/scripts/baseline_library.sh" a00c3fa)"; then
    first_call+=(--baseline "a00c3fa=$baseline")
  fi
  "$root/build/bench/wox_bench_first_call" "${first_call[@]}"
fi
if [[ -x "$root/build/bench/wox_bench_startup" ]]; then
  cpu="${WOX_BENCH_CPU:-$(($(nproc) - 1))}"
  startup=(--cpu "$cpu" --rounds "${WOX_BENCH_ROUNDS:-101}")
  if [[ -n "${WOX_BENCH_COMPARE:-}" ]]; then
    startup+=(--compare "compared=$WOX_BENCH_COMPARE")
  fi
  taskset -c "$cpu" "$root/build/bench/wox_bench_startup" "${startup[@]}"
fi
