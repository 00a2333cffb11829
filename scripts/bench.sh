#!/usr/bin/env bash
# Builds and runs the benchmarks (they need Google Benchmark, from
# libbenchmark-dev): the fast path of an entry against the recording
# stand-in, the vector-math plain and mode forms against the computing
# stand-in, the entries in front of the open back end on the reference
# provider against direct calls of the reference routines, the open back end
# on OpenBLAS and FFTW3 against those libraries called directly (dgemm_, an
# FFT, ddot_, load plus first call), a user's program from its start to the
# end of its first dgemm_ and dgesv_ through the library against the same
# program linked to OpenBLAS, and start-up (library load plus first call
# over a thin back end against a direct load of the reference BLAS), the
# last two in fresh processes pinned to one CPU; the back end's WOX_malloc
# and WOX_free from 1, 2, 4 and 8 threads beside the C library's malloc and
# free; and vector math over SLEEF against a libm loop and SLEEF called
# directly, and over threads.
#
# Arguments go to the Google Benchmark programs. This script reads three
# variables and passes them on as options (--cpu, --rounds, --compare) to the
# programs that measure in fresh processes (the slow path, the open back end,
# the start-ups), which read no environment variable themselves:
#   WOX_BENCH_CPU      the CPU to pin to (default: the last of those this
#                      process may run on; one outside them is refused)
#   WOX_BENCH_ROUNDS   their rounds of fresh processes (default 101)
#   WOX_BENCH_COMPARE  (start-up) another build of the library to measure in the same
#                      rounds over the same back end: its build directory, a
#                      directory holding libwox_rt.so.2, or the library file
# Every program runs; the exit status is 1 when one of them missed a target
# or failed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"

# The library WOX_BENCH_COMPARE names, found before the build and the runs.
compared=""
if [[ -n ${WOX_BENCH_COMPARE:-} ]]; then
  for candidate in "$WOX_BENCH_COMPARE" "$WOX_BENCH_COMPARE/lib/libwox_rt.so.2" \
    "$WOX_BENCH_COMPARE/libwox_rt.so.2"; do
    if [[ -f $candidate ]]; then
      compared="$candidate"
      break
    fi
  done
  if [[ -z $compared ]]; then
    echo "bench: WOX_BENCH_COMPARE=$WOX_BENCH_COMPARE is neither a library file nor a build directory" \
      "or directory that holds libwox_rt.so.2" >&2
    exit 2
  fi
fi

bash "$root/scripts/build.sh"

# The benchmark programs of this build are the targets its configuration
# generated; a program an earlier configuration left in build/bench is not.
targets="$(cmake --build "$build" --target help)"
configured() { grep -q "^$1: " <<<"$targets"; }
if ! configured wox_bench_fast_path; then
  echo "bench: cannot run: the benchmarks were not built because Google Benchmark is missing" \
    "(install it with: sudo apt-get install libbenchmark-dev, then run this again)" >&2
  exit 1
fi

missed=()
failed=()
# Runs a benchmark program of this build (none when it was left out) with a
# back-end directory of the build on the library path ("-": none), and notes
# a missed target (exit status 3, as bench_target.h gives it) or a failure;
# the next program runs all the same.
run_benchmark() { # program back-end-directory [argument...]
  local program="$1" back_end="$2" status=0
  configured "$program" || return 0
  local -a environment=()
  [[ $back_end == - ]] || environment=(LD_LIBRARY_PATH="$build/$back_end")
  env "${environment[@]}" "$build/bench/$program" "${@:3}" || status=$?
  case $status in
    0) ;;
    3) missed+=("$program") ;;
    *) failed+=("$program (exit status $status)") ;;
  esac
}

run_benchmark wox_bench_fast_path test-fixtures/recording-full "$@"
run_benchmark wox_bench_vm test-fixtures/computing-vm "$@"
WOX_PROVIDER=reference run_benchmark wox_bench_forwarding backend "$@"
# Allocation from 1 to 8 threads at once, unpinned (its own rounds: the
# variables below are for the programs that measure in fresh processes).
run_benchmark wox_bench_allocation backend

# The slow path (first calls of further entries, the lock pair) in fresh
# processes, against the library before the loading lock recorded its
# holder (commit a00c3fa), built once when this clone has that commit. The
# program sets its children's library path itself.
first_call=(--rounds "${WOX_BENCH_ROUNDS:-101}")
[[ -z ${WOX_BENCH_CPU:-} ]] || first_call+=(--cpu "$WOX_BENCH_CPU")
if configured wox_bench_first_call && baseline="$(bash "$root/scripts/baseline_library.sh" a00c3fa)"; then
  first_call+=(--baseline "a00c3fa=$baseline")
fi
run_benchmark wox_bench_first_call - "${first_call[@]}"

# The open back end against its providers called directly: in-process
# measurements and load plus first call in fresh processes, pinned like the
# start-up program; it places the library beside the back end itself.
open_backend=(--back-end "$build/backend" --rounds "${WOX_BENCH_ROUNDS:-101}")
[[ -z ${WOX_BENCH_CPU:-} ]] || open_backend+=(--cpu "$WOX_BENCH_CPU")
run_benchmark wox_bench_open_backend - "${open_backend[@]}"

# A user's program from process start to the end of its first dgemm_ and
# dgesv_, and its resident memory, linked to this library over the open
# back end against the same program linked to OpenBLAS directly, with the
# same arguments. (Run it directly to add other sides: see its --side.)
run_benchmark wox_bench_program_startup - "${open_backend[@]}"

# Vector math through the library over the open back end (SLEEF) against a
# libm loop and SLEEF called directly (n = 1000), and a long vector over 1 to
# 8 threads; under the default threading layer, then the sequential one.
vector_math=(--rounds "${WOX_BENCH_ROUNDS:-101}")
[[ -z ${WOX_BENCH_CPU:-} ]] || vector_math+=(--cpu "$WOX_BENCH_CPU")
run_benchmark wox_bench_vector_math backend "${vector_math[@]}"
run_benchmark wox_bench_vector_math backend "${vector_math[@]}" --layer sequential

# The start-up program pins itself, within the CPUs this process may run on.
startup=(--rounds "${WOX_BENCH_ROUNDS:-101}")
[[ -z ${WOX_BENCH_CPU:-} ]] || startup+=(--cpu "$WOX_BENCH_CPU")
[[ -z $compared ]] || startup+=(--compare "compared=$compared")
run_benchmark wox_bench_startup - "${startup[@]}"

for program in "${missed[@]}"; do
  echo "bench: $program missed a target (see its lines marked \"missed\" above)" >&2
done
for program in "${failed[@]}"; do
  echo "bench: failed: $program" >&2
done
((${#missed[@]} + ${#failed[@]} == 0)) || exit 1
