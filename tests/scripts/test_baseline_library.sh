#!/usr/bin/env bash
# scripts/baseline_library.sh in scratch clones: a commit the history lacks
# (or no history at all) fails with one line; a commit is built once from its
# own sources, library only, and the built library is reused; a failed build
# names its log.
#
#   test_baseline_library.sh <path of baseline_library.sh>
set -u
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=1; }

# A clone whose commits hold a small project that builds lib/libwox_rt.so.2
# and records the options it was configured with.
clone="$work/clone"
mkdir -p "$clone/scripts"
cp "$1" "$clone/scripts/baseline_library.sh"
cat >"$clone/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(scratch C)
file(WRITE ${CMAKE_BINARY_DIR}/tests_option.txt "${WOX_BUILD_TESTS}")
file(WRITE ${CMAKE_BINARY_DIR}/library.c "int scratch(void) { return 1; }\n")
add_library(wox_rt SHARED ${CMAKE_BINARY_DIR}/library.c)
set_target_properties(wox_rt PROPERTIES SOVERSION 2 LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
CMAKE
git -C "$clone" init -q
git -C "$clone" -c user.name=t -c user.email=t@t add -A
git -C "$clone" -c user.name=t -c user.email=t@t commit -qm builds
good="$(git -C "$clone" rev-parse --short HEAD)"
echo 'message(FATAL_ERROR "this commit does not build")' >>"$clone/CMakeLists.txt"
git -C "$clone" -c user.name=t -c user.email=t@t commit -qam "does not build"
bad="$(git -C "$clone" rev-parse --short HEAD)"

# run <directory> <commit>: sets status, out and err.
run() {
  bash "$1/scripts/baseline_library.sh" "$2" >"$work/out" 2>"$work/err"
  status=$?
  out="$(cat "$work/out")"
  err="$(cat "$work/err")"
}

# Missing history: an unknown commit, and a tree that is no clone at all.
run "$clone" 0123456789abcdef
[[ $status -eq 1 && -z $out && $err == "baseline: commit 0123456789abcdef is not in this clone's history" ]] ||
  fail "unknown commit: status $status, out [$out], err [$err]"
plain="$work/plain"
mkdir -p "$plain/scripts"
cp "$1" "$plain/scripts/baseline_library.sh"
run "$plain" "$good"
[[ $status -eq 1 && -z $out && $err == "baseline: commit $good is not in this clone's history" ]] ||
  fail "no clone: status $status, out [$out], err [$err]"

# A commit that builds: its library, built without the tests, then reused.
library="$clone/build/baseline-$good/build/lib/libwox_rt.so.2"
run "$clone" "$good"
[[ $status -eq 0 && $out == "$library" && -z $err && -f $library ]] ||
  fail "first build: status $status, out [$out], err [$err]"
[[ "$(cat "$clone/build/baseline-$good/build/tests_option.txt" 2>/dev/null)" == OFF ]] ||
  fail "the baseline was not configured with WOX_BUILD_TESTS=OFF"
grep -q 'message(FATAL_ERROR' "$clone/build/baseline-$good/source/CMakeLists.txt" &&
  fail "the baseline was built from the working tree, not from the commit"
touch -d '2000-01-01' "$library"
run "$clone" "$good"
[[ $status -eq 0 && $out == "$library" && "$(stat -c %Y "$library")" == "$(date -d 2000-01-01 +%s)" ]] ||
  fail "second run: status $status, out [$out], or the library was built again"

# A commit that does not build: one line naming the log, no library.
run "$clone" "$bad"
log="$clone/build/baseline-$bad/build.log"
[[ $status -eq 1 && -z $out && $err == "baseline: the build of $bad failed; see $log" ]] ||
  fail "failed build: status $status, out [$out], err [$err]"
grep -q "this commit does not build" "$log" 2>/dev/null || fail "the log lacks the build's error"

((failures)) && exit 1
echo "baseline_library.sh: all cases passed"
