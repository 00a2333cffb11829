#!/usr/bin/env bash
# Configures the project as on a machine without Google Benchmark: the
# configure step must pass, say that the benchmarks are skipped, and still
# generate the library and the tests, without the benchmark programs.
#
#   test_configure_without_benchmark.sh <cmake> <generator> <source directory>
set -u
cmake="$1" generator="$2" source="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if ! "$cmake" -S "$source" -B "$work/build" -G "$generator" -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  >"$work/log" 2>&1; then
  cat "$work/log"
  echo "FAIL: the configure step failed without Google Benchmark"
  exit 1
fi
failures=0
grep -qxF -- "-- benchmarks skipped: Google Benchmark not found (install libbenchmark-dev)" "$work/log" ||
  { echo "FAIL: no message that the benchmarks are skipped"; failures=1; }
targets="$("$cmake" --build "$work/build" --target help 2>/dev/null)"
for target in wox_rt wox_demo; do
  grep -qw "$target" <<<"$targets" || { echo "FAIL: target $target missing"; failures=1; }
done
grep -q "wox_bench" <<<"$targets" && { echo "FAIL: benchmark targets generated"; failures=1; }
((failures)) && exit 1
echo "configured without Google Benchmark: benchmarks skipped, the rest kept"
