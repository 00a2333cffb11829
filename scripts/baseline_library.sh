#!/usr/bin/env bash
# Builds the library alone (no tests) as it stood at an earlier commit, for
# benchmarks that measure this build against it, and prints the path of the
# built library. The build lives in build/baseline-COMMIT/ and is reused
# when present. A commit that this clone's history lacks (a shallow clone, a
# source tarball) fails with one line on standard error and status 1.
#
#   bash scripts/baseline_library.sh COMMIT
#
# WOX_JOBS sets the build parallelism (default: the core count).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
commit="${1:?usage: baseline_library.sh COMMIT}"
if ! git -C "$root" cat-file -e "$commit^{commit}" 2>/dev/null; then
  echo "baseline: commit $commit is not in this clone's history" >&2
  exit 1
fi
directory="$root/build/baseline-$commit"
library="$directory/build/lib/libwox_rt.so.2"
if [[ ! -e $library ]]; then
  # A build that was cut short left no library: start again from the sources.
  rm -rf "$directory"
  mkdir -p "$directory/source"
  git -C "$root" archive "$commit" | tar -x -C "$directory/source"
  log="$directory/build.log"
  if ! { cmake -S "$directory/source" -B "$directory/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
           -DWOX_BUILD_TESTS=OFF &&
         cmake --build "$directory/build" -j "${WOX_JOBS:-$(nproc)}"; } >"$log" 2>&1; then
    echo "baseline: the build of $commit failed; see $log" >&2
    exit 1
  fi
fi
echo "$library"
