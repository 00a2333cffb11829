#!/usr/bin/env bash
# scripts/build.sh, test.sh, sanitize.sh and demo.sh in a scratch tree, with
# fake cmake and ctest on PATH and a set-up step that does nothing: CMake's
# output goes to the build tree's configure.log, and the notes on the parts
# left out are printed on every run (the whole log when the configure step
# fails); WOX_JOBS sets the parallelism of the builds and the test runs,
# which default to the CPUs the process may run on, and a bad value stops
# the script before it does anything. demo.sh builds the demonstrations'
# target alone and runs them, the Fortran one under the GNU layer.
#
#   test_build.sh <scripts directory>
set -u
scripts="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree/scripts" "$work/bin"
cp "$scripts"/{common,build,test,sanitize,demo}.sh "$tree/scripts/"
printf '#!/usr/bin/env bash\necho setup >>"%s"\n' "$work/calls" >"$tree/scripts/setup.sh"

# cmake -S ... prints $FAKE_CONFIGURE_OUTPUT and exits with
# $FAKE_CONFIGURE_STATUS; every call is noted in $work/calls, as is ctest's.
cat >"$work/bin/cmake" <<'FAKE'
#!/usr/bin/env bash
echo "cmake $*" >>"$FAKE_CALLS"
if [[ $1 == -S ]]; then
  printf '%s\n' "$FAKE_CONFIGURE_OUTPUT"
  echo "CMake Warning: on standard error" >&2
  exit "${FAKE_CONFIGURE_STATUS:-0}"
fi
FAKE
printf '#!/usr/bin/env bash\necho "ctest $*" >>"$FAKE_CALLS"\n' >"$work/bin/ctest"
chmod +x "$work/bin"/*

failures=0
fail() {
  echo "FAIL: $case_name: $*"
  failures=$((failures + 1))
}
expect() { # what got want
  [[ "$2" == "$3" ]] || fail "$1 was [$2], expected [$3]"
}

configure_output="-- The C compiler identification is GNU
-- left out: the benchmarks: Google Benchmark not found (install libbenchmark-dev)
-- Looking for a Fortran compiler - NOTFOUND
-- left out: the Fortran demonstration: no Fortran compiler (install gfortran)
-- Configuring done"
# run SCRIPT [NAME=VALUE...]: runs the script with the fakes; leaves status,
# out, err and calls (one a line, the jobs options only).
run() {
  local script="$1"
  shift
  : >"$work/calls"
  env -u WOX_JOBS PATH="$work/bin:$PATH" FAKE_CALLS="$work/calls" FAKE_CONFIGURE_OUTPUT="$configure_output" "$@" \
    "${runner[@]}" bash "$tree/scripts/$script" >"$work/out" 2>"$work/err"
  status=$?
  out="$(cat "$work/out")"
  err="$(cat "$work/err")"
  calls="$(sed -n 's/^\(cmake --build\|ctest\) .*\(-j [^ ]*\).*/\1 \2/p; /^setup$/p' "$work/calls")"
}
runner=()
log="$tree/build/configure.log"
notes="left out: the benchmarks: Google Benchmark not found (install libbenchmark-dev)
left out: the Fortran demonstration: no Fortran compiler (install gfortran)
(the whole configure output is in $log)"

# The notes, on every run; the log holds all that CMake said.
for round in first second; do
  case_name="build.sh, $round run"
  run build.sh WOX_JOBS=3
  expect status "$status" 0
  expect stdout "$out" "$notes"
  expect stderr "$err" ""
  expect "configure log" "$(cat "$log")" "$configure_output
CMake Warning: on standard error"
  expect calls "$calls" $'setup\ncmake --build -j 3'
done

case_name="build.sh, nothing left out"
configure_output="-- Configuring done"
run build.sh
expect status "$status" 0
expect stdout "$out" ""
configure_output="-- left out: the benchmarks: none
CMake Error at CMakeLists.txt:1"

case_name="build.sh, the configure step fails"
run build.sh FAKE_CONFIGURE_STATUS=1
expect status "$status" 1
expect stdout "$out" ""
expect stderr "$err" "$configure_output
CMake Warning: on standard error
the configure step failed; its output is in $log"
expect calls "$calls" "setup"

case_name="test.sh with WOX_JOBS=2"
configure_output="-- Configuring done"
run test.sh WOX_JOBS=2
expect status "$status" 0
expect calls "$calls" $'setup\ncmake --build -j 2\nctest -j 2'

case_name="sanitize.sh (both builds) with WOX_JOBS=5"
run sanitize.sh WOX_JOBS=5
expect status "$status" 0
expect calls "$calls" $'setup\ncmake --build -j 5\nctest -j 5\ncmake --build -j 5\nctest -j 5'
[[ -f "$tree/build-asan/configure.log" && -f "$tree/build-tsan/configure.log" ]] ||
  fail "no configure.log in build-asan and build-tsan"

# The demonstrations, faked: each prints its name, library path and layer.
mkdir -p "$tree/build/examples"
for demo in wox_demo wox_demo_fortran; do
  printf '#!/usr/bin/env bash\necho "%s ${LD_LIBRARY_PATH#%s/} ${WOX_INTERFACE_LAYER-default}"\n' "$demo" "$tree" \
    >"$tree/build/examples/$demo"
  chmod +x "$tree/build/examples/$demo"
done
case_name="demo.sh with WOX_JOBS=2"
run demo.sh WOX_JOBS=2
expect status "$status" 0
expect "build command" "$(grep '^cmake --build' "$work/calls")" "cmake --build $tree/build -j 2 --target wox_demos"
expect stdout "$out" $'wox_demo build/backend default\n\nwox_demo_fortran build/backend GNU'
rm "$tree/build/examples/wox_demo_fortran"
case_name="demo.sh without the Fortran demonstration"
run demo.sh WOX_JOBS=2
expect stdout "$out" "wox_demo build/backend default"

# Without WOX_JOBS: the CPUs this process may run on, whatever the OpenMP
# variables say.
allowed="$(taskset -pc $$ | sed 's/.*: //')"
count="$(env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc)"
case_name="test.sh without WOX_JOBS, OMP_NUM_THREADS=1"
run test.sh OMP_NUM_THREADS=1
expect calls "$calls" "setup
cmake --build -j $count
ctest -j $count"
one_cpu="${allowed%%[-,]*}"
case_name="test.sh without WOX_JOBS under taskset -c $one_cpu"
runner=(taskset -c "$one_cpu")
run test.sh
runner=()
expect calls "$calls" $'setup\ncmake --build -j 1\nctest -j 1'

for jobs in 0 -2 abc "4 5" 3x; do
  for script in build.sh test.sh sanitize.sh; do
    case_name="$script with WOX_JOBS=$jobs"
    run "$script" WOX_JOBS="$jobs"
    expect status "$status" 1
    expect stderr "$err" "WOX_JOBS must be a whole number of 1 or more, not '$jobs'"
    expect calls "$calls" ""
  done
done

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "build.sh, test.sh, sanitize.sh, demo.sh: all cases passed"
