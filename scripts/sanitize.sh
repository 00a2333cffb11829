#!/usr/bin/env bash
# Builds the library, the open back end, the stand-in back ends and the
# tests with AddressSanitizer and UndefinedBehaviorSanitizer (./build-asan),
# and separately with ThreadSanitizer (./build-tsan), then runs every test
# that can run under them. Left out: the tests labelled "reference" and
# "verdicts" (the reference test programs, minutes each; the forwarding path
# they take is covered by the library-level forwarding tests), "install" (they build
# uninstrumented programs against the instrumented library),
# "provider-threads" (OpenBLAS and BLIS start threads in code the
# sanitizers do not see) and "build-independent" (they run no program of
# the build, so the test command's run of them stands for every build).
# Any sanitizer report fails the run: the test programs write theirs to log
# files, which must stay absent; the processes that the loader tests start
# with an environment of their own report on standard error and fail their
# test by their exit status.
#
#   bash scripts/sanitize.sh [address] [thread]   (default: both)
#
# WOX_JOBS sets the build and test parallelism (default: the CPUs this
# process may run on).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/common.sh"
jobs="$(wox_jobs)"
bash "$root/scripts/setup.sh"
modes=("$@")
((${#modes[@]})) || modes=(address thread)

status=0
for mode in "${modes[@]}"; do
  case "$mode" in
    address)
      flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
      build="$root/build-asan" ;;
    thread)
      flags="-fsanitize=thread"
      build="$root/build-tsan" ;;
    *) echo "unknown sanitizer mode: $mode (address or thread)" >&2; exit 2 ;;
  esac
  echo "== $mode: build"
  # -O1 and line tables only: instrumented builds of the large test sources
  # take several times as long as the normal build at -O2 -g.
  optimized="-O1 -g1 -DNDEBUG"
  wox_configure "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_Fortran_FLAGS="$flags" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$optimized" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$optimized" \
    -DCMAKE_Fortran_FLAGS_RELWITHDEBINFO="$optimized" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
    --no-warn-unused-cli
  # Only what the tests below run (wox_sanitizer_targets: not the
  # demonstrations, the benchmarks without a test here, or what only the
  # tests left out use). The build runs instrumented tools (the
  # generators, which the generator tests run instrumented): their leaks
  # at exit are not the runtime's.
  ASAN_OPTIONS=detect_leaks=0 cmake --build "$build" -j "$jobs" --target wox_sanitizer_targets

  logs="$build/sanitizer-reports"
  rm -rf "$logs"
  mkdir -p "$logs"
  echo "== $mode: tests"
  # ThreadSanitizer of this compiler needs the address-space layout of at
  # most 28 random bits; with more, its processes run without randomisation.
  runner=()
  if [[ $mode == thread && $(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28) -gt 28 ]]; then
    runner=(setarch "$(uname -m)" --addr-no-randomize)
  fi
  set +e
  ASAN_OPTIONS="log_path=$logs/asan:detect_leaks=1:detect_stack_use_after_return=1" \
  UBSAN_OPTIONS="log_path=$logs/ubsan:print_stacktrace=1" \
  TSAN_OPTIONS="log_path=$logs/tsan:halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp" \
    "${runner[@]}" ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE "reference|verdicts|install|provider-threads|build-independent"
  result=$?
  set -e
  if compgen -G "$logs/*" >/dev/null; then
    echo "== $mode: sanitizer reports" >&2
    for report in "$logs"/*; do
      echo "--- $report" >&2
      cat "$report" >&2
    done
    result=1
  fi
  ((result == 0)) || status=1
done
exit "$status"
