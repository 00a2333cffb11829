#!/usr/bin/env bash
# scripts/bench.sh in a scratch tree whose build step does nothing: without
# the benchmark programs (Google Benchmark missing) it says why it cannot
# run and fails; with them it runs them.
#
#   test_bench.sh <path of bench.sh>
set -u
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/build/bench"
cp "$1" "$work/scripts/bench.sh"
printf '#!/usr/bin/env bash\n' >"$work/scripts/build.sh"
failures=0

bash "$work/scripts/bench.sh" >"$work/out" 2>"$work/err"
status=$?
expected="bench: cannot run: the benchmarks were not built because Google Benchmark is missing (install it with: sudo apt-get install libbenchmark-dev, then run this again)"
[[ $status -ne 0 ]] || { echo "FAIL: status 0 without the benchmark programs"; failures=1; }
[[ "$(cat "$work/err")" == "$expected" ]] || { echo "FAIL: stderr was [$(cat "$work/err")]"; failures=1; }

printf '#!/usr/bin/env bash\necho "fast path ran: $*"\n' >"$work/build/bench/wox_bench_fast_path"
chmod +x "$work/build/bench/wox_bench_fast_path"
output="$(bash "$work/scripts/bench.sh" --benchmark_min_time=0.01s 2>&1)"
status=$?
[[ $status -eq 0 && "$output" == "fast path ran: --benchmark_min_time=0.01s" ]] ||
  { echo "FAIL: with the fast-path program: status $status, output [$output]"; failures=1; }

((failures)) && exit 1
echo "bench.sh: all cases passed"
