#!/usr/bin/env bash
# Configures the project as on a machine without Google Benchmark and
# without a Fortran compiler, through the scripts' configure step: it must
# pass, print each part left out in the one form build.sh shows (and keep
# CMake's whole output in configure.log), and still generate the library,
# the C demonstration and the tests, without the benchmark and Fortran
# programs.
#
#   test_configure_left_out.sh <cmake> <generator> <source directory>
set -u
cmake="$1" generator="$2" source="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
[[ $generator == Ninja ]] || { echo "skipped: the scripts configure with Ninja, this build uses $generator"; exit 0; }
root="$source"
source "$source/scripts/common.sh"
PATH="$(dirname "$cmake"):$PATH"
if ! wox_configure "$work/build" -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  -DCMAKE_Fortran_COMPILER=CMAKE_Fortran_COMPILER-NOTFOUND >"$work/notes" 2>&1; then
  cat "$work/notes"
  echo "FAIL: the configure step failed without Google Benchmark and Fortran"
  exit 1
fi
failures=0
for note in "the benchmarks: Google Benchmark not found (install libbenchmark-dev)" \
  "the Fortran demonstration: no Fortran compiler (install gfortran)" \
  "the Fortran end-to-end programs: no Fortran compiler (install gfortran)"; do
  grep -qxF -- "left out: $note" "$work/notes" || { echo "FAIL: no note [left out: $note]"; failures=1; }
done
grep -qxF -- "(the whole configure output is in $work/build/configure.log)" "$work/notes" ||
  { echo "FAIL: the notes do not say where the configure output is"; failures=1; }
grep -qF -- "-- Build files have been written to: $work/build" "$work/build/configure.log" ||
  { echo "FAIL: configure.log does not hold CMake's output"; failures=1; }
targets="$("$cmake" --build "$work/build" --target help 2>/dev/null)"
for target in wox_rt wox_demo wox_unit_tests; do
  grep -q "^$target:" <<<"$targets" || { echo "FAIL: target $target missing"; failures=1; }
done
grep -E "^(wox_bench|wox_demo_fortran)" <<<"$targets" && { echo "FAIL: benchmark or Fortran targets generated"; failures=1; }
((failures)) && { cat "$work/notes"; exit 1; }
echo "configured without Google Benchmark and Fortran: each part left out said, the rest kept"
