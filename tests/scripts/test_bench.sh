#!/usr/bin/env bash
# scripts/bench.sh in a scratch tree whose build step does nothing, with a
# fake cmake on PATH that lists the targets of the build's configuration and
# fake benchmark programs that note how they were run and exit with a status
# chosen per case: which programs run (those of this configuration, never
# one an earlier build left), with what back end, arguments and CPUs, that
# a missed target or a failure of one still runs the rest and fails the run,
# and the settings. Given the real start-up benchmark, also runs it through
# the script: its CPU stays inside the affinity mask, and WOX_BENCH_COMPARE
# takes a build directory.
#
#   test_bench.sh <path of bench.sh> [<path of the built wox_bench_startup>]
set -u
bench="$1" real_startup="${2:+$(realpath "$2")}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree/scripts" "$tree/build/bench" "$work/bin"
cp "$bench" "$tree/scripts/bench.sh"
printf '#!/usr/bin/env bash\necho build >>"%s"\n' "$work/builds" >"$tree/scripts/build.sh"
# The baseline library of the first-call benchmark, as if already built.
printf '#!/usr/bin/env bash\necho "/baseline/$1/libwox_rt.so.2"\n' >"$tree/scripts/baseline_library.sh"

# cmake --build DIR --target help: the targets named in $FAKE_TARGETS.
cat >"$work/bin/cmake" <<'FAKE'
#!/usr/bin/env bash
[[ "$*" == "--build "*" --target help" ]] || { echo "fake cmake: unexpected: $*" >&2; exit 2; }
echo "[1/1] All primary targets available:"
for target in $FAKE_TARGETS; do echo "$target: phony"; done
FAKE
chmod +x "$work/bin/cmake"

programs=(wox_bench_fast_path wox_bench_vm wox_bench_forwarding wox_bench_first_call wox_bench_open_backend
  wox_bench_program_startup wox_bench_startup)
# Each program writes one line: its name, library path, allowed CPUs and
# arguments; it exits with the status in $work/status/<name> (default 0).
mkdir -p "$work/status"
for program in "${programs[@]}"; do
  cat >"$tree/build/bench/$program" <<FAKE
#!/usr/bin/env bash
echo "$program path=\${LD_LIBRARY_PATH-unset} cpus=\$(sed -n 's/^Cpus_allowed_list:\t*//p' /proc/self/status) args=\$*" >>"$work/runs"
exit "\$(cat "$work/status/$program" 2>/dev/null || echo 0)"
FAKE
  chmod +x "$tree/build/bench/$program"
done

failures=0
fail() {
  echo "FAIL: $case_name: $*"
  failures=$((failures + 1))
}

# run_bench TARGETS [NAME=VALUE...] -- [ARGUMENT...]: runs bench.sh with the
# fake targets and environment; leaves status, out, err, runs, builds.
run_bench() {
  local targets="$1"
  shift
  local -a environment=()
  while [[ $1 != -- ]]; do environment+=("$1"); shift; done
  shift
  : >"$work/runs"
  : >"$work/builds"
  env -u WOX_BENCH_CPU -u WOX_BENCH_ROUNDS -u WOX_BENCH_COMPARE -u LD_LIBRARY_PATH PATH="$work/bin:$PATH" \
    FAKE_TARGETS="$targets" "${environment[@]}" "${runner[@]}" \
    bash "$tree/scripts/bench.sh" "$@" >"$work/out" 2>"$work/err"
  status=$?
  out="$(cat "$work/out")"
  err="$(cat "$work/err")"
  runs="$(cat "$work/runs")"
  builds="$(cat "$work/builds")"
}
expect() { # what got want
  [[ "$2" == "$3" ]] || fail "$1 was [$2], expected [$3]"
}
all="wox_rt wox_bench_target_check ${programs[*]}"
cpus="$(sed -n 's/^Cpus_allowed_list:\t*//p' /proc/self/status)"
runner=()
build_path="$tree/build"
missing_benchmark="bench: cannot run: the benchmarks were not built because Google Benchmark is missing (install it with: sudo apt-get install libbenchmark-dev, then run this again)"

case_name="configured without the benchmarks, programs of an earlier build left behind"
run_bench "wox_rt wox_demo" --
expect status "$status" 1
expect stderr "$err" "$missing_benchmark"
expect "programs run" "$runs" ""

case_name="every benchmark configured, every target met"
run_bench "$all" -- --benchmark_min_time=0.01s
expect status "$status" 0
expect stderr "$err" ""
expect "programs run" "$runs" "wox_bench_fast_path path=$build_path/test-fixtures/recording-full cpus=$cpus args=--benchmark_min_time=0.01s
wox_bench_vm path=$build_path/test-fixtures/computing-vm cpus=$cpus args=--benchmark_min_time=0.01s
wox_bench_forwarding path=$build_path/backend cpus=$cpus args=--benchmark_min_time=0.01s
wox_bench_first_call path=unset cpus=$cpus args=--rounds 101 --baseline a00c3fa=/baseline/a00c3fa/libwox_rt.so.2
wox_bench_open_backend path=unset cpus=$cpus args=--back-end $build_path/backend --rounds 101
wox_bench_program_startup path=unset cpus=$cpus args=--back-end $build_path/backend --rounds 101
wox_bench_startup path=unset cpus=$cpus args=--rounds 101"
expect builds "$builds" "build"

case_name="only some benchmarks configured"
run_bench "wox_rt wox_bench_fast_path wox_bench_startup" --
expect status "$status" 0
expect "programs run" "$(cut -d' ' -f1 <<<"$runs" | tr '\n' ' ')" "wox_bench_fast_path wox_bench_startup "

# A missed target (status 3) or a failure of one program: every program
# still runs, the run fails, and the end names each.
outcomes=(
  "wox_bench_fast_path=3|bench: wox_bench_fast_path missed a target (see its lines marked \"missed\" above)"
  "wox_bench_startup=3|bench: wox_bench_startup missed a target (see its lines marked \"missed\" above)"
  "wox_bench_vm=1|bench: failed: wox_bench_vm (exit status 1)"
  "wox_bench_forwarding=3 wox_bench_vm=127|bench: wox_bench_forwarding missed a target (see its lines marked \"missed\" above)
bench: failed: wox_bench_vm (exit status 127)"
)
for outcome in "${outcomes[@]}"; do
  statuses="${outcome%%|*}"
  case_name="exit statuses $statuses"
  rm -f "$work/status"/*
  for pair in $statuses; do echo "${pair#*=}" >"$work/status/${pair%%=*}"; done
  run_bench "$all" --
  expect status "$status" 1
  expect stderr "$err" "${outcome#*|}"
  expect "programs run" "$(cut -d' ' -f1 <<<"$runs" | tr '\n' ' ')" "${programs[*]} "
done
rm -f "$work/status"/*

case_name="WOX_BENCH_CPU and WOX_BENCH_ROUNDS"
run_bench "$all" WOX_BENCH_CPU=5 WOX_BENCH_ROUNDS=7 --
expect status "$status" 0
expect "start-up run" "$(grep '^wox_bench_startup' <<<"$runs")" \
  "wox_bench_startup path=unset cpus=$cpus args=--rounds 7 --cpu 5"
expect "first-call run" "$(grep '^wox_bench_first_call' <<<"$runs")" \
  "wox_bench_first_call path=unset cpus=$cpus args=--rounds 7 --cpu 5 --baseline a00c3fa=/baseline/a00c3fa/libwox_rt.so.2"
expect "open back-end run" "$(grep '^wox_bench_open_backend' <<<"$runs")" \
  "wox_bench_open_backend path=unset cpus=$cpus args=--back-end $build_path/backend --rounds 7 --cpu 5"
expect "program start-up run" "$(grep '^wox_bench_program_startup' <<<"$runs")" \
  "wox_bench_program_startup path=unset cpus=$cpus args=--back-end $build_path/backend --rounds 7 --cpu 5"

# Under an affinity mask of one CPU, not the one numbered (CPU count - 1):
# the script pins nothing itself, so every program keeps the mask.
last_cpu="$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | sed 's/.*-//' | sort -n | tail -1)"
if ((last_cpu > 0)); then
  case_name="under taskset -c $last_cpu"
  runner=(taskset -c "$last_cpu")
  run_bench "$all" --
  runner=()
  expect status "$status" 0
  expect "CPUs of the programs" "$(sed 's/.* cpus=\([^ ]*\) .*/\1/' <<<"$runs" | sort -u)" "$last_cpu"
else
  echo "skipped: the affinity case (only CPU 0 may be used)"
fi

# WOX_BENCH_COMPARE: a build directory, a directory holding the library, the
# library itself; anything else stops the script before it builds or runs.
mkdir -p "$work/other build/lib" "$work/installed" "$work/empty"
touch "$work/other build/lib/libwox_rt.so.2" "$work/installed/libwox_rt.so.2"
compare_cases=(
  "$work/other build|$work/other build/lib/libwox_rt.so.2"
  "$work/installed|$work/installed/libwox_rt.so.2"
  "$work/installed/libwox_rt.so.2|$work/installed/libwox_rt.so.2"
)
for compare in "${compare_cases[@]}"; do
  case_name="WOX_BENCH_COMPARE=${compare%%|*}"
  run_bench "$all" WOX_BENCH_COMPARE="${compare%%|*}" --
  expect status "$status" 0
  expect "start-up run" "$(grep '^wox_bench_startup' <<<"$runs")" \
    "wox_bench_startup path=unset cpus=$cpus args=--rounds 101 --compare compared=${compare#*|}"
done
for compare in "$work/empty" "$work/nothing here"; do
  case_name="WOX_BENCH_COMPARE=$compare"
  run_bench "$all" WOX_BENCH_COMPARE="$compare" --
  expect status "$status" 2
  expect stderr "$err" "bench: WOX_BENCH_COMPARE=$compare is neither a library file nor a build directory or directory that holds libwox_rt.so.2"
  expect builds "$builds" ""
  expect "programs run" "$runs" ""
done

# The real start-up program, run by the script: it pins itself inside the
# mask, refuses a CPU outside it, and measures the build given to compare.
if [[ -n $real_startup ]]; then
  ln -sf "$real_startup" "$tree/build/bench/wox_bench_startup"
  real_build="$(dirname "$(dirname "$real_startup")")"
  case_name="the real start-up benchmark under taskset -c $last_cpu, comparing $real_build"
  runner=(taskset -c "$last_cpu")
  run_bench "wox_bench_startup wox_bench_fast_path" WOX_BENCH_ROUNDS=1 WOX_BENCH_COMPARE="$real_build" --
  expect status "$status" 0
  grep -q "pinned to CPU $last_cpu\$" <<<"$out" || fail "not pinned to CPU $last_cpu: [$out] [$err]"
  grep -q "^  compared " <<<"$out" || fail "no measurement of the compared build: [$out] [$err]"
  outside=$((last_cpu > 0 ? 0 : 1))
  case_name="the real start-up benchmark under taskset -c $last_cpu, WOX_BENCH_CPU=$outside"
  run_bench "wox_bench_startup wox_bench_fast_path" WOX_BENCH_ROUNDS=1 WOX_BENCH_CPU="$outside" --
  runner=()
  expect status "$status" 1
  expect stderr "$err" "wox_bench_startup: CPU $outside is not allowed
bench: failed: wox_bench_startup (exit status 1)"
else
  echo "skipped: the real start-up benchmark (not built)"
fi

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "bench.sh: all cases passed"
