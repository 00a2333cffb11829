#!/usr/bin/env bash
# What scripts/demo.sh builds: every command the target wox_demos needs
# (ninja -t commands, order-only steps included) makes the library, the open
# back end, the vector-math header or the demonstrations, and none makes or
# reads anything of the tests, their stand-ins and fixtures or the
# benchmarks.
#
#   test_demo_target.sh <build directory> <generator> <source directory>
set -u
build="$1" generator="$2" source="$3"
[[ $generator == Ninja ]] || { echo "skipped: the scripts build with Ninja, this build uses $generator"; exit 0; }
commands="$(ninja -C "$build" -t commands wox_demos)" || { echo "FAIL: ninja cannot list the commands of wox_demos"; exit 1; }
failures=0
# Outputs are named relative to the build directory.
for needed in "-o lib/libwox_rt.so.2" "-o backend/libwox_core.so.2" "-o backend/libwox_gf_lp64.so.2" \
  "-o examples/wox_demo" "--out $build/include/wox_vm.h"; do
  grep -qF -- "$needed" <<<"$commands" || { echo "FAIL: no command of wox_demos names $needed"; failures=1; }
done
if grep -E "(^|[ =:]|$source/|$build/)(tests|bench|test-fixtures|testlib|standin_gen)/" <<<"$commands"; then
  echo "FAIL: wox_demos runs the commands above, of tests or benchmarks"
  failures=1
fi
((failures)) && exit 1
echo "wox_demos: $(wc -l <<<"$commands") commands, none of the tests or benchmarks"
